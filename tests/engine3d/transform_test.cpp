/*
 * Follows a model through the engine: rotation, projection, the visibility test, shading by
 * distance from the light, and drawing to the buffer or the planar page. Vertices and faces count
 * from 1, and slot 0 of the rotated and screen arrays belongs to the light point. An object has to
 * be built before it is rotated, and rotated before its faces are tested or drawn, because each
 * stage reads the arrays filled by the one before. Several tests overwrite such an array by hand
 * to set up an exact case.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "engine_fixture.h"
#include "vga/display.h"

namespace {

TEST_F(EngineTest, RotatePointExamples) {
  // Sines come first, then cosines, each in the order X, Y, Z. A sine of 0 with a cosine of 256 is
  // no turn at all.
  RotatedPoint p = RotatePoint(40, -40, -40, 0, 0, 0, 256, 256, 256);
  EXPECT_EQ(std::tuple(p.x, p.y, p.z), std::tuple(40, -40, -40));
  p = RotatePoint(40, -40, -40, SinTable[90], 0, 0, CosTable[90], 256, 256);
  EXPECT_EQ(std::tuple(p.x, p.y, p.z), std::tuple(40, 40, -40));
  // About Y by 90: x2 = z, z2 = -x; then about Z by 90: x3 = -y1, y3 = x2.
  p = RotatePoint(10, 20, 30, 0, SinTable[90], SinTable[90], 256, CosTable[90], CosTable[90]);
  EXPECT_EQ(std::tuple(p.x, p.y, p.z), std::tuple(-20, 30, -10));
  // The shifts round toward minus infinity: -1 * 181 >> 8 = -1.
  p = RotatePoint(0, -1, 0, SinTable[45], 0, 0, CosTable[45], 256, 256);
  EXPECT_EQ(std::tuple(p.y, p.z), std::tuple(-1, -1));
}

TEST_F(EngineTest, RotateObjectAtZeroProjectsTheModel) {
  BuildObject(2, 5);
  RotateObject(0, 0, 0);
  for (int i = 1; i <= VertexCount; ++i) {
    EXPECT_EQ(RotX[i], ModelX[i]);
    EXPECT_EQ(RotY[i], ModelY[i]);
    EXPECT_EQ(RotZ[i], ModelZ[i]);
    EXPECT_EQ(ScreenX[i], ModelX[i] * 256 / (ModelZ[i] + 300) + 160) << i;
    EXPECT_EQ(ScreenY[i], ModelY[i] * 256 / (ModelZ[i] + 300) + 100) << i;
  }
  EXPECT_EQ(ScreenX[1], 121);  // -10240 / 260 truncates to -39
  ViewDistance = 600;
  CentreX = -160;
  // Projection alone picks up the new distance and centre, since the rotated points are still
  // valid. Vertex 7 lands at 10240 / 640 - 160 = -144, off the left edge.
  ProjectObject();
  EXPECT_EQ(ScreenX[7], 40 * 256 / 640 - 160);
}

TEST_F(EngineTest, DepthZeroDividesByMinusOne) {
  BuildObject(2, 5);
  ViewDistance = 40;  // vertex 1 has z = -40
  RotateObject(0, 0, 0);
  // The depth is -40 + 40 = 0. Dividing -10240 by -1 instead gives +10240, so the point flips to
  // the far side of the centre.
  EXPECT_EQ(ScreenX[1], 10240 + 160);
  EXPECT_EQ(ScreenY[1], 10240 + 100);
}

TEST_F(EngineTest, ObjectAnglesWrapOnlyAbove360) {
  BuildObject(2, 5);
  ObjectAngleX = 358;
  ObjectAngleY = 357;
  ObjectAngleZ = 0;
  // The arguments are added to the current angles: 358 + 3 = 361 becomes 1, while 357 + 3 = 360 is
  // kept. One degree more then takes 360 to 1.
  RotateObject(3, 3, 360);
  EXPECT_EQ(ObjectAngleX, 1);
  EXPECT_EQ(ObjectAngleY, 360);
  EXPECT_EQ(ObjectAngleZ, 360);
  RotateObject(0, 1, 1);
  EXPECT_EQ(ObjectAngleY, 1);
}

TEST_F(EngineTest, LightAnglesWrapBothWays) {
  BuildObject(2, 4);
  SetLightPoint(60, 0, -55);
  EXPECT_EQ(std::tuple(RotX[0], RotY[0], RotZ[0]), std::tuple(60, 0, -55));
  // Unlike the object's angles, these may be turned backward: 0 - 3 becomes 357.
  RotateLight(-3, -3, -3);
  EXPECT_EQ(std::tuple(LightAngleX, LightAngleY, LightAngleZ), std::tuple(357, 357, 357));
  LightAngleX = 359;
  RotateLight(2, 0, 0);
  EXPECT_EQ(LightAngleX, 1);
  // Back at zero angles the light is projected from the point that was set: depth -55 + 300 = 245,
  // and 15360 / 245 truncates to 62.
  LightAngleX = LightAngleY = LightAngleZ = 0;
  RotateLight(0, 0, 0);
  EXPECT_EQ(ScreenX[0], 60 * 256 / 245 + 160);
  EXPECT_EQ(ScreenY[0], 100);
}

TEST_F(EngineTest, EdgeOnFacesAreDrawnAndTurnedAwayOnesAreNot) {
  BuildObject(2, 5);
  RotateObject(0, 0, 0);
  int16_t a = FaceVertices[1][0], b = FaceVertices[1][1], c = FaceVertices[1][2];
  // Three corners on one line have no area, so the orientation is exactly 0, which still counts as
  // visible.
  ScreenX[a] = 10, ScreenY[a] = 10, ScreenX[b] = 20, ScreenY[b] = 20, ScreenX[c] = 40, ScreenY[c] = 40;
  EXPECT_EQ(FaceOrientation(1), 0);
  EXPECT_TRUE(FaceVisible(1));
  // One pixel off the line is enough to turn the sign and hide the face.
  ScreenX[c] = 39;
  EXPECT_LT(FaceOrientation(1), 0);
  EXPECT_FALSE(FaceVisible(1));
  BackfaceCull = false;
  EXPECT_TRUE(FaceVisible(1));
}

// Visible by the screen test exactly when the outward face normal points to
// the camera at (0, 0, -ViewDistance); the octahedron the other way round.
void ExpectWinding(uint8_t shape, bool outward) {
  // Seeding with the shape number repeats the same poses on each run, so a failure can be
  // reproduced.
  std::mt19937 random(shape);
  for (int pose = 0; pose < 40; ++pose) {
    RotateObject(int16_t(random() % 360), int16_t(random() % 360), int16_t(random() % 360));
    for (int f = 1; f <= FaceCount; ++f) {
      double p[3][3];
      for (int k = 0; k < 3; ++k) {
        int v = FaceVertices[f][k];
        p[k][0] = RotX[v], p[k][1] = RotY[v], p[k][2] = RotZ[v];
      }
      double u[3], w[3], n[3], centre[3];
      for (int i = 0; i < 3; ++i) u[i] = p[1][i] - p[0][i], w[i] = p[2][i] - p[0][i], centre[i] = p[0][i];
      n[0] = u[1] * w[2] - u[2] * w[1];
      n[1] = u[2] * w[0] - u[0] * w[2];
      n[2] = u[0] * w[1] - u[1] * w[0];
      // The model surrounds the origin, so a positive product of normal and corner means that the
      // winding gives an outward normal.
      double outwardness = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
      // The dot product of the normal with the vector from the corner to the camera; it is
      // positive when the normal points toward the camera.
      double facing = n[0] * -centre[0] + n[1] * -centre[1] + n[2] * (-ViewDistance - centre[2]);
      if (outwardness < 0) facing = -facing;  // the normal as the shape is wound, made outward
      double norm = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      double reach = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] +
                               (ViewDistance + centre[2]) * (ViewDistance + centre[2]));
      // Facing divided by both lengths is the cosine between normal and line of sight. Below 0.05,
      // within about 3 degrees of edge-on, whole-pixel coordinates may turn the sign, so such
      // faces are skipped.
      if (std::abs(facing) < 0.05 * norm * reach) continue;  // nearly edge-on: rounding decides
      bool seen = facing > 0;
      EXPECT_EQ(FaceVisible(int16_t(f)), outward ? seen : !seen) << "shape " << int(shape) << " face " << f;
      EXPECT_EQ(outwardness > 0, outward) << "shape " << int(shape) << " face " << f;
    }
  }
}

TEST_F(EngineTest, SolidAndCubeShowTheirNearSideTheSphereItsFarSide) {
  BuildObject(1, 8);
  ExpectWinding(1, true);
  FreeObject();
  BuildObject(2, 4);
  ExpectWinding(2, true);
  FreeObject();
  // Has to be set before BuildObject for the sphere to be built at this level.
  SubdivisionLevel = 1;
  BuildObject(4, 5);
  ExpectWinding(4, false);
}

TEST_F(EngineTest, FrontFaceOfTheCubeAloneIsVisibleHeadOn) {
  BuildObject(2, 5);
  RotateObject(0, 0, 0);
  // Perspective puts the near corners 39 pixels from the centre and the far ones 30. The side
  // faces therefore lean away from the viewer instead of being edge-on, which would count as
  // visible.
  for (int f = 1; f <= 6; ++f) EXPECT_EQ(FaceVisible(int16_t(f)), f == 1) << f;
}

TEST_F(EngineTest, DistanceShading) {
  BuildObject(2, 9);
  SetLightPoint(0, 0, 0);
  RotateObject(0, 0, 0);
  EXPECT_EQ(LightDistance(1), 69);  // ISqrt(3 * 1600 + 1)
  EXPECT_EQ(FaceLightDistance(1), 69);
  SetLightPoint(0, 0, -40);  // on face 1's centre plane
  EXPECT_EQ(LightDistance(1), ISqrt(1600 + 1600 + 1));
  // The light is at z = -40 and the corner at z = 40, which gives the 80 * 80 = 6400. The + 1
  // keeps the root's argument above zero even when light and corner coincide.
  EXPECT_EQ(FaceLightDistance(2), ISqrt(1600 + 1600 + 6400 + 1));
  // Mode 9 shades are 2 * distance - 114 (face 1 alone is drawn head-on).
  ColourOffset = 0;
  DrawObject();
  // With the light still at z = -40 the distance is 56, so the expected shade is 112 - 114 = -2:
  // it is stored without being clamped to zero.
  EXPECT_EQ(VertexShade[0], 2 * LightDistance(FaceVertices[1][0]) - 114);
}

TEST_F(EngineTest, DrawObjectColoursFlatFacesByDistanceOrFaceColour) {
  SubdivisionLevel = 0;
  BuildObject(4, 5);
  SetLightPoint(0, 0, 0);
  RotateObject(0, 0, 0);
  DrawObject();
  // The pixel at the middle of the screen holds the distance itself as its colour.
  EXPECT_EQ(RenderBuffer[100 * 320 + 160], 70);  // every corner is 70 from the centre
  DepthColour = false;
  std::fill(RenderBuffer, RenderBuffer + 64000, 0);
  DrawObject();
  std::set<int> colours(RenderBuffer, RenderBuffer + 64000);
  // The 0 is the cleared background. The other values are the face number plus 10, so face 2 gives
  // 12 and face 7 gives 17.
  EXPECT_EQ(colours, (std::set<int>{0, 12, 13, 16, 17}));  // the far faces 2, 3, 6, 7
}

TEST_F(EngineTest, PresentFrameShowsTheFrameAndRestoresTheBackground) {
  SetLinearMode();
  BuildObject(2, 4);
  // Two different patterns let the checks tell the shown frame from the restored background.
  for (int i = 0; i < 64000; ++i) RenderBuffer[i] = uint8_t(i * 7), SpareBuffer[i] = uint8_t(i >> 8);
  PresentFrame();
  for (int i = 0; i < 64000; i += 997) ASSERT_EQ(Peek8(0xA000, uint16_t(i)), uint8_t(i * 7)) << i;
  // Steps of 997 end at 63808, so the last pixel is checked separately.
  EXPECT_EQ(Peek8(0xA000, 63999), uint8_t(63999 * 7));
  EXPECT_TRUE(std::equal(RenderBuffer, RenderBuffer + 64000, SpareBuffer));
}

TEST_F(EngineTest, LightPointDotIsTwoByTwoAndClipped) {
  BuildObject(2, 4);
  ScreenX[0] = 10, ScreenY[0] = 20;
  PlotLightPoint();
  EXPECT_EQ(RenderBuffer[20 * 320 + 10], 255);
  EXPECT_EQ(RenderBuffer[21 * 320 + 11], 255);
  EXPECT_EQ(RenderBuffer[22 * 320 + 10], 0);
  EXPECT_EQ(std::count(RenderBuffer, RenderBuffer + 64000, 255), 4);
  ScreenX[0] = 319, ScreenY[0] = 199;
  PlotLightPoint();
  // At the bottom right corner only one of the four pixels is on the screen; the first dot is
  // still there, so 4 becomes 5.
  EXPECT_EQ(std::count(RenderBuffer, RenderBuffer + 64000, 255), 5);
}

}  // namespace

namespace {

// Mode 7 fills rows 0..199 of the draw page only, whatever lies off screen.
TEST_F(EngineTest, PlanarModeDrawsOnThePageAndNothingBeyondIt) {
  SetPlanarMode();
  BuildObject(4, 7);
  EXPECT_EQ(RenderBuffer, nullptr);
  SetLightPoint(30, 0, -90);
  // These centres push the sphere over the top edge and then the bottom edge, so both clips are
  // exercised.
  for (int16_t centreY : {10, 190}) {
    CentreY = centreY;
    RotateObject(6, 6, 6);
    SetDrawPage(0);
    DrawObject();
  }
  int page0 = 0, elsewhere = 0;
  // Each plane holds every fourth pixel, so a page takes 320 * 200 / 4 = 16000 bytes per plane.
  // Anything set from there on was drawn outside page 0.
  for (int p = 0; p < 4; ++p)
    for (int off = 0; off < 65536; ++off) (off < 16000 ? page0 : elsewhere) += m().vga.plane(p)[off] != 0;
  EXPECT_GT(page0, 4000);
  EXPECT_EQ(elsewhere, 0);
  // The sphere's centre column on row 0 has a distance colour.
  EXPECT_NE(m().vga.plane(160 & 3)[160 / 4], 0);
}

}  // namespace

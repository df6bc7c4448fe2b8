// The cube that swells into a sphere: the subdivided mesh and its texel
// squares, the sphere targets and the 19 morph steps, the edge scanner and
// span filler, and a whole run with what it leaves behind.
#include "scenes/cube_sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "engine3d/engine.h"
#include "scene_fixture.h"
#include "scenes/scenes.h"
#include "vga/display.h"

namespace {

using kivtest::SceneTest;

class CubeSphereTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SetLinearMode();
  }
  void TearDown() override {
    FreeCubeSphere();
    SceneTest::TearDown();
  }
  CubeSphereMesh& mesh() { return CubeSphere(); }
  uint8_t LinearPixel(int x, int y) { return Peek8(kVideoSegment, uint16_t(y * 320 + x)); }
};

TEST_F(CubeSphereTest, ThreeLevelsGive386SharedVerticesAnd384FacesOnDistinct8x8Squares) {
  BuildCubeSphereMesh();
  EXPECT_EQ(mesh().vertexCount, 386);
  EXPECT_EQ(mesh().faceCount, 384);
  EXPECT_EQ(mesh().textureStep, 8);
  // Every midpoint of an edge shared by two faces was found again: no vertex twice.
  std::set<std::tuple<int, int, int>> points;
  std::set<int> values;
  for (int v = 1; v <= mesh().vertexCount; ++v) {
    points.insert({mesh().x[v], mesh().y[v], mesh().z[v]});
    values.insert(mesh().x[v]);
    int m = std::max({std::abs(mesh().x[v]), std::abs(mesh().y[v]), std::abs(mesh().z[v])});
    EXPECT_EQ(m, 55) << v;  // on the cube's surface
  }
  EXPECT_EQ(points.size(), 386u);
  // Halves round away from zero: 27.5 -> 28, 41.5 -> 42.
  EXPECT_EQ(values, (std::set<int>{-55, -42, -28, -14, 0, 14, 28, 42, 55}));
  // Each texture carries 64 faces, each on its own 8x8 square.
  std::set<std::pair<int, int>> squares;
  for (int f = 1; f <= mesh().faceCount; ++f) {
    const CubeFace& face = mesh().faces[f];
    const int row = face.texOffset / 256, col = face.texOffset % 256;
    EXPECT_TRUE(row % 8 == 0 && col % 8 == 0 && row < 64 && col < 64) << f;
    EXPECT_TRUE(face.texture >= 1 && face.texture <= 6) << f;
    squares.insert({face.texture, face.texOffset});
  }
  EXPECT_EQ(squares.size(), 384u);
}

TEST_F(CubeSphereTest, FirstSplitOfTheFirstFaceMakesFourQuartersOnTheirTexelQuarters) {
  BuildCubeSphereMesh();
  // Start again from the cube: its first face (2, 4, 6, 8) at z = -55.
  CubeSphereMesh& m = mesh();
  const int16_t corners[9][3] = {{0, 0, 0},       {55, 55, 55},   {55, 55, -55},
                                 {55, -55, 55},   {55, -55, -55}, {-55, -55, 55},
                                 {-55, -55, -55}, {-55, 55, 55},  {-55, 55, -55}};
  for (int v = 1; v <= 8; ++v)
    std::tie(m.x[v], m.y[v], m.z[v]) = std::tuple(corners[v][0], corners[v][1], corners[v][2]);
  m.vertexCount = 8;
  m.faceCount = 6;
  m.faces[1] = {2, 4, 6, 8, 3, 0};
  SubdivideFace(1);
  AssignSubfaceTextures(1, 32);
  ASSERT_EQ(m.vertexCount, 13);
  const int16_t expected[5][3] = {{55, 0, -55}, {0, -55, -55}, {-55, 0, -55}, {0, 55, -55}, {0, 0, -55}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.x[9 + i], expected[i][0]) << i;
    EXPECT_EQ(m.y[9 + i], expected[i][1]) << i;
    EXPECT_EQ(m.z[9 + i], expected[i][2]) << i;
  }
  ASSERT_EQ(m.faceCount, 9);
  auto face = [&](int f) {
    const CubeFace& c = m.faces[f];
    return std::vector<int>{c.vertex1, c.vertex2, c.vertex3, c.vertex4, c.texture, c.texOffset};
  };
  EXPECT_EQ(face(7), (std::vector<int>{2, 9, 13, 12, 3, 256 * 32}));
  EXPECT_EQ(face(8), (std::vector<int>{9, 4, 10, 13, 3, 0}));
  EXPECT_EQ(face(9), (std::vector<int>{12, 13, 11, 8, 3, 257 * 32}));
  EXPECT_EQ(face(1), (std::vector<int>{13, 10, 6, 11, 3, 32}));
  // The neighbouring face (4, 2, 1, 3) at x = 55 shares the edge 2-4: its midpoint 9 is found again.
  m.faces[3] = {4, 2, 1, 3, 6, 0};
  SubdivideFace(3);
  EXPECT_EQ(m.vertexCount, 13 + 4);
  EXPECT_EQ(m.faces[3].vertex1, 17);  // the new centre
  EXPECT_EQ(m.faces[10].vertex2, 9);  // (V1, M12, C, M41) with M12 between 4 and 2
}

TEST_F(CubeSphereTest, SphereTargetsRoundAwayFromZero) {
  BuildCubeSphereMesh();
  CubeSphereMesh& m = mesh();
  const int16_t in[][3] = {{55, 55, 55}, {55, 0, 0}, {55, 14, 0}, {-55, -14, 0}, {-28, 55, 42}};
  const int16_t out[][3] = {{43, 43, 43}, {75, 0, 0}, {73, 19, 0}, {-73, -19, 0}, {-28, 55, 42}};
  m.vertexCount = 5;
  for (int i = 0; i < 5; ++i)
    std::tie(m.x[i + 1], m.y[i + 1], m.z[i + 1]) = std::tuple(in[i][0], in[i][1], in[i][2]);
  ComputeSphereTargets(75);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.tx[i + 1], out[i][0]) << i;
    EXPECT_EQ(m.ty[i + 1], out[i][1]) << i;
    EXPECT_EQ(m.tz[i + 1], out[i][2]) << i;
  }
}

TEST_F(CubeSphereTest, NineteenMorphStepsLeaveOnlyTheSixFaceCentresOneShort) {
  BuildCubeSphereMesh();
  ComputeSphereTargets(75);
  CubeSphereMesh& m = mesh();
  for (int i = 0; i < 19; ++i) MorphStep();
  EXPECT_EQ(std::make_tuple(m.x[1], m.y[1], m.z[1]), std::make_tuple(43, 43, 43));
  std::vector<std::tuple<int, int, int>> short_;
  for (int v = 1; v <= m.vertexCount; ++v) {
    const int16_t c[3] = {m.x[v], m.y[v], m.z[v]}, t[3] = {m.tx[v], m.ty[v], m.tz[v]};
    for (int k = 0; k < 3; ++k)
      if (c[k] != t[k]) {
        EXPECT_EQ(std::abs(t[k]), 75) << v;
        EXPECT_EQ(c[k], t[k] > 0 ? 74 : -74) << v;
        short_.push_back({c[0], c[1], c[2]});
      }
  }
  EXPECT_EQ(short_.size(), 6u);
  // A twentieth step would close the gap.
  MorphStep();
  for (int v = 1; v <= m.vertexCount; ++v)
    EXPECT_EQ(std::make_tuple(m.x[v], m.y[v], m.z[v]), std::make_tuple(m.tx[v], m.ty[v], m.tz[v]));
}

TEST_F(CubeSphereTest, EdgeScannerStepsBeforeEachLineSkipsFlatEdgesAndLinesOffTheScreen) {
  BuildCubeSphereMesh();
  SpanEnds* spans = mesh().spans;
  // A flat edge adds nothing.
  ResetScanlineExtents();
  ScanTexturedEdge(10, 50, 0, 0, 200, 50, 0x7FFF, 0x7FFF);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(ScanlineExtents[y].xmin, 320) << y;

  // From (10, -10) to (30, 10): ten lines stepped over, line 0 gets the eleventh step.
  ResetScanlineExtents();
  ScanTexturedEdge(30, 10, 0x7FFF, 0, 10, -10, 0, 0);  // given bottom first: swapped
  const int16_t dRow = 0x7FFF / 20;
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(ScanlineExtents[y].xmin, 10 + y + 11) << y;
    EXPECT_EQ(ScanlineExtents[y].xmax, 10 + y + 11) << y;
    EXPECT_EQ(spans[y].rowLeft, dRow * (y + 11)) << y;
    EXPECT_EQ(spans[y].rowRight, dRow * (y + 11)) << y;
    EXPECT_EQ(spans[y].colLeft, 0) << y;
  }
  EXPECT_EQ(ScanlineExtents[10].xmin, 320);

  // An edge reaching below the screen stops at line 199.
  ResetScanlineExtents();
  ScanTexturedEdge(50, 190, 0, 0, 50, 260, 0, 0);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(ScanlineExtents[y].xmin, y >= 190 ? 50 : 320) << y;
  // An edge wholly above the screen adds nothing.
  ResetScanlineExtents();
  ScanTexturedEdge(50, -90, 0, 0, 60, -5, 0, 0);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(ScanlineExtents[y].xmin, 320) << y;
}

// A face seen exactly edge-on passes the back-face test and is drawn; one
// turned a little further away is not.
TEST_F(CubeSphereTest, EdgeOnFacesAreDrawn) {
  for (int16_t dx : {0, -2, 2}) {
    BuildCubeSphereMesh();
    CubeSphereMesh& m = mesh();
    std::fill(CubeTexture(1), CubeTexture(1) + kCubeTextureBytes, 77);
    // Turned to 360 on every axis this frame: sine 0, cosine 256.
    m.angleX = 357;
    m.angleY = 356;
    m.angleZ = 357;
    m.vertexCount = 3;
    const int16_t points[3][3] = {{0, -20, 0}, {dx, 0, 0}, {0, 20, 0}};
    for (int v = 1; v <= 3; ++v) {
      m.x[v] = points[v - 1][0];
      m.y[v] = points[v - 1][1];
      m.z[v] = points[v - 1][2];
    }
    m.faces[1] = {1, 2, 3, 2, 1, 0};
    m.faceCount = 1;
    m.yOffset = 100;
    CubeSphereFrame();
    ASSERT_EQ(std::make_tuple(m.sx[2], m.sy[2]), std::make_tuple(160 + dx, 100));
    int drawn = 0;
    for (int off = 0; off < 64000; ++off) drawn += Peek8(kVideoSegment, uint16_t(off)) == 77;
    if (dx <= 0) {
      EXPECT_GT(drawn, 30) << dx;
    } else {
      EXPECT_EQ(drawn, 0) << dx;
    }
    FreeCubeSphere();
  }
}

TEST_F(CubeSphereTest, SpanFillerAddressesTexelsByTopBitsAndCarriesANegativeColumnStepIntoTheRow) {
  BuildCubeSphereMesh();
  uint8_t* tex = CubeTexture(2);
  // Distinct values over the texels the spans read (rows 8..11, columns 8..15).
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) tex[r * 256 + c] = uint8_t(r * 16 + c);
  auto texel = [&](int r, int c) { return tex[r * 256 + c]; };
  SpanEnds* spans = mesh().spans;
  uint8_t* frame = CubeFrameBuffer();

  ResetScanlineExtents();
  // Line 20: row 3 throughout, columns 0..7 over 8 pixels, on the square at (8, 8).
  ScanlineExtents[20] = {100, 107};
  spans[20] = {3 << 12, 0, 3 << 12, 0x7FFF};
  // Line 21: one pixel (a line touched by one edge point).
  ScanlineExtents[21] = {60, 60};
  spans[21] = {0, 0, 0, 0};
  // Line 22: row just under 1, columns falling: the carry lifts the row at once.
  ScanlineExtents[22] = {10, 13};
  spans[22] = {0x0FFF, 0x7FFF, 0x0FFF, 0};
  // Line 23: touched only right of the screen; line 24 only at column 0.
  ScanlineExtents[23] = {320, 400};
  ScanlineExtents[24] = {0, 0};
  FillTexturedSpans(tex, 8 * 256 + 8);

  for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[20 * 320 + 100 + i], texel(8 + 3, 8 + i)) << i;
  EXPECT_EQ(frame[20 * 320 + 108], 0);
  EXPECT_EQ(frame[21 * 320 + 60], texel(8, 8));
  EXPECT_EQ(frame[21 * 320 + 59], 0);
  EXPECT_EQ(frame[21 * 320 + 61], 0);
  // dCol = -8191: adding its low half to the column carries into the row on every step.
  for (int i = 0; i < 4; ++i) {
    const int col = (0x7FFF - 8191 * (i + 1)) >> 12;
    EXPECT_EQ(frame[22 * 320 + 10 + i], texel(8 + 1, 8 + col)) << i;
  }
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(frame[23 * 320 + x], 0) << x;
    EXPECT_EQ(frame[24 * 320 + x], 0) << x;
  }
}

// Spans longer than the screen, starting left of the buffer and running past its end.
TEST_F(CubeSphereTest, SpanFillerCutsLongStraySpansAtTheBuffer) {
  BuildCubeSphereMesh();
  uint8_t* tex = CubeTexture(2);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) tex[r * 256 + c] = uint8_t(r * 16 + c + 1);
  SpanEnds* spans = mesh().spans;
  uint8_t* frame = CubeFrameBuffer();
  ResetScanlineExtents();
  struct Line {
    int16_t y, xmin, xmax;
  } lines[] = {{0, -100, 300}, {199, 200, 500}, {100, -300, 700}};
  for (const Line& l : lines) {
    ScanlineExtents[l.y] = {l.xmin, l.xmax};
    spans[l.y] = {0, 0, 0x7FFF, 0x7FFF};  // rows and columns 0..7 over the span
  }
  FillTexturedSpans(tex, 0);
  for (const Line& l : lines) {
    const int32_t n = l.xmax - l.xmin + 1, d = 0x7FFF / n;
    uint32_t acc = 0;
    for (int32_t i = 0; i < n; ++i) {
      acc += uint32_t(d) * 65536u + uint16_t(d);
      const int32_t x = l.xmin + i;
      if (x < 0 || (l.y == 199 && x >= 320)) continue;  // before the buffer, past its end
      if (x >= 320) break;                              // the next line's pixels, overwritten below
      EXPECT_EQ(frame[l.y * 320 + x], tex[(acc >> 28) * 256 + ((acc >> 12) & 0xF)]) << l.y << " " << x;
    }
  }
}

TEST_F(CubeSphereTest, Runs431FramesMorphsAfterFrames210To228AndLeavesAnEmptyScreen) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  std::vector<int16_t> cornerX, angleX, angleY;
  std::vector<bool> blankFrame;
  bool blankedDuringSetUp = false;
  onRetrace = [&] {
    if (sceneFrames == 0 && CubeFrameBuffer() && machine->vga.blanked()) blankedDuringSetUp = true;
  };
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    cornerX.push_back(mesh().x[1]);
    angleX.push_back(mesh().angleX);
    angleY.push_back(mesh().angleY);
    if (sceneFrames == 1 || sceneFrames == 211 || sceneFrames == 431) {
      bool blank = true;
      for (uint32_t off = 0; off < 64000 && blank; ++off) blank = LinearPixel(off % 320, off / 320) == 0;
      blankFrame.push_back(blank);
    }
    if (sceneFrames == 211) SaveFrame("cube_sphere_211.png");
  };
  ASSERT_EQ(kivtest::RunProgram(m(), CubeSphereScene), -1);
  ASSERT_EQ(cornerX.size(), 431u);
  EXPECT_TRUE(blankedDuringSetUp);
  // Frame n (from 1) is drawn after min(19, n - 211) morph steps; the corner stops at 43.
  for (int n = 1; n <= 431; ++n) {
    const int steps = std::clamp(n - 211, 0, 19);
    EXPECT_EQ(cornerX[n - 1], std::max(43, 55 - steps)) << n;
  }
  // 360 is used as it is; 363 wraps to 3, 364 to 4.
  EXPECT_EQ(angleX[119], 360);
  EXPECT_EQ(angleX[120], 3);
  EXPECT_EQ(angleY[89], 360);
  EXPECT_EQ(angleY[90], 4);
  // Nothing on the first and last frames; the object in the middle one.
  EXPECT_EQ(blankFrame, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(mesh().yOffset, 321);
  // Mode 13h, the cube net's palette, the screen on, the buffers given back.
  EXPECT_EQ(Peek8(0x40, 0x49), 0x13);
  EXPECT_FALSE(machine->vga.blanked());
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(machine->vga.dac(i, c), PicturePalette[3 * i + c]) << i;
  EXPECT_EQ(CubeFrameBuffer(), nullptr);
  EXPECT_EQ(CubeTexture(1), nullptr);
  uint16_t segment = 0;
  EXPECT_EQ(DosAllocate(uint16_t(440 * 64), segment), dos::kOk);  // 440 KB free again
}

}  // namespace

#include <cmath>
#include <set>
#include <tuple>

#include "engine_fixture.h"
#include "platform/dos.h"

namespace {

using Point = std::tuple<int, int, int>;
Point VertexAt(int i) { return {ModelX[i], ModelY[i], ModelZ[i]}; }

// A split turns a face into four and adds one vertex per edge, shared by the two faces beside it.
// From 6 vertices, 12 edges and 8 faces that gives 6 + 12 = 18 and 32, then 18 + 48 = 66 and 128.
TEST_F(EngineTest, SubdivisionCountsPerLevel) {
  struct Case {
    uint8_t level;
    int vertices, faces;
  } cases[] = {{0, 6, 8}, {1, 18, 32}, {2, 66, 128}};
  for (const Case& c : cases) {
    SubdivisionLevel = c.level;
    BuildObject(4, 5);
    EXPECT_EQ(VertexCount, c.vertices) << int(c.level);
    EXPECT_EQ(FaceCount, c.faces) << int(c.level);
    for (int f = 1; f <= FaceCount; ++f) {
      EXPECT_EQ(FaceSize[f], 3);
      EXPECT_EQ(FaceMode[f], 5);
      EXPECT_EQ(FaceColour[f], 10 + f);
    }
    FreeObject();
  }
}

// Spherified points lie at radius 70, so the midpoint of two corners has one zero and two
// coordinates of size 70 / sqrt(2) = 49.5, kept as 49. Sets are compared because the order of the
// vertices does not matter here.
TEST_F(EngineTest, SpherifiedCornersAndFirstMidpoints) {
  SubdivisionLevel = 1;
  BuildObject(4, 5);
  std::set<Point> corners, midpoints;
  for (int i = 1; i <= 6; ++i) corners.insert(VertexAt(i));
  for (int i = 7; i <= 18; ++i) midpoints.insert(VertexAt(i));
  EXPECT_EQ(corners,
            (std::set<Point>{{70, 0, 0}, {-70, 0, 0}, {0, 70, 0}, {0, -70, 0}, {0, 0, 70}, {0, 0, -70}}));
  EXPECT_EQ(midpoints.size(), 12u);
  for (const Point& p : midpoints) {
    auto [x, y, z] = p;
    int zeros = (x == 0) + (y == 0) + (z == 0);
    EXPECT_EQ(zeros, 1);
    for (int c : {x, y, z}) EXPECT_TRUE(c == 0 || c == 49 || c == -49) << x << "," << y << "," << z;
  }
}

TEST_F(EngineTest, FinerSphereLiesOnRadiusSeventy) {
  BuildObject(4, 7);  // level 2 from start-up
  ASSERT_EQ(VertexCount, 66);
  for (int i = 1; i <= VertexCount; ++i)
    EXPECT_NEAR(std::sqrt(double(ModelX[i] * ModelX[i] + ModelY[i] * ModelY[i] + ModelZ[i] * ModelZ[i])), 70,
                1.0)
        << i;
}

TEST_F(EngineTest, WithoutSpherifyTheOctahedronStaysFlat) {
  Spherify = false;
  SubdivisionLevel = 1;
  BuildObject(4, 5);
  EXPECT_EQ(VertexAt(1), Point(40, 0, 0));
  // Every vertex lies on a face plane |x| + |y| + |z| = 40.
  for (int i = 1; i <= VertexCount; ++i)
    EXPECT_EQ(std::abs(ModelX[i]) + std::abs(ModelY[i]) + std::abs(ModelZ[i]), 40) << i;
}

// Midpoints are added in the order first-second, first-third, second-third corner. The piece at
// the first corner overwrites the split face and the other three go to the end, so 8 faces become
// 11.
TEST_F(EngineTest, SplitTriangleAppendsMidpointsAndSharesThem) {
  SubdivisionLevel = 0;
  Spherify = false;
  BuildObject(4, 5);
  SplitTriangle(1);  // corners 4 (0,-40,0), 1 (40,0,0), 6 (0,0,-40)
  EXPECT_EQ(VertexCount, 9);
  EXPECT_EQ(FaceCount, 11);
  EXPECT_EQ(VertexAt(7), Point(20, -20, 0));
  EXPECT_EQ(VertexAt(8), Point(0, -20, -20));
  EXPECT_EQ(VertexAt(9), Point(20, 0, -20));
  auto corners = [](int f) { return std::tuple(FaceVertices[f][0], FaceVertices[f][1], FaceVertices[f][2]); };
  EXPECT_EQ(corners(1), std::tuple(4, 7, 8));
  EXPECT_EQ(corners(9), std::tuple(7, 1, 9));
  EXPECT_EQ(corners(10), std::tuple(8, 9, 6));
  EXPECT_EQ(corners(11), std::tuple(8, 7, 9));
  SplitTriangle(2);  // 4 5 1 shares the edge 4-1 with face 1
  EXPECT_EQ(VertexCount, 11);
  EXPECT_EQ(FaceVertices[2][2], 7);  // (4, new midpoint of 5-4, 7)
}

// Sharing goes by position, not by edge: a midpoint equal to an existing vertex takes that
// vertex's number. Vertices 3 and 5 are not corners of face 1, yet mA resolves to 5, so 6 vertices
// become 8, not 9.
TEST_F(EngineTest, SplitTriangleRoundsHalvesAwayFromZeroAndTakesTheLastMatch) {
  SubdivisionLevel = 0;
  BuildObject(4, 5);  // face 1 has corners 4, 1, 6
  SetVertex(4, 1, -1, 3);
  SetVertex(1, 2, -2, 0);
  SetVertex(6, 4, -5, 0);
  SetVertex(3, 2, -2, 2);  // mA = round((3, -3, 3) / 2) = (2, -2, 2) ...
  SetVertex(5, 2, -2, 2);  // ... found twice: the later match is taken
  SplitTriangle(1);
  EXPECT_EQ(VertexCount, 8);
  EXPECT_EQ(VertexAt(7), Point(3, -3, 2));  // mB = round((5, -6, 3) / 2)
  EXPECT_EQ(VertexAt(8), Point(3, -4, 0));  // mC = round((6, -7, 0) / 2)
  EXPECT_EQ(std::tuple(FaceVertices[1][0], FaceVertices[1][1], FaceVertices[1][2]), std::tuple(4, 5, 7));
}

TEST_F(EngineTest, SplitTriangleLeavesASplitThatWouldOverflowTheTables) {
  SubdivisionLevel = 2;
  BuildObject(4, 5);
  // The count is fixed before the loop because SplitTriangle raises FaceCount; the live count
  // would have the new pieces split as well.
  int16_t n = FaceCount;
  for (int16_t f = 1; f <= n; ++f) SplitTriangle(f);  // a third pass needs 512 faces
  EXPECT_LE(FaceCount, kMaxFaces);
  EXPECT_LE(VertexCount, kMaxVertices);
}

TEST_F(EngineTest, FaceAttributesPerShapeAndMode) {
  BuildObject(2, 9);
  EXPECT_EQ(VertexCount, 8);
  EXPECT_EQ(FaceCount, 6);
  for (int f = 1; f <= 6; ++f) {
    EXPECT_EQ(FaceSize[f], 4);
    EXPECT_EQ(FaceMode[f], 9);
    EXPECT_EQ(FaceColour[f], 60 + f);
  }
  FreeObject();
  BuildObject(2, 4);
  EXPECT_EQ(FaceColour[3], 100);
  FreeObject();
  BuildObject(2, 8);
  EXPECT_EQ(FaceColour[6], 1);
  EXPECT_EQ(FaceTexCoords[6][0].uStart, 32767);
  EXPECT_EQ(FaceTexCoords[6][3].vEnd, 0);
  EXPECT_EQ(FaceTexCoords[6][2].vStart, 32767);
  FreeObject();
  BuildObject(1, 8);
  EXPECT_EQ(VertexCount, 14);
  EXPECT_EQ(FaceCount, 24);
  EXPECT_EQ(VertexAt(14), Point(0, -37, -26));
  EXPECT_EQ(std::tuple(FaceVertices[24][0], FaceVertices[24][1], FaceVertices[24][2]), std::tuple(8, 13, 3));
  const EdgeTexCoords& e2 = FaceTexCoords[24][1];
  EXPECT_EQ(std::tuple(e2.uStart, e2.vStart, e2.uEnd, e2.vEnd), std::tuple(0, 32767, 32767, 16383));
}

// A DOS paragraph is 16 bytes, so two 64000-byte frame buffers take at least 8000 of them. An
// unchanged free count after FreeObject shows that nothing was kept.
TEST_F(EngineTest, BuffersPerModeComeFromDosAndGoBack) {
  const uint32_t before = m().dos.freeParagraphs();
  struct Case {
    uint8_t shape, mode;
    bool frames, texture;
  } cases[] = {{2, 4, true, false}, {4, 5, true, false}, {4, 6, true, false}, {4, 7, false, false},
               {2, 8, true, true},  {1, 8, true, true},  {2, 9, true, false}};
  for (const Case& c : cases) {
    BuildObject(c.shape, c.mode);
    EXPECT_EQ(RenderBuffer != nullptr, c.frames) << int(c.mode);
    EXPECT_EQ(SpareBuffer != nullptr, c.frames) << int(c.mode);
    EXPECT_EQ(Texture != nullptr, c.texture) << int(c.mode);
    if (c.frames) {
      EXPECT_LE(m().dos.freeParagraphs(), before - 8000);
      // Marks both ends of the pair, so that the zero check after the loop can notice memory
      // handed out again uncleared.
      RenderBuffer[0] = 1;
      SpareBuffer[63999] = 2;
    }
    FreeObject();
    EXPECT_EQ(RenderBuffer, nullptr);
    EXPECT_EQ(m().dos.freeParagraphs(), before) << int(c.mode);
  }
  BuildObject(2, 8);  // allocated afresh and zero-filled
  for (uint8_t* buffer : {RenderBuffer, SpareBuffer, Texture})
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(buffer[i], 0);
}

}  // namespace

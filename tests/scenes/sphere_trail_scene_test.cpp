#include <cstring>
#include <vector>

#include "scene3d_fixture.h"
#include "scenes/scene_parts.h"

namespace {

class SphereTrailTest : public Scene3dTest {
 protected:
  void SetUp() override {
    Scene3dTest::SetUp();
    SetLinearMode();
    SubdivisionLevel = 1;
    BuildObject(4, 5);  // the buffers
  }
};

TEST_F(SphereTrailTest, BlurAveragesTheNeighboursBelowAndFades) {
  struct Case {
    uint8_t below2, here, right, left;  // (X, Y+2), (X, Y), (X+1, Y+1), (X-1, Y+1)
    uint8_t expected;
  };
  const Case cases[] = {
      {7, 7, 7, 6, 0},                              // sum 27: 6 is below 7
      {7, 7, 7, 7, 0},                              // sum 28: exactly 7 fades to 0
      {100, 100, 100, 100, 93},                     // sum 400
      {255, 255, 255, 255, 248}, {0, 0, 0, 35, 1},  // 35 >> 2 = 8
  };
  for (const Case& c : cases) {
    std::memset(RenderBuffer, 0, kFrameBytes);
    std::memset(SpareBuffer, 0xEE, kFrameBytes);
    const int x = 100, y = 60;
    RenderBuffer[(y + 2) * 320 + x] = c.below2;
    RenderBuffer[y * 320 + x] = c.here;
    RenderBuffer[(y + 1) * 320 + x + 1] = c.right;
    RenderBuffer[(y + 1) * 320 + x - 1] = c.left;
    RenderBuffer[(y + 1) * 320 + x] = 250;  // the centre itself is not a sample
    BlurRect(x, y, 1, 1);
    EXPECT_EQ(SpareBuffer[y * 320 + x], c.expected) << int(c.below2) << " " << int(c.left);
    EXPECT_EQ(SpareBuffer[y * 320 + x + 1], 0xEE);  // only the rectangle is written
    EXPECT_EQ(SpareBuffer[(y + 1) * 320 + x], 0xEE);
  }
}

TEST_F(SphereTrailTest, BlurMovesThePictureUpOneRow) {
  std::memset(RenderBuffer, 0, kFrameBytes);
  for (int x = 0; x < 320; ++x) RenderBuffer[80 * 320 + x] = 200;  // one bright row
  BlurRect(50, 50, 200, 100);
  // Row 79 sees the row as its (X, Y+1) neighbours left and right: 400 >> 2.
  EXPECT_EQ(SpareBuffer[79 * 320 + 120], 93);
  EXPECT_EQ(SpareBuffer[80 * 320 + 120], 43);  // sample (X, Y)
  EXPECT_EQ(SpareBuffer[78 * 320 + 120], 43);  // sample (X, Y+2)
  EXPECT_EQ(SpareBuffer[81 * 320 + 120], 0);
}

TEST_F(SphereTrailTest, ClosingBlurReadsNothingBelowTheBuffer) {
  std::memset(RenderBuffer, 200, kFrameBytes);
  std::memset(SpareBuffer, 0xEE, kFrameBytes);
  BlurRect(50, 0, 259, 210);
  EXPECT_EQ(SpareBuffer[197 * 320 + 100], 193);  // all four samples inside
  EXPECT_EQ(SpareBuffer[198 * 320 + 100], 143);  // (X, 200) is outside
  EXPECT_EQ(SpareBuffer[199 * 320 + 100], 43);   // only (X, 199) is inside
  EXPECT_EQ(SpareBuffer[199 * 320 + 308], 43);
  EXPECT_EQ(SpareBuffer[199 * 320 + 309], 0xEE);
  EXPECT_EQ(SpareBuffer[100 * 320 + 49], 0xEE);
}

TEST_F(SphereTrailTest, ShowRectCopiesRowsByOffsetAndSwapsTheBuffers) {
  for (uint32_t i = 0; i < kFrameBytes; ++i) SpareBuffer[i] = uint8_t(i * 7 + 1);
  uint8_t* render = RenderBuffer;
  uint8_t* spare = SpareBuffer;
  ShowRect(-15, 50, 200, 100);
  for (int y = 49; y <= 150; ++y) {
    bool inside = y >= 50 && y <= 149;
    // The 15 bytes at the end of the row above, then the first 185 of the row.
    for (int off = y * 320 - 16; off <= y * 320 + 185; ++off) {
      bool copied = inside && off >= y * 320 - 15 && off <= y * 320 + 184;
      ASSERT_EQ(Peek8(kVideoSegment, uint16_t(off)), copied ? uint8_t(off * 7 + 1) : 0) << y << " " << off;
    }
  }
  EXPECT_EQ(RenderBuffer, spare);
  EXPECT_EQ(SpareBuffer, render);
}

TEST_F(SphereTrailTest, ShowRectRoundsTheWidthDownToFourBytes) {
  std::memset(SpareBuffer, 9, kFrameBytes);
  ShowRect(50, 0, 259, 200);
  EXPECT_EQ(ScreenPixel(305, 0), 9);
  EXPECT_EQ(ScreenPixel(306, 0), 0);
  EXPECT_EQ(ScreenPixel(305, 199), 9);
  EXPECT_EQ(ScreenPixel(49, 199), 0);
  ClearRenderBuffer();  // the former RenderBuffer, now at RenderBuffer again after the swap
  EXPECT_EQ(RenderBuffer[12345], 0);
}

TEST_F(Scene3dTest, SphereTrailRunsItsScheduleAndLeavesItsParameters) {
  SetLinearMode();
  struct Seen {
    int16_t centreX, viewDistance, faceCount;
    bool cull;
    uint8_t mode1, mode2, mode32;
    uint8_t windowCorner;
  };
  std::vector<Seen> seen;
  std::vector<uint8_t> lastDrawn(64000);
  onFrame = [&](const std::string& scene, int n) {
    ASSERT_EQ(scene, "SphereTrailScene");
    if (n == 910)
      for (int off = 0; off < 64000; ++off) lastDrawn[off] = Peek8(kVideoSegment, uint16_t(off));
    if (n > 910) return;
    seen.push_back({CentreX, ViewDistance, FaceCount, BackfaceCull, FaceMode[1], FaceMode[2], FaceMode[32],
                    ScreenPixel(CentreX - 90 + 100, 50)});
  };
  Run("SphereTrailScene", SphereTrailScene);
  ASSERT_EQ(frames["SphereTrailScene"], 910 + 9);
  ASSERT_EQ(seen.size(), 910u);
  auto at = [&](int frame) { return seen[frame - 1]; };
  EXPECT_EQ(at(1).centreX, 164);  // angle 3: 13 / 3 + 160
  EXPECT_EQ(at(1).viewDistance, 916);
  EXPECT_EQ(at(1).windowCorner, 0);  // the window shows the black spare buffer first
  EXPECT_EQ(at(30).centreX, 245);    // angle 90: the rightmost
  EXPECT_EQ(at(30).viewDistance, 660);
  EXPECT_EQ(at(60).viewDistance, 404);  // angle 180
  EXPECT_EQ(at(90).centreX, 75);        // angle 270: the leftmost

  // Outlines from frame 200, one face every 10 frames, face 32 at 510.
  EXPECT_EQ(at(199).mode1, 5);
  EXPECT_EQ(at(200).mode1, 6);
  EXPECT_EQ(at(200).mode2, 5);
  EXPECT_EQ(at(210).mode2, 6);
  EXPECT_EQ(at(509).mode32, 5);
  EXPECT_EQ(at(510).mode32, 6);
  // Every face from 520, faces removed from 540 to 850.
  EXPECT_TRUE(at(519).cull);
  EXPECT_FALSE(at(520).cull);
  EXPECT_EQ(at(539).faceCount, 32);
  EXPECT_EQ(at(540).faceCount, 31);
  EXPECT_EQ(at(849).faceCount, 1);
  EXPECT_EQ(at(850).faceCount, 0);
  EXPECT_EQ(at(910).faceCount, 0);

  // Angle 910 * 3 = 2730, that is 210 degrees.
  EXPECT_EQ(CentreX, SinTable[210] / 3 + 160);
  EXPECT_EQ(CentreX, 118);
  EXPECT_EQ(ViewDistance, CosTable[210] + 660);
  EXPECT_FALSE(BackfaceCull);
  EXPECT_EQ(SubdivisionLevel, 1);
  EXPECT_EQ(CentreY, 104);
  EXPECT_EQ(RenderBuffer, nullptr);

  // The closing melt darkens columns 50..305 and leaves the others.
  uint32_t before = 0, after = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t now = ScreenPixel(x, y), then = lastDrawn[y * 320 + x];
      if (x < 50 || x > 305) {
        ASSERT_EQ(now, then) << x << "," << y;
      } else {
        before += then;
        after += now;
      }
    }
  EXPECT_GT(before, 0u);
  EXPECT_LT(after, before);
}

}  // namespace

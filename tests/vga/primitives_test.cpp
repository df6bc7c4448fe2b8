#include "vga/primitives.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "planar_fixture.h"
#include "vga/display.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

class PrimitivesTest : public kivtest::PlanarTest {
 protected:
  // The non-zero pixels of page 0 in rows 0..199.
  std::set<std::pair<int, int>> Drawn(int page = 0) const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (Pixel(x, y, page)) s.insert({x, y});
    return s;
  }
};

TEST_F(PrimitivesTest, FillSpanWithinOneByteEnablesOnlyItsPlanes) {
  FillSpan(5, 6, 3, 9);
  EXPECT_EQ(m().vga.seq(2), 0b0110);
  std::set<std::pair<int, int>> expected = {{5, 3}, {6, 3}};
  EXPECT_EQ(Drawn(), expected);
}

TEST_F(PrimitivesTest, FillSpanCoversExactlyItsPixels) {
  // Every start phase and every length of the middle part (32-bit, 16-bit and
  // byte stores) against the plain definition.
  for (int x1 = 0; x1 < 8; ++x1)
    for (int x2 = x1; x2 < x1 + 60; ++x2) {
      FillPage(0, 0);
      FillSpan(int16_t(x1), int16_t(x2), 7, 0x5A);
      for (int x = 0; x < 80; ++x) {
        uint8_t want = x >= x1 && x <= x2 ? 0x5A : 0;
        ASSERT_EQ(Pixel(x, 7), want) << "span " << x1 << ".." << x2 << " pixel " << x;
      }
      ASSERT_EQ(Drawn().size(), size_t(x2 - x1 + 1));
    }
  FillPage(0, 0);
  FillSpan(3, 20, 0, 4);  // plane 3 of byte 0, bytes 1..4, plane 0 of byte 5
  for (int x = 0; x < 24; ++x) EXPECT_EQ(Pixel(x, 0), x >= 3 && x <= 20 ? 4 : 0) << x;
  EXPECT_EQ(m().vga.seq(2), 0b0001);
}

TEST_F(PrimitivesTest, FillSpanAndRectUseDrawSegment) {
  SetDrawPage(2);
  FillRect(10, 20, 13, 22, 3);
  FillRect(0, 5, 0, 4, 3);  // y2 < y1: nothing
  std::set<std::pair<int, int>> expected;
  for (int y = 20; y <= 22; ++y)
    for (int x = 10; x <= 13; ++x) expected.insert({x, y});
  EXPECT_EQ(Drawn(2), expected);
  EXPECT_TRUE(Drawn(0).empty());
}

TEST_F(PrimitivesTest, PutAndGetPixel) {
  SetDrawPage(1);
  PutPixel(13, 7, 0x77);
  EXPECT_EQ(Pixel(13, 7, 1), 0x77);
  EXPECT_EQ(m().vga.seq(2), 1 << 1);
  EXPECT_EQ(GetPixel(13, 7), 0x77);
  EXPECT_EQ(m().vga.gc(4), 1);
  EXPECT_EQ(GetPixel(12, 7), 0);
}

struct LineCase {
  int x1, y1, x2, y2;
  Points points;
};

TEST_F(PrimitivesTest, DrawLinePlotsTheExactPoints) {
  const LineCase cases[] = {
      {0,
       0,
       10,
       3,
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
      {0,
       0,
       3,
       10,
       {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 8}, {3, 9}, {3, 10}}},
      {7, 4, 8, 4, {{7, 4}, {8, 4}}},
      {8, 4, 7, 4, {{7, 4}, {8, 4}}},
      {5, 5, 5, 5, {{5, 5}}},
      // The other direction is not the mirror image: the error term starts
      // at the first end point.
      {10,
       3,
       0,
       0,
       {{10, 3}, {9, 3}, {8, 2}, {7, 2}, {6, 2}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {4, 9, 4, 6, {{4, 9}, {4, 8}, {4, 7}, {4, 6}}},
  };
  for (const LineCase& c : cases) {
    FillPage(0, 0);
    DrawLine(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2), 0x21);
    std::set<std::pair<int, int>> expected(c.points.begin(), c.points.end());
    EXPECT_EQ(Drawn(), expected) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
  // The last plane selected is the end point's.
  DrawLine(0, 0, 10, 3, 1);
  EXPECT_EQ(m().vga.seq(2), 1 << 2);
}

TEST_F(PrimitivesTest, LinesLeavingThePageStayInTheVideoWindow) {
  auto before = Snapshot();
  // x = 320 is column 0 of the next line.
  DrawLine(320, 10, 320, 10, 5);
  EXPECT_EQ(Pixel(0, 11), 5);
  // Off the bottom of page 0 into page 1.
  DrawLine(100, 195, 100, 205, 6);
  EXPECT_EQ(Pixel(100, 5, 1), 6);
  // From page 3 down past the end of the window: the spare area below page 3
  // is drawn on, nothing beyond the window is (page 0 would be hit if the
  // addresses wrapped).
  before = Snapshot();
  SetDrawPage(3);
  DrawLine(0, 190, 0, 260, 7);
  DrawLine(0, 0, 320, 260, 7);
  FillSpan(0, 319, 230, 7);
  FillRect(0, 210, 319, 400, 7);
  EXPECT_EQ(Changed(before, 0, 48000), 0);
  EXPECT_GT(Changed(before, 64000, 65536), 0);
  // Above page 0 the offset wraps inside segment A000h, to the spare area.
  SetDrawPage(0);
  before = Snapshot();
  DrawLine(0, -1, 0, -1, 8);
  EXPECT_EQ(m().vga.plane(0)[65536 - 80], 8);
  EXPECT_EQ(Changed(before, 0, 64000), 0);
}

TEST_F(PrimitivesTest, LinesWithWrappingDistancesEnd) {
  SetDrawPage(3);
  DrawLine(-32768, 0, 32767, 5, 1);
  DrawLine(0, -32768, 3, 32767, 1);
  DrawLine(32767, 32767, -32768, -32768, 1);
}

TEST_F(PrimitivesTest, CopyBlockMovesFourPixelsPerByte) {
  PatternPage(3);
  LatchWriteMode();
  CopyBlock(3, 9, 4, 10, 3, 1, 42, 50, false);  // x 9 -> byte 2 (pixel 8), 10 div 4 = 2 bytes
  NormalWriteMode();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(40 + x, 50 + y, 1), Pixel(8 + x, 4 + y, 3));
  EXPECT_EQ(Pixel(48, 50, 1), 0);
  EXPECT_EQ(Pixel(39, 50, 1), 0);
  EXPECT_EQ(Pixel(40, 53, 1), 0);
}

// CopyBlock leaves the write mode to its caller: under the normal mode each
// byte read from one plane lands in all four, so no picture is copied.
TEST_F(PrimitivesTest, CopyBlockLeavesTheWriteModeToItsCaller) {
  PatternPage(3);
  NormalWriteMode();
  CopyBlock(3, 8, 4, 8, 2, 1, 40, 50, false);
  EXPECT_EQ(m().vga.gc(5), 0x40);
  for (int y = 50; y < 52; ++y)
    for (int x = 40; x < 48; x += 4) {
      for (int k = 1; k < 4; ++k) EXPECT_EQ(Pixel(x + k, y, 1), Pixel(x, y, 1)) << x + k << "," << y;
      EXPECT_NE(Pixel(x + 1, y, 1), Pixel(x - 32 + 1, y - 46, 3));
    }
}

TEST_F(PrimitivesTest, CopyBlockWaitsForOneRetrace) {
  WaitRetrace();
  uint64_t frames = m().frameCount();
  CopyBlock(3, 0, 0, 4, 1, 0, 0, 0, true);
  EXPECT_EQ(m().frameCount(), frames + 1);
  CopyBlock(3, 0, 0, 4, 1, 0, 0, 0, false);
  EXPECT_EQ(m().frameCount(), frames + 1);
}

TEST_F(PrimitivesTest, GrabBlockStoresColumnsByPhase) {
  // 6 x 2 at x = 2: phases start at planes 2, 3, 0, 1; 2, 2, 1, 1 bytes per row.
  for (int y = 0; y < 2; ++y)
    for (int c = 0; c < 6; ++c) SetPixel(2 + c, 10 + y, 2, uint8_t(0x10 * (y + 1) + c));
  LatchWriteMode();
  PlanarBlock b;
  GrabBlock(2, 2, 10, 6, 2, b);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.width, 6);
  EXPECT_EQ(b.height, 2);
  const uint8_t expected[12] = {0x10, 0x14, 0x20, 0x24, 0x11, 0x15, 0x21, 0x25, 0x12, 0x22, 0x13, 0x23};
  EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + 12), std::vector<uint8_t>(expected, expected + 12));
  EXPECT_EQ(m().vga.gc(5) & 3, 0);  // normal write mode
  FreeBlock(b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.width, 0);
}

TEST_F(PrimitivesTest, GrabAndDrawRoundTripAtEveryPhase) {
  PatternPage(2);
  for (int gx = 0; gx < 4; ++gx)
    for (int dx = 0; dx < 4; ++dx) {
      PlanarBlock b;
      GrabBlock(2, int16_t(40 + gx), 30, 13, 5, b);
      FillPage(0, 0);
      DrawSprite(0, int16_t(100 + dx), 60, b);
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 13; ++c)
          ASSERT_EQ(Pixel(100 + dx + c, 60 + r), Pixel(40 + gx + c, 30 + r, 2))
              << gx << " " << dx << " " << c << " " << r;
      EXPECT_EQ(Drawn().size(), 65u);
      FreeBlock(b);
    }
  EXPECT_EQ(m().vga.gc(5) & 3, 0);
}

TEST_F(PrimitivesTest, GrabBlockRejectsEmptyAndOversizedRectangles) {
  PlanarBlock b;
  GrabBlock(0, 0, 0, 0, 10, b);
  EXPECT_EQ(b.data, nullptr);
  GrabBlock(0, 0, 0, 300, 300, b);
  EXPECT_EQ(b.data, nullptr);
  FreeBlock(b);
  DrawSprite(0, 0, 0, b);
}

// A 8 x 6 block whose pixel (c, r) is 1 + c + 8r, except one transparent hole.
PlanarBlock TestSprite(std::vector<uint8_t>& storage) {
  const int w = 8, h = 6;
  storage.assign(w * h, 0);
  size_t pos = 0;
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < h; ++r)
      for (int c = k; c < w; c += 4) storage[pos++] = (c == 3 && r == 2) ? 0 : uint8_t(1 + c + 8 * r);
  return PlanarBlock{storage.data(), w, h};
}

TEST_F(PrimitivesTest, DrawSpriteClipsOnEverySide) {
  std::vector<uint8_t> storage;
  PlanarBlock b = TestSprite(storage);
  const std::pair<int, int> positions[] = {
      {100, 50},  {-5, 50}, {-7, 50},  {315, 50}, {319, 50},  {100, -3},  {100, 197},    {-3, -4},
      {316, 196}, {-8, 50}, {320, 50}, {100, -6}, {100, 200}, {-200, 50}, {1000, -1000}, {-6, 199},
  };
  for (auto [x, y] : positions) {
    for (int p = 0; p < 4; ++p) FillPage(p, 0xEE);
    auto before = Snapshot();
    DrawSprite(1, int16_t(x), int16_t(y), b);
    int expectedChanged = 0;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 8; ++c) {
        int px = x + c, py = y + r;
        if (px < 0 || px > 319 || py < 0 || py > 199) continue;
        uint8_t v = (c == 3 && r == 2) ? 0xEE : uint8_t(1 + c + 8 * r);
        ASSERT_EQ(Pixel(px, py, 1), v) << "at " << x << "," << y << " pixel " << c << "," << r;
        expectedChanged += v != 0xEE;
      }
    EXPECT_EQ(Changed(before, 0, 65536), expectedChanged) << "at " << x << "," << y;
  }
}

TEST_F(PrimitivesTest, SpriteLeftClipShowsItsRightColumns) {
  std::vector<uint8_t> storage;
  PlanarBlock b = TestSprite(storage);
  DrawSprite(0, -5, 0, b);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(x, 0), 1 + 5 + x);
  EXPECT_EQ(Pixel(3, 0), 0);
  EXPECT_EQ(Changed(std::vector<uint8_t>(4 * 65536, 0), 0, 65536), 3 * 6);
}

}  // namespace

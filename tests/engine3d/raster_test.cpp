/*
 * Checks the two stages of drawing a face: the Trace functions widen the left and right extents of
 * each row they cross, with texture coordinates or shades beside them, and the span functions then
 * fill RenderBuffer between those extents. The extents are shared globals that accumulate, so
 * ResetScanlineExtents must run before a new outline. The last test drives both stages through
 * DrawObject with random poses and looks for stray writes.
 */
#include <algorithm>
#include <random>

#include "engine_fixture.h"

namespace {

class RasterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BuildObject(2, 8);  // every buffer
    ResetScanlineExtents();
  }
  uint8_t Pixel(int x, int y) const { return RenderBuffer[y * 320 + x]; }
  // A reset row holds 320 and 0. Both must be compared: an edge right of the screen raises xmax
  // alone, and a textured edge left of it lowers xmin alone.
  static bool Untouched(int y) { return ScanlineExtents[y].xmin == 320 && ScanlineExtents[y].xmax == 0; }
};

// The column moves by the slope before it is stored, so row 0 gets 10 + 1 = 11. Leaving out the
// last row lets the edge that starts there supply it.
TEST_F(RasterTest, TraceEdgeStepsBeforeTheFirstRowAndSkipsTheLast) {
  TraceEdge(20, 10, 10, 0);  // swapped into (10, 0) -> (20, 10)
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(ScanlineExtents[y].xmin, 11 + y) << y;
    EXPECT_EQ(ScanlineExtents[y].xmax, 11 + y) << y;
  }
  EXPECT_TRUE(Untouched(10));
}

// The 10.6 column is read unsigned: an edge at x = -5 lands at column 1019
// (65216 >> 6) and, right of the screen, fills nothing.
TEST_F(RasterTest, ColumnsLeftOfTheScreenReadAsLargeUnsignedOnes) {
  TraceEdge(-5, 0, -5, 10);
  TraceShadedEdge(-1, 20, -1, 30, 5, 5);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(ScanlineExtents[y].xmin, 320) << y;
    EXPECT_EQ(ScanlineExtents[y].xmax, 1019) << y;
  }
  for (int y = 20; y < 30; ++y) EXPECT_EQ(ScanlineExtents[y].xmax, 1023) << y;
  FlatSpans(4);
  ShadedSpans();
  EXPECT_EQ(std::count(RenderBuffer, RenderBuffer + 64000, 0), 64000);
}

TEST_F(RasterTest, HorizontalEdgesAddNothingExceptTheTexturedOnes) {
  TraceEdge(5, 10, 50, 10);
  TraceShadedEdge(5, 11, 50, 11, 1, 2);
  EXPECT_TRUE(Untouched(10));
  EXPECT_TRUE(Untouched(11));
  TraceTexturedEdge(5, 12, 8, 12, 0, 0, 0, 0);
  EXPECT_EQ(ScanlineExtents[12].xmin, 6);  // the start point is not recorded
  EXPECT_EQ(ScanlineExtents[12].xmax, 8);
}

TEST_F(RasterTest, TriangleTouchesRowsAboveItsLowerEdge) {
  TraceEdge(100, 50, 150, 100);
  TraceEdge(150, 100, 50, 100);
  TraceEdge(50, 100, 100, 50);
  EXPECT_TRUE(Untouched(49));
  for (int y = 50; y < 100; ++y) EXPECT_FALSE(Untouched(y)) << y;
  EXPECT_TRUE(Untouched(100));
  EXPECT_EQ(ScanlineExtents[50].xmin, 99);
  EXPECT_EQ(ScanlineExtents[50].xmax, 101);
  // Row 50 spans 99 to 101, 3 pixels, and each row below adds one on either side: 50 rows
  // averaging 52 pixels make 2600.
  FlatSpans(9);
  EXPECT_EQ(std::count(RenderBuffer, RenderBuffer + 64000, 9), 2600);  // rows of 3, 5, ..., 101
  EXPECT_EQ(Pixel(99, 50), 9);
  EXPECT_EQ(Pixel(98, 50), 0);
}

TEST_F(RasterTest, TexturedEdgeWalksAndRecordsTheEndNotTheStart) {
  TraceTexturedEdge(0, 0, 3, 1, 1000, 2000, 1400, 2800);  // steps = 4: du = 100, dv = 200
  EXPECT_EQ(ScanlineExtents[0].xmin, 1);
  EXPECT_EQ(ScanlineExtents[0].xmax, 1);
  EXPECT_EQ(TexExtents[0].uLeft, 1100);
  EXPECT_EQ(TexExtents[0].vRight, 2200);
  EXPECT_EQ(ScanlineExtents[1].xmin, 2);
  EXPECT_EQ(ScanlineExtents[1].xmax, 3);
  EXPECT_EQ(TexExtents[1].uLeft, 1200);
  EXPECT_EQ(TexExtents[1].vLeft, 2400);
  // The end column is three steps from the start, so it carries 1000 + 3 * 100 = 1300 and not the
  // 1400 passed in: the divisor is one more than the longer side.
  EXPECT_EQ(TexExtents[1].uRight, 1300);
  EXPECT_EQ(TexExtents[1].vRight, 2600);
  // Steep and backward edges reach their end point exactly.
  ResetScanlineExtents();
  TraceTexturedEdge(7, 30, 2, 10, 0, 0, 0, 0);
  EXPECT_EQ(ScanlineExtents[10].xmin, 2);
  EXPECT_TRUE(Untouched(30));
  for (int y = 10; y < 30; ++y) EXPECT_FALSE(Untouched(y)) << y;
}

TEST_F(RasterTest, ShadedEdgeSpreadsItsStepOverVisibleRowsOnly) {
  // Shades are 8.8 fixed point: 100 * 256 / 10 = 2560, or 10 a row. The rows above the screen are
  // stepped too, so row 0 is 11 steps in, at 110, and row 9 is 20 steps in, at 200.
  TraceShadedEdge(50, -10, 50, 10, 0, 100);  // 10 visible rows: cstep = 2560 on all 20
  EXPECT_EQ(ShadeExtents[0].left, 110);
  EXPECT_EQ(ShadeExtents[9].left, 200);
  EXPECT_EQ(ShadeExtents[9].right, 200);
  EXPECT_TRUE(Untouched(10));
}

TEST_F(RasterTest, ColoursStepTheShortWayRound) {
  TraceShadedEdge(100, 0, 100, 100, 100, 200);  // rises through 100 values
  EXPECT_EQ(ShadeExtents[0].left, 101);
  EXPECT_EQ(ShadeExtents[99].left, 200);
  ResetScanlineExtents();
  TraceShadedEdge(100, 0, 100, 66, 10, 200);  // falls through 66, past 0 to 255
  EXPECT_EQ(ShadeExtents[0].left, 9);
  EXPECT_EQ(ShadeExtents[9].left, 0);
  EXPECT_EQ(ShadeExtents[10].left, 255);
  EXPECT_EQ(ShadeExtents[65].left, 200);
  ShadedSpan(0, 3, 10, 200, 5);  // a span does the same: -16896 / 4 per pixel
  EXPECT_EQ(Pixel(0, 5), uint8_t((2560 - 4224) >> 8));
  EXPECT_EQ(Pixel(3, 5), 200);
}

TEST_F(RasterTest, ShadedSpanStepsBeforeEachPixel) {
  ShadedSpan(40, 40, 7, 7, 3);
  EXPECT_EQ(Pixel(40, 3), 7);
  ShadedSpan(0, 3, 0, 40, 4);
  EXPECT_EQ(std::vector<int>({Pixel(0, 4), Pixel(1, 4), Pixel(2, 4), Pixel(3, 4)}),
            std::vector<int>({10, 20, 30, 40}));
}

// The incoming shade wins when, as a signed byte, it is at least the existing one; ColourOffset is
// added afterwards. So 4 loses to 5 although 4 + 3 is larger, and 200, which reads as -56, loses
// to 5.
TEST_F(RasterTest, BrightestSpanComparesSignedBytes) {
  ColourOffset = 3;
  struct Case {
    uint8_t existing, incoming, stored;
  } cases[] = {{200, 5, 8}, {5, 4, 5}, {5, 5, 8}, {127, 128, 127}, {128, 200, 203}, {0, 255, 0}};
  for (const Case& c : cases) {
    RenderBuffer[7 * 320 + 9] = c.existing;
    BrightestSpan(9, 9, c.incoming, c.incoming, 7);
    EXPECT_EQ(Pixel(9, 7), c.stored) << int(c.existing) << " " << int(c.incoming);
  }
}

TEST_F(RasterTest, TexturedSpanClipsBothEndsAndSamplesFromTheTrueStart) {
  for (int c = 0; c < 256; ++c) Texture[c] = uint8_t(c);
  ScanlineExtents[50] = {-20, 400};
  TexExtents[50] = {0, 0, 0, 421 * 64};  // dv = 64: a texel per four steps
  TexturedSpans(Texture);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(Pixel(x, 50), (x + 21) / 4) << x;
  EXPECT_EQ(Pixel(0, 51), 0);
  EXPECT_EQ(Pixel(319, 49), 0);
}

// The high byte of u picks a row of 256 texels. Adding -108 as the 16-bit value 65428 overflows v
// at each pixel and carries 1 into u, so pixel 255, after 256 steps, samples the second row.
TEST_F(RasterTest, TexturedSpanCarriesFromVIntoU) {
  std::fill(Texture, Texture + 256, 10);
  std::fill(Texture + 256, Texture + 512, 20);
  ScanlineExtents[60] = {0, 299};
  TexExtents[60] = {0, 0x7F00, 0, 0};  // dv = -108: each addition carries into u
  TexturedSpans(Texture);
  EXPECT_EQ(Pixel(254, 60), 10);
  EXPECT_EQ(Pixel(255, 60), 20);  // u has gained 256
}

// Row 22 keeps xmax at 0 and row 7 keeps xmin at 320; filling up to those start values would put a
// stray pixel in column 0, so such rows must be skipped whole.
TEST_F(RasterTest, RowsTouchedOnlyOffScreenAreSkipped) {
  TraceTexturedEdge(400, 5, 400, 10, 0, 0, 0, 0);
  TraceTexturedEdge(-5, 20, -5, 25, 0, 0, 0, 0);
  TraceEdge(400, 30, 400, 35);
  EXPECT_EQ(ScanlineExtents[7].xmin, 320);
  EXPECT_EQ(ScanlineExtents[7].xmax, 400);
  EXPECT_EQ(ScanlineExtents[22].xmin, -5);
  EXPECT_EQ(ScanlineExtents[22].xmax, 0);
  std::fill(Texture, Texture + 65536, 77);
  TexturedSpans(Texture);
  FlatSpans(5);
  ShadedSpans();
  EXPECT_EQ(std::count(RenderBuffer, RenderBuffer + 64000, 0), 64000);
}

TEST_F(RasterTest, FlatAndShadedSpansClipToTheRow) {
  TraceEdge(5, 0, 1000, 10);
  TraceEdge(5, 0, 5, 10);
  FlatSpans(3);
  EXPECT_EQ(Pixel(319, 9), 3);
  EXPECT_EQ(Pixel(0, 10), 0);
  // The step comes from the full width, 100 * 256 / 411 = 62, and clipping leaves it alone; column
  // 319 is 330 steps from -10.
  ShadedSpan(-10, 400, 0, 100, 100);
  EXPECT_EQ(Pixel(0, 101), 0);
  EXPECT_EQ(Pixel(319, 99), 0);
  EXPECT_EQ(Pixel(319, 100), 62 * 330 / 256);
}

TEST_F(RasterTest, WireLinePlotsPairsFromAfterTheStart) {
  WireLine(10, 10, 13, 10, 4);
  EXPECT_EQ(Pixel(10, 10), 0);
  for (int x = 11; x <= 14; ++x) EXPECT_EQ(Pixel(x, 10), 4) << x;
  WireLine(318, 199, 319, 199, 6);  // the pair at 319 stays on its row
  EXPECT_EQ(Pixel(319, 199), 6);
  EXPECT_EQ(RenderBuffer[63999], 6);
  PlotWide(319, 5, 8);
  EXPECT_EQ(Pixel(0, 6), 0);
  PlotWide(-1, 7, 8);
  EXPECT_EQ(Pixel(0, 7), 8);
  PlotWide(5, 200, 8);
}

// No pose of an object, on or off the screen, writes outside RenderBuffer.
TEST_F(EngineTest, NoPoseWritesOutsideTheRenderBuffer) {
  // The fixed seed repeats the same poses, so a failure can be reproduced.
  std::mt19937 random(5);
  const struct { uint8_t shape, mode; } objects[] = {{2, 4}, {4, 5}, {4, 6}, {2, 8}, {1, 8}, {2, 9}};
  for (const auto& o : objects) {
    SubdivisionLevel = 1;
    BuildObject(o.shape, o.mode);
    // Drawing goes to RenderBuffer alone, so the spare buffer serves as a guard area, as do the
    // 4096 bytes below the lower of the two.
    for (int i = 0; i < 64000; ++i) SpareBuffer[i] = 0x5A;
    // The memory around the buffers from DOS.
    uint8_t* low = RenderBuffer < SpareBuffer ? RenderBuffer : SpareBuffer;
    std::vector<uint8_t> before(low - 4096, low);
    for (int pose = 0; pose < 150; ++pose) {
      CentreX = int16_t(int(random() % 1200) - 450);
      CentreY = int16_t(int(random() % 900) - 350);
      ViewDistance = int16_t(105 + random() % 400);
      SetLightPoint(int16_t(random() % 100), 0, -50);
      ColourOffset = uint8_t(random());
      BackfaceCull = random() % 4 != 0;
      RotateObject(int16_t(random() % 360), int16_t(random() % 360), int16_t(random() % 360));
      DrawObject();
      PlotLightPoint();
    }
    EXPECT_EQ(std::count(SpareBuffer, SpareBuffer + 64000, 0x5A), 64000) << int(o.mode);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), low - 4096)) << int(o.mode);
    FreeObject();
  }
}

}  // namespace

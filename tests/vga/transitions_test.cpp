#include "vga/transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "planar_fixture.h"
#include "vga/display.h"

namespace {

using TransitionsTest = kivtest::PlanarTest;

TEST(BandsSchedule, FirstPassesAndFullCoverage) {
  EXPECT_EQ(BandsPassLines(1), (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(BandsPassLines(2), (std::vector<int16_t>{0, 1, 2, 10, 11}));
  std::set<int16_t> all;
  for (int pass = 1; pass <= 28; ++pass)
    for (int16_t line : BandsPassLines(pass)) {
      EXPECT_LT(line, 200);
      all.insert(line);
    }
  EXPECT_EQ(all.size(), 200u);
  // Only the last pass reaches the tenth line of band 19.
  std::vector<int16_t> pass27 = BandsPassLines(27);
  EXPECT_EQ(std::count(pass27.begin(), pass27.end(), 199), 0);
}

TEST_F(TransitionsTest, DissolveCopyWithSkipChangesNothing) {
  PatternPage(1);
  auto before = Snapshot();
  DissolveCopy(1, 1, 0);
  EXPECT_EQ(Changed(before, 0, 65536), 0);
}

TEST_F(TransitionsTest, DissolveCopyCopiesTheWholePage) {
  PatternPage(1, 3);
  PatternPage(2, 5);
  FillPage(0, 0x44);
  auto before = Snapshot();
  uint64_t frames = m().frameCount();
  DissolveCopy(0, 1, 0);
  EXPECT_TRUE(PageEquals(0, 1));
  EXPECT_EQ(Changed(before, 16000, 65536), 0);
  EXPECT_EQ(m().vga.gc(5) & 3, 0);
  EXPECT_EQ(m().vga.seq(2) & 0xF, 0xF);
  // It takes visible time on the default machine: several frames.
  EXPECT_GE(m().frameCount() - frames, 4u);
}

TEST_F(TransitionsTest, UnknownPatternDrawsNothingButSelectsNormalMode) {
  PatternPage(0);
  LatchWriteMode();
  auto before = Snapshot();
  WipeTransition(9);
  WipeTransition(200);
  EXPECT_EQ(Changed(before, 0, 65536), 0);
  EXPECT_EQ(m().vga.gc(5), 0x40);
}

TEST_F(TransitionsTest, EveryPatternPaintsTheDrawTargetBlack) {
  // The turning and sweeping lines leave no pixel of the page out.
  for (int pattern = 0; pattern < 9; ++pattern) {
    for (int p = 0; p < 4; ++p) PatternPage(p, uint8_t(p));
    SetDrawPage(1);
    auto before = Snapshot();
    WipeTransition(uint8_t(pattern));
    int left = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) left += Pixel(x, y, 1) != 0;
    EXPECT_EQ(left, 0) << "pattern " << pattern;
    // The page above is never touched: its lines are not reached and the
    // 16-bit offsets of lines above the target do not come back below it.
    EXPECT_EQ(Changed(before, 0, 16000), 0) << "pattern " << pattern;
  }
}

// Counts, at every retrace, the pixels of page 0 that are already black.
struct BlackCounter : pc::FrameSink {
  std::vector<int> counts;
  void OnRetrace(pc::Machine& m) override {
    int n = 0;
    for (int p = 0; p < 4; ++p)
      for (int o = 0; o < 16000; ++o) n += m.vga.plane(p)[o] == 0;
    counts.push_back(n);
  }
};

TEST_F(TransitionsTest, WipeBuildsUpOverSeveralFrames) {
  PatternPage(0);
  WaitRetrace();
  BlackCounter sink;
  m().SetFrameSink(&sink);
  WipeTransition(3);
  m().SetFrameSink(nullptr);
  int partial = 0;
  for (int n : sink.counts) partial += n > 0 && n < 64000;
  EXPECT_GE(partial, 5);
  EXPECT_TRUE(std::is_sorted(sink.counts.begin(), sink.counts.end()));
}

TEST_F(TransitionsTest, PatternOneAlsoClearsTheLineBelowThePage) {
  PatternPage(1);
  WipeTransition(1);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(Pixel(x, 0, 1), 0) << x;
  EXPECT_NE(Pixel(0, 1, 1), 0);
}

TEST_F(TransitionsTest, LinesOffPageThreeStayInsideTheWindow) {
  for (int p = 0; p < 4; ++p) PatternPage(p, uint8_t(p));
  SetDrawPage(3);
  auto before = Snapshot();
  WipeTransition(2);
  WipeTransition(5);
  EXPECT_EQ(Changed(before, 0, 48000), 0);
}

}  // namespace

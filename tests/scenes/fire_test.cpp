// The fire: the filter's averages, the seed row's hot points and gaps, the
// copy to the screen, the palette, the pacing and what the scene leaves.
#include "scenes/fire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linear_fixture.h"
#include "scenes/scenes.h"
#include "sound/player.h"
#include "vga/display.h"
#include "vga/palette.h"

namespace {

using kivtest::LinearSceneTest;
using namespace firescene;

// Checks the fire effect step by step and then as a whole scene on an emulated machine in mode
// 13h. The filter tests call FireStep on a FireField of their own, while the seeding, copying,
// palette and scene tests go through the shared Field(), whose source and target swap when a frame
// is shown. Known fill values mark cells that must stay untouched. The scene tests note the
// retrace number at each frame event and judge frame count and pacing from that list.
constexpr uint64_t kFiveMinutes = 5ull * 60 * pc::kTimerHz;

class FireTest : public LinearSceneTest {
 protected:
  // The base class sets mode 13h, which reprograms the CRTC, so doubling is switched on after it.
  void SetUp() override {
    LinearSceneTest::SetUp();
    DoubleScanOn();
  }
  // The eight neighbours of source cell (x, y + 1) set to the given values.
  void SetNeighbours(FireField& f, int x, int y, const uint8_t (&v)[8]) {
    // Offsets count from the target cell (x, y), so the ring's centre {0, 1} is left out. The
    // filter reads one row lower than it writes, which makes the fire rise.
    const int cells[8][2] = {{-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {1, 1}, {-1, 2}, {0, 2}, {1, 2}};
    for (int i = 0; i < 8; ++i) f.SourceCell(int16_t(x + cells[i][0]), int16_t(y + cells[i][1])) = v[i];
  }
};

TEST_F(FireTest, CellBecomesTheAverageOfItsEightNeighboursLessOne) {
  struct Case {
    uint8_t neighbours[8];
    uint8_t expected;
  };
  // The division by 8 drops the remainder, and an average of 0 stays 0 instead of wrapping to 255.
  // For 15 + 1 the sum 16 gives 2, less one is 1.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{7, 0, 0, 0, 0, 0, 0, 0}, 0},  // sum 7: average 0
      {{1, 1, 1, 1, 1, 1, 1, 0}, 0},
      {{1, 1, 1, 1, 1, 1, 1, 1}, 0},  // average 1
      {{2, 2, 2, 2, 2, 2, 2, 2}, 1},
      {{15, 1, 0, 0, 0, 0, 0, 0}, 1},  // sum 16
      {{255, 255, 255, 255, 255, 255, 255, 255}, 254},
      {{255, 255, 255, 255, 255, 255, 255, 0}, 222},  // 1785 / 8 = 223
  };
  FireField f;
  f.Reserve(kRows);
  for (const Case& c : cases) {
    f.SourceCell(10, 61) = 99;  // the cell itself counts for nothing
    SetNeighbours(f, 10, 60, c.neighbours);
    // A stale value here makes an expected 0 prove that the cell was written.
    f.TargetCell(10, 60) = 77;
    FireStep(f, 10, 60, 1, 1);
    EXPECT_EQ(f.TargetCell(10, 60), c.expected) << int(c.neighbours[0]) << "," << int(c.neighbours[7]);
  }
}

TEST_F(FireTest, FilterWritesOnlyItsRectangleAndCountsRowHundredAsCold) {
  FireField f;
  f.Reserve(kRows);
  std::fill(f.first.begin(), f.first.end(), 255);
  std::fill(f.second.begin(), f.second.end(), 9);
  // Covers x 1..318 and y 50..98; with columns 0 and 319 left out, every cell has neighbours on
  // both sides.
  FireStep(f, 1, 50, 318, 49);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t want = 9;
      if (y >= 50 && y <= 97 && x >= 1 && x <= 318) want = 254;
      // Row 98 reads rows 98 to 100, and the three cells of row 100 count as 0 although the buffer
      // was filled with 255.
      if (y == 98 && x >= 1 && x <= 318) want = 158;  // five hot neighbours: 1275 / 8 = 159
      ASSERT_EQ(f.TargetCell(int16_t(x), int16_t(y)), want) << x << "," << y;
    }
}

TEST_F(FireTest, SeedLaysHotPointsThenElevenCellGapsOverThem) {
  Field().Reserve(kRows);
  uint8_t* row = Field().source + kSeedRow * 320;
  std::fill(row, row + 320, 77);
  // The same time of day gives the same draws: replay them.
  fire::Randomize();
  std::vector<int> hot;
  // The replay must draw in SeedFire's order, all 300 points before the eight gaps, or the
  // sequences part.
  for (int n = 0; n < 300; ++n) hot.push_back(fire::Random(318) + 1);
  const uint16_t ranges[8][2] = {{70, 0}, {70, 70}, {70, 140}, {70, 210},
                                 {90, 0}, {90, 70}, {90, 140}, {120, 210}};
  std::vector<int> gaps;
  for (auto& r : ranges) gaps.push_back(fire::Random(r[0]) + r[1]);
  SeedFire();
  std::vector<uint8_t> want(320, 77);
  for (int x : hot) want[size_t(x)] = 255;
  // The last range can start a gap as far right as 119 + 210 = 329, so gaps are clipped at the
  // row's end.
  for (int a : gaps)
    for (int x = a; x <= a + 10 && x < 320; ++x) want[size_t(x)] = 0;
  for (int x = 0; x < 320; ++x) EXPECT_EQ(row[x], want[size_t(x)]) << x;
  EXPECT_NE(row[319], 255);
  // Without an overlap the test could not tell whether the gaps were laid after the points.
  int covered = 0;  // hot points that a gap put out
  for (int x : hot) covered += row[x] == 0;
  EXPECT_GT(covered, 0);
  // Only the source's bottom row is touched.
  for (int i = 0; i < kSeedRow * 320; ++i) ASSERT_EQ(Field().source[i], 0) << i;
}

TEST_F(FireTest, ShowFireCopies316BytesPerRowTenRowsLowerAndExchanges) {
  FillScreen(0x55);
  Field().Reserve(kRows);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < 320; ++x) Field().TargetCell(int16_t(x), int16_t(y)) = uint8_t(x + y);
  // Taken before the call, because ShowFire swaps the two buffers.
  uint8_t* shown = Field().target;
  ShowFire(0, 50, 319, 50);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Screen row y shows field row y - 10, so (0, 60) holds 50. A width of 319 copies only
      // columns 0..315.
      uint8_t want = y >= 60 && y <= 109 && x <= 315 ? uint8_t(x + y - 10) : 0x55;
      ASSERT_EQ(Screen(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(Field().source, shown);
}

TEST_F(FireTest, PaletteWritesTheRampOverWhatTheDoorsLeft) {
  // The values stop at 60, so a kept component can't pass for the ramp's full 63.
  for (int i = 0; i < 768; ++i) FirePalette[size_t(i)] = uint8_t(i % 61);
  PrepareFire();
  auto kept = [](int i, int c) { return uint8_t((3 * i + c) % 61); };
  struct Entry {
    int colour;
    int red, green, blue;  // -1: kept
  };
  // The colours sit on both sides of each ramp's limits: red starts at 8, green at 32, and blue is
  // written at 15, kept at 16 and written again from 56.
  const Entry entries[] = {
      {0, -1, -1, 0},   {7, -1, -1, 14},  {8, 0, -1, 16},   {15, 19, -1, 2},
      {16, 21, -1, -1}, {31, 63, -1, -1}, {32, 63, 0, -1},  {55, 63, 63, -1},
      {56, 63, 63, 0},  {79, 63, 63, 63}, {80, 63, 63, 63}, {255, 63, 63, 63},
  };
  for (const Entry& e : entries) {
    const int want[3] = {e.red, e.green, e.blue};
    for (int c = 0; c < 3; ++c) {
      int expected = want[c] < 0 ? kept(e.colour, c) : want[c];
      EXPECT_EQ(FirePalette[size_t(3 * e.colour + c)], expected) << e.colour << "/" << c;
      EXPECT_EQ(machine->vga.dac(e.colour, c), expected) << e.colour << "/" << c;
    }
  }
  // The OR is 0 only if both buffers are cleared.
  for (int i = 0; i < kRows * 320; ++i) ASSERT_EQ(Field().source[i] | Field().target[i], 0) << i;
}

class FireSceneTest : public FireTest {
 protected:
  std::vector<uint64_t> frameRetraces;
  void Run() {
    onTrace = [&](const pc::TraceEvent& e) {
      if (e.kind != pc::TraceKind::kFrame) return;
      frameRetraces.push_back(machine->frameCount());
      if (sceneFrames == 300 || sceneFrames == 590) SaveFrame("fire-" + std::to_string(sceneFrames) + ".png");
    };
    ASSERT_EQ(kivtest::RunProgram(m(), FireScene, kFiveMinutes), -1);
  }
};

TEST_F(FireSceneTest, Runs601FramesAndLeavesABlackDacAndNoMusic) {
  FillScreen(0x55);
  Run();
  EXPECT_EQ(frameRetraces.size(), 601u);
  EXPECT_EQ(FireFrame(), 601);
  EXPECT_TRUE(DacBlack());
  EXPECT_FALSE(Player().playing);
  EXPECT_EQ(Field().source, nullptr);
  // The last image stays; columns 316..319 and the rows outside 60..109 were never written.
  int fire = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      bool written = y >= 60 && y <= 109 && x <= 315;
      if (!written)
        ASSERT_EQ(Screen(x, y), 0x55) << x << "," << y;
      else
        fire += Screen(x, y) != 0x55;
    }
  // A written pixel that happens to be 0x55 is not counted, so the bound asks for 6320 of the
  // 15800 copied pixels.
  EXPECT_GT(fire, 316 * 20);
  EXPECT_EQ(machine->vga.crtc(9) & 0x80, 0x80);  // still doubled
}

TEST_F(FireSceneTest, WaitsForTheRetraceOnlyOnAFastMachine) {
  FastMachine = false;
  Run();
  // 601 frames have 600 gaps, so a span below 600 retraces proves that some frames did not wait.
  const uint64_t unpaced = frameRetraces.back() - frameRetraces.front();
  EXPECT_LT(unpaced, 600u);
  frameRetraces.clear();
  // Run appends to the list and picks its snapshots by sceneFrames, so both start afresh.
  sceneFrames = 0;
  FastMachine = true;
  Run();
  // Restored ahead of the ASSERT, which would leave the test on failure.
  FastMachine = false;
  ASSERT_EQ(frameRetraces.size(), 601u);
  for (size_t i = 1; i < frameRetraces.size(); ++i)
    ASSERT_GE(frameRetraces[i] - frameRetraces[i - 1], 1u) << i;
  // Frames 537..595 also fade the music one blocking 10 ms step: each takes
  // two retraces, until the music pauses.
  for (size_t i = 1; i < frameRetraces.size(); ++i)
    EXPECT_EQ(frameRetraces[i] - frameRetraces[i - 1], i > 536 && i <= 595 ? 2u : 1u) << i;
}

}  // namespace

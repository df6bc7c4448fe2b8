// The doors and the fire behind them: the fire palette, the seed row, the
// filter's field, the leaves at each step and what the scene leaves behind.
#include "scenes/door_fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "archive/archive.h"
#include "linear_fixture.h"
#include "platform/gus_card.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/keyboard.h"
#include "vga/palette.h"

namespace {

using kivtest::LinearSceneTest;
using namespace doorfire;

// Time limit in timer ticks that the scene tests pass to RunProgram. The ull suffix makes the
// whole product 64 bits wide.
constexpr uint64_t kFiveMinutes = 5ull * 60 * pc::kTimerHz;

// Tests that call the palette and seeding steps directly, without running the whole scene.
class DoorFireTest : public LinearSceneTest {};

TEST_F(DoorFireTest, PaletteKeepsThePicturesComponentsAndWritesTheFireRamp) {
  // The offsets 21 and 42 give each colour three different components, so a swapped channel or a
  // value taken from the wrong colour shows up.
  for (int i = 0; i < 256; ++i)
    SetDacColor(uint8_t(i), uint8_t(i % 64), uint8_t((i + 21) % 64), uint8_t((i + 42) % 64));
  BuildDoorFirePalette();
  auto picture = [](int i) {
    return std::array<uint8_t, 3>{uint8_t(i % 64), uint8_t((i + 21) % 64), uint8_t((i + 42) % 64)};
  };
  struct Entry {
    int colour;
    int red, green, blue;  // -1: the picture's
  };
  // The entries sit on both sides of the places where a component changes hands between ramp and
  // picture, such as 15/16, 31/32, 55/56 and 100/101, so a ramp one colour too long or too short
  // fails.
  const Entry entries[] = {
      {0, -1, -1, 0},   {7, -1, -1, 14},    {8, 0, -1, 16},    {15, 19, -1, 2},   {16, 21, -1, -1},
      {31, 63, -1, -1}, {32, 63, 0, -1},    {55, 63, 63, -1},  {56, 63, 63, 0},   {79, 63, 63, 63},
      {80, 63, 63, 65}, {100, 63, 63, 120}, {101, -1, -1, -1}, {255, -1, -1, -1},
  };
  for (const Entry& e : entries) {
    const int want[3] = {e.red, e.green, e.blue};
    for (int c = 0; c < 3; ++c) {
      int expected = want[c] < 0 ? picture(e.colour)[size_t(c)] : want[c];
      EXPECT_EQ(FirePalette[size_t(3 * e.colour + c)], expected) << e.colour << "/" << c;
      // FirePalette keeps the full byte while the DAC holds six bits. Blue 120 at colour 100
      // therefore reads back as 120 & 63 = 56, and 65 at colour 80 as 1.
      EXPECT_EQ(machine->vga.dac(e.colour, c), expected & 63) << e.colour << "/" << c;
    }
  }
  EXPECT_EQ(Dac(80), (std::array<uint8_t, 3>{63, 63, 1}));
  EXPECT_EQ(Dac(100), (std::array<uint8_t, 3>{63, 63, 56}));
}

TEST_F(DoorFireTest, SeedRowHoldsWarmCellsColdDotsAColdAndAHotBand) {
  // Reserve comes first because SeedDoorFire writes into the target buffer.
  Field().Reserve(kRows);
  SeedDoorFire();
  const uint8_t* row = Field().target + kSeedRow * 320;
  std::map<int, int> runs;  // runs of 0 and of 150 by length
  int zeros = 0;
  for (int x = 0; x < 320; ++x) {
    EXPECT_TRUE(row[x] == 0 || row[x] == 150 || (row[x] >= 100 && row[x] <= 149)) << x;
    zeros += row[x] == 0;
  }
  EXPECT_GE(zeros, 21);
  EXPECT_LE(zeros, 61);
  int best150 = 0, run = 0;
  for (int x = 0; x < 320; ++x) {
    // Warm cells end at 149, so 150 marks the hot band alone. Any other value resets the run,
    // which means the band must be at least 21 cells wide without a gap.
    run = row[x] == 150 ? run + 1 : 0;
    best150 = std::max(best150, run);
  }
  EXPECT_GE(best150, 21);
  // Only the target's seed row is written.
  for (int i = 0; i < kRows * 320; ++i) {
    if (i / 320 != kSeedRow) {
      ASSERT_EQ(Field().target[i], 0) << i;
    }
  }
  for (int i = 0; i < kRows * 320; ++i) ASSERT_EQ(Field().source[i], 0) << i;
}

// Runs the real scene and inspects it from the trace callback, once per frame. The music counters
// steer it: one setting opens the doors, a later one ends the burning.
class DoorFireSceneTest : public LinearSceneTest {
 protected:
  // The flags that start true are combined with &=, so a single wrong pixel keeps them false for
  // that step.
  struct Shot {
    bool open[2] = {};  // the opening shows the shown fire field
    bool leavesMatch = true;
    bool belowSeedCold = true;
    bool untouchedOutside = true;
  };
  std::map<int, Shot> shots;  // by door step
  int burningFrames = 0;

  void Run(int burningUntilCue) {
    // The callback stays in onTrace after Run has returned, so the parameter is captured by value.
    onTrace = [&, burningUntilCue](const pc::TraceEvent& e) {
      if (e.kind != pc::TraceKind::kFrame) return;
      // Frames 1 to kLastStep are the door steps. Every later frame maps to kLastStep + 1 and
      // counts as burning.
      const int k = sceneFrames <= kLastStep ? sceneFrames : kLastStep + 1;
      if (k <= kLastStep) {
        Check(k);
      } else if (++burningFrames == burningUntilCue) {
        SetMusicCounters(28, 1);  // past (27, 0)
      }
      if (k == 1 || k == 20 || k == 42) SaveFrame("doors-" + std::to_string(k) + ".png");
      if (burningFrames == 8) SaveFrame("doors-burning.png");
    };
    SetMusicCounters(24, 31);  // past (3, 30): the doors open at once
    ASSERT_EQ(kivtest::RunProgram(m(), DoorFireScene, kFiveMinutes), -1);
  }
  // After step k: leaves at their places, the opening from the field that was
  // just shown (now the source), nothing below the seed row heated.
  void Check(int k) {
    Shot& s = shots[k];
    const std::vector<uint8_t>& pic = PictureCopy();
    const uint8_t* shown = Field().source;
    bool fire = true;
    for (int y = 69; y <= 127; ++y) {
      // A leaf moves as a whole, so its picture column lies k further in. At k = 10, screen
      // columns 118..149 show picture columns 128..159, and 170..201 show 160..191.
      for (int x = 118; x <= 159 - k; ++x) s.leavesMatch &= Screen(x, y) == pic[size_t(y * 320 + x + k)];
      for (int x = 160 + k; x <= 201; ++x) s.leavesMatch &= Screen(x, y) == pic[size_t(y * 320 + x - k)];
      // The opening is 2k columns wide, 150..169 at k = 10, and meets the leaves without a gap.
      for (int x = 160 - k; x <= 159 + k; ++x) fire &= Screen(x, y) == shown[y * 320 + x];
      // Columns 117 and 202 border the doorway. A leaf drawn past its frame would overwrite them.
      s.untouchedOutside &=
          Screen(117, y) == pic[size_t(y * 320 + 117)] && Screen(202, y) == pic[size_t(y * 320 + 202)];
    }
    for (int x = 0; x < 320; ++x) s.untouchedOutside &= Screen(x, 68) == pic[size_t(68 * 320 + x)];
    for (int x = 0; x < 40; ++x) s.untouchedOutside &= Screen(x, 128) == pic[size_t(128 * 320 + x)];
    s.open[0] = fire;
    for (const uint8_t* buffer : {Field().source, Field().target})
      for (int i = 133 * 320; i < kRows * 320; ++i) s.belowSeedCold &= buffer[i] == 0;
  }
};

TEST_F(DoorFireSceneTest, LeavesSlideApartOnePixelPerStepOntoTheFire) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  Run(10);
  // Check adds a map entry for each step it sees, so this size proves that no door step was
  // skipped.
  ASSERT_EQ(shots.size(), size_t(kLastStep));
  for (auto& [k, s] : shots) {
    EXPECT_TRUE(s.leavesMatch) << k;
    EXPECT_TRUE(s.open[0]) << k;
    EXPECT_TRUE(s.belowSeedCold) << k;
    EXPECT_TRUE(s.untouchedOutside) << k;
  }
  EXPECT_EQ(burningFrames, 10);
}

TEST_F(DoorFireSceneTest, AtStep42TheWholeOpeningShowsFireAndTheSceneLeavesTheFirePalette) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  Run(3);
  // Step 42: the leaves have no width; columns 118..201 are fire.
  ASSERT_TRUE(shots.count(42));
  EXPECT_TRUE(shots[42].open[0]);
  // One step per two retraces; the scene is over on the third burning step.
  EXPECT_EQ(burningFrames, 3);
  // The scene has released its picture copy and fire field by now, so only the palettes are left
  // to compare.
  EXPECT_TRUE(PictureCopy().empty());
  EXPECT_EQ(Field().source, nullptr);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(machine->vga.dac(i, c), FirePalette[size_t(3 * i + c)] & 63) << i;
  // The fire field's colours 0..100 are the ramp, the rest the picture's own.
  EXPECT_EQ(Dac(79), (std::array<uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Dac(31)[0], 63);
  for (int i = 101; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(FirePalette[size_t(3 * i + c)], PicturePalette[size_t(3 * i + c)]) << i;
}

TEST_F(DoorFireSceneTest, FireTakesTwoRetracesPerStep) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  std::vector<uint64_t> at;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    // frameCount counts retraces, whereas the callback fires once per scene step, so the
    // difference between entries is the step's length.
    at.push_back(machine->frameCount());
    // Sixty steps reach beyond the door steps, so the pace is checked while the doors open and
    // while the fire burns alone.
    if (at.size() == 60) SetMusicCounters(28, 1);
  };
  SetMusicCounters(24, 31);
  ASSERT_EQ(kivtest::RunProgram(m(), DoorFireScene, kFiveMinutes), -1);
  ASSERT_EQ(at.size(), 60u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 2u) << i;
}

TEST_F(DoorFireSceneTest, DoorSoundPlaysOnVoiceTenWhileTheLeavesOpen) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  ASSERT_NE(machine->gus(), nullptr);
  SoundInit();
  PrepareSoundEffects();
  std::vector<bool> running;
  uint16_t frequency = 0;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    const pc::GusVoice& v = machine->gus()->voice(10);
    running.push_back(v.running());
    // The frequency is taken on the first frame, while the voice is still running.
    if (running.size() == 1) frequency = v.frequency;
    if (running.size() == 45) SetMusicCounters(28, 1);
  };
  SetMusicCounters(24, 31);
  ASSERT_EQ(kivtest::RunProgram(m(), DoorFireScene, kFiveMinutes), -1);
  ASSERT_EQ(running.size(), 45u);
  EXPECT_TRUE(running[0]);
  // The shift ignores the lowest bit: 532 and 533 both give 266.
  EXPECT_EQ(frequency >> 1, 533 >> 1);  // 16000 Hz
  // The vector counts from 0, so index kLastStep is the first frame after the last door step.
  EXPECT_FALSE(running[kLastStep]);     // stopped at step 42 at the latest
  EXPECT_FALSE(running.back());
  RemoveKeyboardHook();
}

}  // namespace

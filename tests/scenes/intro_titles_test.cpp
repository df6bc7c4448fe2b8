// The intro titles: the slide, the letters on their beats, and what the
// scene leaves for the script.
#include <gtest/gtest.h>

#include <vector>

#include "scene_fixture.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "sound/player.h"
#include "vga/text.h"

namespace {

using kivtest::SceneTest;

constexpr uint64_t kTenMinutes = 10ull * 60 * pc::kTimerHz;

class IntroTitlesTest : public SceneTest {
 protected:
  struct Step {
    uint64_t retrace;  // retrace count at the scene's frame
    uint16_t shown;    // line the display shows from (latched at the last retrace)
  };
  std::vector<Step> steps;
  std::vector<bool> onCue;  // at each letter: the music is at its line's position

  void SetUp() override {
    SceneTest::SetUp();
    SoundInit();
    SoundReset();
    MusicStart("cyborg.mod");
  }
};

// The positions each frame's line waits for: the slide (2, 0), then the letters.
bool CueHolds(size_t frame) {
  if (frame < 101) return MusicReached(2, 0);
  if (frame < 108) return MusicReached(2, 30) || MusicReached(3, 0);
  if (frame < 114) return MusicReached(3, 0) || MusicReached(3, 30) || MusicReached(4, 0);
  return MusicReached(3, 30) || MusicReached(4, 0);
}

TEST_F(IntroTitlesTest, SlidesAndSpellsOnTheMusicsCuesAndLeavesBlackClearedPages) {
  for (int line = 0; line < 800; line += 7) SetPixel(line % 320, line, 9);
  const bool sheetCheck = kivtest::AssetsBuilt();
  int lettersChecked = 0;
  int pending = 0;
  onTrace = [&](std::string_view category, std::string_view) {
    if (category != "frame") return;
    const size_t n = steps.size();
    steps.push_back({machine->frameCount(), ShownLine()});
    onCue.push_back(CueHolds(n));
    if (n == 0 || n == 50 || n == 100 || n == 107 || n == 119) pending = int(n) + 1;
    // All 19 letters are on page 0 (and the first rows of page 1): each is
    // its cell of the sheet on page 3.
    if (n == 119 && sheetCheck) {
      const char* lines[3] = {"PRESENT", "A DEMO", "CALLED"};
      const int xs[3] = {80, 88, 88}, ys[3] = {115, 155, 195};
      for (int l = 0; l < 3; ++l)
        for (int k = 0; lines[l][k]; ++k) {
          GlyphCell g = BigGlyphCell(lines[l][k]);
          int wrong = 0;
          for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) wrong += Pixel(xs[l] + 24 * k + x, ys[l] + y) != Pixel(g.x + x, 600 + g.y + y);
          EXPECT_EQ(wrong, 0) << lines[l] << " letter " << k;
          ++lettersChecked;
        }
    }
  };
  onRetrace = [&] {
    if (pending && sheetCheck) SaveFrame("intro_" + std::to_string(pending) + ".png");
    pending = 0;
  };
  ASSERT_EQ(kivtest::RunProgram(m(), IntroTitles, kTenMinutes), -1);

  ASSERT_EQ(steps.size(), 101u + 7 + 6 + 6);
  EXPECT_EQ(steps[0].shown, 200);  // pages 1 and 2, both black
  // One line per frame; the start address set after a retrace shows from
  // the next one on, so the frame after step i shows line 100 - i.
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(steps[i].retrace, steps[i - 1].retrace + 1) << i;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(steps[i + 1].shown, 100 - i) << i;
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_TRUE(onCue[i]) << i;
  // Within a line each letter follows its predecessor after 5 frames and one
  // retrace (a music interrupt that covers a whole retrace pulse makes the
  // wait miss it and take one more); a line whose cue had already come when
  // the previous one ended starts just as quickly.
  for (size_t i = 101; i < steps.size(); ++i)
    if (i != 101 && i != 108 && i != 114) {
      EXPECT_GE(steps[i].retrace, steps[i - 1].retrace + 6) << i;
      EXPECT_LE(steps[i].retrace, steps[i - 1].retrace + 7) << i;
    }
  for (size_t i : {size_t(101), size_t(108), size_t(114)}) EXPECT_GE(steps[i].retrace, steps[i - 1].retrace + 6) << i;
  // The fade: 65 steps of one frame after the cue (4, 0).
  EXPECT_GE(machine->frameCount(), steps.back().retrace + 65);
  EXPECT_TRUE(MusicReached(4, 0));
  EXPECT_TRUE(Player().playing);
  if (sheetCheck) {
    EXPECT_EQ(lettersChecked, 19);
  }

  EXPECT_TRUE(DacBlack());
  for (int page = 0; page < 4; ++page) EXPECT_TRUE(PageBlank(page)) << page;
  EXPECT_EQ(machine->vga.gc(5), 0x40);
  EXPECT_EQ(machine->vga.seq(2), 0x0F);
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(machine->vga.startAddress(), 0);
  EXPECT_EQ(machine->vga.crtc(9), 0xC0);  // every row twice: 200 rows
}

}  // namespace

// The intro titles: the slide, the letters on their beats, and what the
// scene leaves for the script.
#include <gtest/gtest.h>

#include <vector>

#include "scene_fixture.h"
#include "scenes/scenes.h"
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

  void Run() {
    onTrace = [&](std::string_view category, std::string_view) {
      if (category == "frame") steps.push_back({machine->frameCount(), ShownLine()});
    };
    ASSERT_EQ(kivtest::RunProgram(m(), IntroTitles, kTenMinutes), -1);
  }
};

TEST_F(IntroTitlesTest, LeavesBlackClearedPagesNormalWriteModeAndTheFullHeightDisplay) {
  for (int line = 0; line < 800; line += 7) SetPixel(line % 320, line, 9);
  Run();
  EXPECT_TRUE(DacBlack());
  for (int page = 0; page < 4; ++page) EXPECT_TRUE(PageBlank(page)) << page;
  EXPECT_EQ(machine->vga.gc(5), 0x40);
  EXPECT_EQ(machine->vga.seq(2), 0x0F);
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(machine->vga.startAddress(), 0);
  EXPECT_EQ(machine->vga.crtc(9), 0xC0);  // every row twice: 200 rows
}

TEST_F(IntroTitlesTest, SlidesFromLine100ToLine0OneLinePerFrameThenSpellsNineteenLetters) {
  Run();
  ASSERT_EQ(steps.size(), 101u + 7 + 6 + 6);
  EXPECT_EQ(steps[0].shown, 200);  // pages 1 and 2, both black
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(steps[i].retrace, steps[i - 1].retrace + 1) << i;
  // The start address set after a retrace shows from the next one on: the
  // frame after step i shows line 100 - i.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(steps[i + 1].shown, 100 - i) << i;
  // With the music already past each cue, every letter follows its
  // predecessor after its 5 frames and one retrace, the first right after the slide.
  for (size_t i = 101; i < steps.size(); ++i) EXPECT_EQ(steps[i].retrace, steps[i - 1].retrace + 6) << i;
  // The fade: 65 steps of one frame.
  EXPECT_EQ(machine->frameCount(), steps.back().retrace + 65);
}

TEST_F(IntroTitlesTest, LettersAreTheSheetsCellsAtTheirRoundedPositions) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  struct Cell {
    int x, y;
    char ch;
  };
  std::vector<Cell> cells;
  const char* lines[3] = {"PRESENT", "A DEMO", "CALLED"};
  const int xs[3] = {80, 88, 88}, ys[3] = {115, 155, 195};
  for (int l = 0; l < 3; ++l)
    for (int k = 0; lines[l][k]; ++k) cells.push_back({xs[l] + 24 * k, ys[l], lines[l][k]});
  bool checked = false;
  onTrace = [&](std::string_view category, std::string_view) {
    if (category != "frame" || sceneFrames != 101 + 19) return;
    for (const Cell& c : cells) {
      GlyphCell g = BigGlyphCell(c.ch);
      int wrong = 0;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) wrong += Pixel(c.x + x, c.y + y) != Pixel(g.x + x, 600 + g.y + y);
      EXPECT_EQ(wrong, 0) << c.ch << " at " << c.x;
    }
    checked = true;
  };
  ASSERT_EQ(kivtest::RunProgram(m(), IntroTitles, kTenMinutes), -1);
  EXPECT_TRUE(checked);
}

TEST_F(IntroTitlesTest, Pictures) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  int pending = 0;
  onTrace = [&](std::string_view category, std::string_view) {
    int n = sceneFrames;
    if (category == "frame" && (n == 1 || n == 50 || n == 101 || n == 108 || n == 120)) pending = n;
  };
  onRetrace = [&] {
    if (pending) SaveFrame("intro_" + std::to_string(pending) + ".png");
    pending = 0;
  };
  ASSERT_EQ(kivtest::RunProgram(m(), IntroTitles, kTenMinutes), -1);
}

}  // namespace

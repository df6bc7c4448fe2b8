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
  void SetUp() override {
    SceneTest::SetUp();
    SoundInit();
    SoundReset();
    MusicStart("cyborg.mod");
  }
};

struct Letter {
  int x, y;
  char ch;
  int line;
  uint64_t shownAt = 0;  // first retrace that shows it
  bool onCue = false;    // the music had reached its line's position by then
};

TEST_F(IntroTitlesTest, SlidesAndSpellsOnTheMusicsCuesAndLeavesBlackClearedPages) {
  ASSERT_TRUE(kivtest::AssetsBuilt());
  for (int line = 0; line < 800; line += 7) SetPixel(line % 320, line, 9);
  std::vector<Letter> letters;
  const char* lines[3] = {"PRESENT", "A DEMO", "CALLED"};
  const int xs[3] = {80, 88, 88}, ys[3] = {115, 155, 195};  // x = 90 lands on 88
  const uint8_t cues[3][2] = {{2, 30}, {3, 0}, {3, 30}};
  for (int l = 0; l < 3; ++l)
    for (int k = 0; lines[l][k]; ++k)
      if (lines[l][k] != ' ') letters.push_back({xs[l] + 24 * k, ys[l], lines[l][k], l});
  // Is the letter's cell of the sheet on page 3 copied to its place?
  auto drawn = [&](const Letter& c) {
    GlyphCell g = BigGlyphCell(c.ch);
    int lit = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        uint8_t want = Pixel(g.x + x, 600 + g.y + y);
        if (Pixel(c.x + x, c.y + y) != want) return false;
        lit += want != 0;
      }
    return lit > 0;
  };

  struct Step {
    uint64_t retrace;
    uint16_t shown;  // line the display shows from (latched at the last retrace)
  };
  std::vector<Step> steps;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind == pc::TraceKind::kFrame) steps.push_back({machine->frameCount(), ShownLine()});
  };
  int pending = 0;
  onRetrace = [&] {
    for (Letter& c : letters)
      if (!c.shownAt && drawn(c)) {
        c.shownAt = machine->frameCount();
        c.onCue = MusicReached(cues[c.line][0], cues[c.line][1]);
        if (c.ch == 'P' || c.ch == 'L' || c.ch == 'D') pending = 1;
      }
    if (steps.size() == 1 || steps.size() == 50) pending = 1;
    if (pending == 2) SaveFrame("intro_" + std::to_string(machine->frameCount()) + ".png");
    pending = pending == 1 ? 2 : 0;
  };
  ASSERT_EQ(kivtest::RunProgram(m(), IntroTitles, kTenMinutes), -1);

  // 101 frames of the slide, then the three lines.
  ASSERT_EQ(steps.size(), 101u + 3);
  EXPECT_EQ(steps[0].shown, 200);  // pages 1 and 2, both black
  EXPECT_TRUE(MusicReached(2, 0));
  // One line per frame; the start address set after a retrace shows from
  // the next one on, so the frame after step i shows line 100 - i.
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(steps[i].retrace, steps[i - 1].retrace + 1) << i;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(steps[i + 1].shown, 100 - i) << i;

  // Each letter comes 5 frames and one retrace after its predecessor (a
  // music interrupt that covers a whole retrace pulse makes a wait miss it
  // and take one more); each line starts on its cue, at once if the cue came
  // while the line before was spelt.
  for (size_t i = 0; i < letters.size(); ++i) {
    const Letter& c = letters[i];
    ASSERT_NE(c.shownAt, 0u) << c.ch << " of line " << c.line;
    EXPECT_TRUE(c.onCue) << c.ch << " of line " << c.line;
    if (i == 0 || letters[i - 1].line != c.line) continue;
    const int skip = lines[c.line][(c.x - xs[c.line]) / 24 - 1] == ' ' ? 2 : 1;  // the blank cell between
    EXPECT_GE(c.shownAt, letters[i - 1].shownAt + 6 * skip) << c.ch;
    EXPECT_LE(c.shownAt, letters[i - 1].shownAt + 7 * skip) << c.ch;
  }
  EXPECT_GE(letters.front().shownAt, steps[100].retrace + 6);
  // The fade: 65 steps of one frame after the cue (4, 0).
  EXPECT_GE(machine->frameCount(), steps.back().retrace + 65);
  EXPECT_TRUE(MusicReached(4, 0));
  EXPECT_TRUE(Player().playing);

  EXPECT_TRUE(DacBlack());
  for (int page = 0; page < 4; ++page) EXPECT_TRUE(PageBlank(page)) << page;
  EXPECT_EQ(machine->vga.gc(5), 0x40);
  EXPECT_EQ(machine->vga.seq(2), 0x0F);
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(machine->vga.startAddress(), 0);
  EXPECT_EQ(machine->vga.crtc(9), 0xC0);  // every row twice: 200 rows
}

}  // namespace

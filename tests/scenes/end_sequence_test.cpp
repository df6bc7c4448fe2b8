// The end sequence: where the walks stop, the roller's frames, the shot and
// its projectile, the stretch, the walk-off on flipped pages, and what the
// scene leaves behind.
#include "scenes/end_sequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive/archive.h"
#include "scene_fixture.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "sound/player.h"
#include "vga/keyboard.h"
#include "vga/palette.h"

namespace {

using kivtest::SceneTest;

constexpr uint64_t kMinutes(uint64_t n) { return n * 60 * pc::kTimerHz; }

// A block of the given size whose every pixel is `colour`.
void Solid(PlanarBlock& b, int w, int h, uint8_t colour) {
  FreeBlock(b);
  b.data = new uint8_t[size_t(w * h)];
  b.width = uint16_t(w);
  b.height = uint16_t(h);
  std::fill(b.data, b.data + w * h, colour);
}

class EndSequenceTest : public SceneTest {
 protected:
  // Stand-in sprites of the table's sizes, each set in its own colours.
  void MakeSprites() {
    EndSprites& s = EndSequenceSprites();
    Solid(s.BulletSprite, 7, 4, 250);
    for (int i = 1; i <= 8; ++i) Solid(s.ShooterFrames[i], 61, 47, uint8_t(10 + i));
    Solid(s.RollerSprites[0], 55, 45, 30);
    const int rollerWidths[7] = {55, 20, 20, 22, 20, 17, 22};
    for (int i = 1; i <= 6; ++i) Solid(s.RollerSprites[i], rollerWidths[i], 15, uint8_t(30 + i));
    for (int i = 1; i <= 6; ++i) Solid(s.LegFrames[i], 40, 20, uint8_t(40 + i));
    const int figureWidths[8] = {0, 46, 46, 48, 46, 46, 48, 48};
    for (int i = 1; i <= 7; ++i)
      Solid(s.FigureSprites[i], figureWidths[i], i <= 4 ? 31 : 32, uint8_t(50 + i));
    for (int i = 1; i <= 2; ++i) Solid(s.WideLegFrames[i], 65, 19, uint8_t(60 + i));
    for (int i = 1; i <= 2; ++i) Solid(s.BigFigureFrames[i], 112, 85, uint8_t(70 + i));
    for (int i = 1; i <= 8; ++i) Solid(s.HitFrames[i], 46, 32, uint8_t(80 + i));
  }
  void TearDown() override {
    FreeEndSequence();
    SceneTest::TearDown();
  }
  // Leftmost and rightmost column of page 0's row y holding colour c (-1 if none).
  std::pair<int, int> Span(int y, uint8_t c, int line0 = 0) const {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (Pixel(x, line0 + y) == c) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  int FirstNonZero(int y) const {
    for (int x = 0; x < 320; ++x)
      if (Pixel(x, y)) return x;
    return -1;
  }
  int CountNonZero(int page) const {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) n += Pixel(x, page * 200 + y) != 0;
    return n;
  }
};

TEST_F(EndSequenceTest, WalksStopAtTheFirstXBelowTheirStopAndEraseTheirTrail) {
  MakeSprites();
  struct Case {
    bool wide;
    int16_t figure, y, stopX, endX;
  };
  const Case cases[] = {
      {false, 1, 25, 0, -2},   {false, 2, 25, 45, 43}, {true, 5, 25, 90, 88},    {false, 3, 25, 146, 145},
      {true, 6, 25, 197, 196}, {false, 2, 95, 25, 22}, {false, 4, 95, 145, 142}, {true, 7, 95, 194, 193},
  };
  for (const Case& c : cases) {
    ClearAllPages();
    const int before = sceneFrames;
    if (c.wide)
      WalkOnWide(c.figure, 250, c.y, c.stopX);
    else
      WalkOn(c.figure, 250, c.y, c.stopX);
    const uint8_t body = uint8_t(50 + c.figure);
    const int width = EndSequenceSprites().FigureSprites[c.figure].width;
    EXPECT_EQ(Span(c.y, body), std::make_pair(std::max<int>(c.endX, 0), c.endX + width - 1)) << c.figure;
    // Standing on leg frame 2, or on the wide legs 5 pixels further left.
    const int legLeft = c.wide ? c.endX - 5 : c.endX;
    const int legWidth = c.wide ? 65 : 40, legHeight = c.wide ? 19 : 20;
    EXPECT_EQ(FirstNonZero(c.y + 31), std::max(legLeft, 0)) << c.figure;
    if (!c.wide) {
      EXPECT_EQ(Pixel(std::max(legLeft, 0), c.y + 31), 42) << c.figure;
    }
    // Nothing but the standing figure is left on the page.
    const int figureHeight = EndSequenceSprites().FigureSprites[c.figure].height;
    int expected = 0;
    for (int y = c.y; y < c.y + std::max(figureHeight, 30 + legHeight); ++y)
      for (int x = 0; x < 320; ++x) {
        bool inBody = y < c.y + figureHeight && x >= c.endX && x < c.endX + width;
        bool inLegs = y >= c.y + 30 && y < c.y + 30 + legHeight && x >= legLeft && x < legLeft + legWidth;
        expected += inBody || inLegs;
      }
    EXPECT_EQ(CountNonZero(0), expected) << c.figure;
    // One step every 4 frames (2 for the wide legs).
    const int steps = (250 - c.endX) / 3;
    EXPECT_EQ(sceneFrames - before, steps) << c.figure;
  }
}

TEST_F(EndSequenceTest, WideWalkClearsFromItsBodyNotFromItsLegs) {
  MakeSprites();
  // A neighbour's edge just left of where the wide walker stops (x = 88).
  for (int y = 25; y < 55; ++y) {
    SetPixel(86, y, 9);
    SetPixel(87, y, 9);
  }
  WalkOnWide(5, 250, 25, 90);
  for (int y = 25; y < 55; ++y) EXPECT_EQ(Pixel(86, y) & Pixel(87, y), 9) << y;
  EXPECT_EQ(Span(25, 55).first, 88);
}

TEST_F(EndSequenceTest, RollerChangesFrameOnOddStepsAndBobsOnFramesThreeAndSix) {
  MakeSprites();
  std::vector<int> frames, bodyTop;
  int step = 0;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    const int x = 219 - step++;
    frames.push_back(Pixel(x + 77, 80 + 50) - 30);
    bodyTop.push_back(Pixel(x + 50, 80) == 30 ? 80 : Pixel(x + 50, 81) == 30 ? 81 : -1);
  };
  RollIn(220, 80);
  ASSERT_EQ(frames.size(), 188u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const int expected = 6 - int((i / 2) % 6);  // 6, 6, 5, 5, ..., 1, 1, 6, 6, ...
    ASSERT_EQ(frames[i], expected) << i;
    EXPECT_EQ(bodyTop[i], expected == 3 || expected == 6 ? 81 : 80) << i;
  }
  // The body ends at x = 82, the last wheel frame drawn once more.
  EXPECT_EQ(Span(100, 30).first, 82);
  EXPECT_EQ(Pixel(109, 130), 30 + frames.back());
}

TEST_F(EndSequenceTest, ShotFliesLeftWhileTheHitFigureRunsThroughItsFrames) {
  MakeSprites();
  // Sentinels at the right end of the lines above: a clear of the projectile
  // box that ran off the left edge would land there.
  for (int y = 99; y <= 104; ++y)
    for (int x = 300; x < 320; ++x) SetPixel(x, y, 7);
  std::vector<int> bullets, hits;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    bullets.push_back(Span(101, 250).first);
    hits.push_back(Pixel(22, 94) ? Pixel(22, 94) - 80 : 0);
  };
  const uint64_t start = machine->frameCount();
  FinalShot();
  // Eight shooter frames, then the projectile.
  ASSERT_EQ(bullets.size(), 8u + 11);
  bullets.erase(bullets.begin(), bullets.begin() + 8);
  hits.erase(hits.begin(), hits.begin() + 8);
  const std::vector<int> wantBullets = {74, 71, 66, 59, 50, 39, 26, 11, -1, -1, -1};
  const std::vector<int> wantHits = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bullets, wantBullets);
  EXPECT_EQ(hits, wantHits);
  EXPECT_EQ(Pixel(76, 80), 17);
  EXPECT_EQ(Pixel(22, 94), 88);
  EXPECT_EQ(Span(101, 250).first, -1);
  for (int y = 99; y <= 104; ++y)
    for (int x = 300; x < 320; ++x) ASSERT_EQ(Pixel(x, y), 7) << x << "," << y;
  // 8 x 3 frames of the shooter with 40 before the shot, 11 x 4 of the projectile.
  EXPECT_EQ(machine->frameCount() - start, 8u * 3 + 40 + 11 * 4);
}

// The projectile's box is cleared after each step, whatever lay under it.
TEST_F(EndSequenceTest, ProjectileTakesABiteOutOfWhatItPassesOver) {
  MakeSprites();
  for (int y = 98; y <= 106; ++y)
    for (int x = 68; x <= 75; ++x) SetPixel(x, y, 5);
  FinalShot();
  for (int x = 68; x <= 75; ++x) {
    for (int y = 100; y <= 104; ++y) EXPECT_EQ(Pixel(x, y), 0) << x << "," << y;
    EXPECT_EQ(Pixel(x, 99), 5) << x;
    EXPECT_EQ(Pixel(x, 105), 5) << x;
  }
}

TEST_F(EndSequenceTest, StretchKeepsTheDoublingBitAndShowsEachRowUpToThirtyTwoTimes) {
  for (uint8_t initial : {uint8_t(0x41), uint8_t(0xC1), uint8_t(0x40)}) {
    Out8(0x3D4, 0x09);
    Out8(0x3D5, initial);
    std::vector<uint8_t> seen;
    onTrace = [&](const pc::TraceEvent& e) {
      if (e.kind == pc::TraceKind::kFrame) seen.push_back(machine->vga.crtc(9));
    };
    const uint64_t start = machine->frameCount();
    StretchScreen();
    ASSERT_EQ(seen.size(), 30u);
    for (int n = 2; n <= 31; ++n) EXPECT_EQ(seen[n - 2], (initial & 0x80) | n) << int(initial) << " " << n;
    EXPECT_EQ(machine->frameCount() - start, 30u);
  }
}

TEST_F(EndSequenceTest, BigFigureWalksOffOnAlternatePagesToX98) {
  MakeSprites();
  std::vector<uint16_t> pages;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind == pc::TraceKind::kFrame) pages.push_back(machine->vga.startAddress());
  };
  EXPECT_EQ(WalkOffBig(250, 40, 100), 2);
  ASSERT_EQ(pages.size(), 76u);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], i % 2 ? 32000 : 16000) << i;
  EXPECT_EQ(Span(40, 72, 400).first, 98);
  EXPECT_EQ(Span(40, 71, 200).first, 100);
  // Leg frames cycle 1..6 across the pages: 76 steps end on frame 4 (page 2), 3 (page 1).
  EXPECT_EQ(Span(40 + 70, 44, 400).first, 93);
  EXPECT_EQ(Span(40 + 70, 43, 200).first, 95);
}

TEST_F(EndSequenceTest, BackgroundFlashesUpAndFadesToOneNotBlack) {
  const uint64_t start = machine->frameCount();
  FlashBackground();
  EXPECT_EQ(machine->frameCount() - start, 5u);
  EXPECT_EQ(machine->vga.dac(0, 0), 56);
  FadeBackground();
  EXPECT_EQ(machine->frameCount() - start, 5u + 56);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(machine->vga.dac(0, c), 1);
}

TEST_F(EndSequenceTest, ShotStopsTheMusicAndLeavesEmptyPage1OnDisplayAGreyPaletteAndNoSprites) {
  SoundInit();
  SoundReset();
  PrepareSoundEffects();
  MusicStart("break.mod");
  std::vector<bool> playing;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind == pc::TraceKind::kFrame) playing.push_back(Player().playing);
  };
  ASSERT_EQ(kivtest::RunProgram(m(), EndSequenceScene, kMinutes(10)), -1);
  // Steps: 391 of the walks, 188 of the roller, 8 + 11 of the shot, 30 of the
  // stretch, 76 of the walk-off, 5 + 56 of the flash and fade, 201 of the scroll.
  ASSERT_EQ(playing.size(), 391u + 188 + 19 + 30 + 76 + 61 + 201);
  const size_t shot = 391 + 188, stretch = shot + 19;
  for (size_t i = 0; i < playing.size(); ++i) {
    const bool musicPlays = i < shot + 7 || i >= stretch;  // stopped after the seventh shooter frame
    ASSERT_EQ(playing[i], musicPlays) << i;
  }
  EXPECT_TRUE(Player().playing);  // "abspann.mod"
  RemoveKeyboardHook();
  EXPECT_EQ(machine->vga.startAddress(), 16000);
  EXPECT_TRUE(PageBlank(1));
  EXPECT_EQ(machine->vga.crtc(9), 0x41);  // the planar mode's own setting: the stretch is gone
  EXPECT_EQ(machine->vga.seq(4) & 0x08, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(machine->vga.dac(0, c), 1);
  for (int i = 1; i < 255; ++i) {
    EXPECT_EQ(machine->vga.dac(i, 0), machine->vga.dac(i, 1)) << i;
    EXPECT_EQ(machine->vga.dac(i, 1), machine->vga.dac(i, 2)) << i;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(machine->vga.dac(255, c), EndPalette[3 * 255 + c]);
  const EndSprites& s = EndSequenceSprites();
  EXPECT_EQ(s.BulletSprite.data, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.HitFrames[i].data, nullptr);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.RollerSprites[i].data, nullptr);
}

TEST_F(EndSequenceTest, GrabsEverySpriteSetAtItsSize) {
  PrepareEndSequence();
  const EndSprites& s = EndSequenceSprites();
  auto size = [](const PlanarBlock& b) { return std::make_pair(int(b.width), int(b.height)); };
  EXPECT_EQ(size(s.BulletSprite), std::make_pair(7, 4));
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(size(s.ShooterFrames[i]), std::make_pair(61, 47));
  EXPECT_EQ(size(s.RollerSprites[0]), std::make_pair(55, 45));
  EXPECT_EQ(size(s.RollerSprites[5]), std::make_pair(17, 15));
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(size(s.LegFrames[i]), std::make_pair(40, 20));
  EXPECT_EQ(size(s.FigureSprites[3]), std::make_pair(48, 31));
  EXPECT_EQ(size(s.FigureSprites[5]), std::make_pair(46, 32));
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(size(s.WideLegFrames[i]), std::make_pair(65, 19));
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(size(s.BigFigureFrames[i]), std::make_pair(112, 85));
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(size(s.HitFrames[i]), std::make_pair(46, 32));
  for (int page = 0; page < 4; ++page) EXPECT_TRUE(PageBlank(page)) << page;
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(machine->vga.startAddress(), 0);
  // The palette of the last sheet.
  if (kivtest::AssetsBuilt()) {
    EXPECT_EQ(EndPalette, PicturePalette);
  }
}

// The real sheets: in every pose, the robot's wheel hangs from its body (a
// path of drawn pixels leads from the body to the wheel's lower half), both
// while it rolls in (bobbing on frames 3 and 6) and while it shoots.
TEST_F(EndSequenceTest, TheRobotsWheelHangsFromItsBody) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  PrepareEndSequence();
  const EndSprites& s = EndSequenceSprites();
  auto connected = [&](int fromX, int fromY, int wheelX, const PlanarBlock& wheel) {
    std::vector<uint8_t> seen(320 * 200);
    std::vector<std::pair<int, int>> todo{{fromX, fromY}};
    while (!todo.empty()) {
      auto [x, y] = todo.back();
      todo.pop_back();
      if (x < 0 || y < 0 || x >= 320 || y >= 200 || seen[y * 320 + x] || Pixel(x, y) == 0) continue;
      seen[y * 320 + x] = 1;
      if (y >= 125 + 9 && y < 125 + 13 && x >= wheelX && x < wheelX + wheel.width) return true;
      todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    return false;
  };
  for (int frame = 1; frame <= 6; ++frame) {
    const PlanarBlock& wheel = s.RollerSprites[frame];
    const int bob = frame == 3 || frame == 6;
    ClearPage(0);
    DrawSprite(0, 132, int16_t(80 + bob), s.RollerSprites[0]);
    DrawSprite(0, 159, 125, wheel);
    EXPECT_TRUE(connected(159, 110, 159, wheel)) << "rolling, wheel frame " << frame;
    for (int shooter = 1; shooter <= 8; ++shooter) {
      ClearPage(0);
      DrawSprite(0, 159 - 50, 125, wheel);
      DrawSprite(0, 76, 80, s.ShooterFrames[shooter]);
      EXPECT_TRUE(connected(109, 110, 109, wheel)) << "shooter frame " << shooter << ", wheel " << frame;
    }
  }
}

TEST_F(EndSequenceTest, Pictures) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  int pending = 0;
  onTrace = [&](const pc::TraceEvent& e) {
    int n = sceneFrames;
    // Steps of the walks, the roller, the shot, the stretch, the walk-off, the flash, the fade, the scroll.
    for (int at : {60, 300, 450, 585, 590, 596, 600, 604, 612, 625, 650, 700, 707, 740, 800, 900})
      if (e.kind == pc::TraceKind::kFrame && n == at) pending = n;
  };
  onRetrace = [&] {
    if (pending) SaveFrame("end_" + std::to_string(pending) + ".png");
    pending = 0;
  };
  ASSERT_EQ(kivtest::RunProgram(m(), EndSequenceScene, kMinutes(10)), -1);
}

}  // namespace

// The lens: its points' range checks, the logo build-up, what the set-up cuts
// out and loads, the motion after the cue and what the scene leaves behind.
#include "scenes/lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive/archive.h"
#include "linear_fixture.h"
#include "scenes/scenes.h"

namespace {

using kivtest::LinearSceneTest;
using namespace lens;

constexpr uint64_t kFiveMinutes = 5ull * 60 * pc::kTimerHz;

uint8_t PicturePixel(int x, int y) { return uint8_t((x * 7 + y * 13) | 1); }

class LensTest : public LinearSceneTest {
 protected:
  // A picture copy of known pixels and a lens whose every point lands far off
  // the screen, except those a test sets.
  void SetUpLens() {
    Lens& s = State();
    s.pictureCopy.assign(kCopyBytes, 0);
    for (int x = 1; x <= 319; ++x)
      for (int y = 1; y <= 199; ++y) s.pictureCopy[size_t((x - 1) * 200 + (y - 1))] = PicturePixel(x, y);
    s.destination.assign(2 * kPoints, -128);
    s.source.assign(2 * kPoints, 0);
    s.pointBytes.assign(kPoints, 0);
    s.lensX = s.lensY = 0;
  }
  void SetPoint(int i, int16_t sx, int16_t sy, int8_t dx, int8_t dy) {
    State().source[size_t(2 * i)] = sx;
    State().source[size_t(2 * i + 1)] = sy;
    State().destination[size_t(2 * i)] = dx;
    State().destination[size_t(2 * i + 1)] = dy;
  }
};

TEST_F(LensTest, SourcePointsOffThePictureGiveColourZero) {
  SetUpLens();
  FillScreen(0x55);
  State().lensX = 10;
  State().lensY = 20;
  struct Case {
    int16_t sx, sy;  // source (x, y) = (sx + 10, sy + 20)
    uint8_t expected;
  };
  const Case cases[] = {
      {-9, 0, 0},                          // x = 1
      {-8, -18, PicturePixel(2, 2)},       // the first pixel the copy holds
      {309, 179, PicturePixel(319, 199)},  // the last
      {310, 0, 0},                         // x = 320
      {0, 180, 0},                         // y = 200
      {0, -19, 0},                         // y = 1
      {-300, -300, 0},
  };
  for (int i = 0; i < int(std::size(cases)); ++i) SetPoint(i, cases[i].sx, cases[i].sy, int8_t(i), 0);
  DrawLens();
  for (int i = 0; i < int(std::size(cases)); ++i) EXPECT_EQ(Screen(10 + i, 20), cases[i].expected) << i;
  EXPECT_EQ(Screen(10 + int(std::size(cases)), 20), 0x55);
}

// The lens never erases: what it drew at its old place stays when it moves on.
TEST_F(LensTest, PointsLeftBehindStay) {
  SetUpLens();
  FillScreen(0x55);
  SetPoint(0, 0, 0, 0, 0);
  State().lensX = 10;
  State().lensY = 20;
  DrawLens();
  ASSERT_EQ(Screen(10, 20), PicturePixel(10, 20));
  State().lensX = 50;
  DrawLens();
  EXPECT_EQ(Screen(50, 20), PicturePixel(50, 20));
  EXPECT_EQ(Screen(10, 20), PicturePixel(10, 20));
}

TEST_F(LensTest, DestinationPointsOffTheScreenAreSkipped) {
  SetUpLens();
  FillScreen(0x55);
  State().lensX = 300;
  State().lensY = 190;
  SetPoint(0, 0, 0, 19, 9);    // (319, 199): the last screen pixel
  SetPoint(1, 0, 0, 20, 0);    // x = 320, would land on (0, 191)
  SetPoint(2, 0, 0, 0, 10);    // y = 200, would land past the screen at 64000
  SetPoint(3, 0, 0, -128, 0);  // x = 172: on screen
  State().lensX = 300;
  DrawLens();
  EXPECT_EQ(Screen(319, 199), PicturePixel(300, 190));
  EXPECT_EQ(Screen(0, 191), 0x55);
  for (uint32_t a = 64000; a < 0x10000; ++a) ASSERT_EQ(ScreenByte(a), 0x55) << a;
  EXPECT_EQ(Screen(172, 190), PicturePixel(300, 190));

  // Negative positions: u = -1 and v = -1 are skipped too.
  SetUpLens();
  FillScreen(0x55);
  State().lensX = -5;
  State().lensY = -5;
  SetPoint(0, 10, 10, 4, 5);  // (-1, 0)
  SetPoint(1, 10, 10, 5, 4);  // (0, -1)
  SetPoint(2, 10, 10, 5, 5);  // (0, 0)
  DrawLens();
  EXPECT_EQ(Screen(0, 0), PicturePixel(5, 5));
  EXPECT_EQ(ScreenByte(0xFFFF), 0x55);
  EXPECT_EQ(Screen(319, 0), 0x55);
}

TEST_F(LensTest, BuildLogoRedrawsOnlyColours180To254InColourOrderOverSeventyFiveFrames) {
  FillScreen(0);
  Lens& s = State();
  const LogoPixel pixels[] = {{179, 0, 0}, {180, 1, 0},    {254, 2, 0},  {255, 3, 0},
                              {0, 4, 0},   {200, -11, -6}, {217, 18, 23}};
  s.logoCount = int(std::size(pixels));
  for (int i = 0; i < s.logoCount; ++i) s.logo[size_t(i)] = pixels[i];
  std::vector<std::pair<uint64_t, int>> drawn;  // retrace, pixel index when first seen
  const uint64_t start = machine->frameCount();
  onRetrace = [&] {
    for (int i = 0; i < s.logoCount; ++i) {
      bool seen = false;
      for (auto& d : drawn) seen |= d.second == i;
      if (!seen && Screen(100 + pixels[i].dx, 100 + pixels[i].dy) != 0)
        drawn.push_back({machine->frameCount() - start, i});
    }
  };
  BuildLogo(100, 100);
  EXPECT_EQ(machine->frameCount() - start, 75u);
  EXPECT_EQ(Screen(100, 100), 0);  // 179
  EXPECT_EQ(Screen(101, 100), 180);
  EXPECT_EQ(Screen(102, 100), 180);
  EXPECT_EQ(Screen(103, 100), 0);  // 255
  EXPECT_EQ(Screen(104, 100), 0);
  EXPECT_EQ(Screen(89, 94), 180);
  EXPECT_EQ(Screen(118, 123), 180);
  // Colour c is drawn before the (c - 179)th wait returns.
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0], std::make_pair(uint64_t(1), 1));
  EXPECT_EQ(drawn[1], std::make_pair(uint64_t(21), 5));
  EXPECT_EQ(drawn[2], std::make_pair(uint64_t(38), 6));
  EXPECT_EQ(drawn[3], std::make_pair(uint64_t(75), 2));
}

TEST_F(LensTest, MotionBouncesOffTheEdgesUntilTheCueThenLeavesStraight) {
  Lens& s = State();
  s.lensX = s.lensY = -60;
  s.rightwards = s.downwards = false;  // a decreasing start turns at once
  EXPECT_TRUE(MoveLens(false));
  EXPECT_EQ(s.lensX, -62);
  EXPECT_TRUE(s.rightwards && s.downwards);
  s.lensX = 320;
  s.lensY = 199;
  EXPECT_TRUE(MoveLens(false));  // 322 > 321 turns, 201 > 200 turns
  EXPECT_FALSE(s.rightwards);
  EXPECT_FALSE(s.downwards);
  s.lensX = 318;
  s.lensY = 197;
  s.rightwards = s.downwards = true;
  EXPECT_TRUE(MoveLens(false));  // 320 and 199 do not turn
  EXPECT_TRUE(s.rightwards && s.downwards);
  // After the cue: no turning, the area ends at -80..380 by -80..280.
  s.lensX = 376;
  s.lensY = 100;
  EXPECT_TRUE(MoveLens(true));
  EXPECT_TRUE(MoveLens(true));
  EXPECT_EQ(s.lensX, 380);
  EXPECT_FALSE(MoveLens(true));
  EXPECT_EQ(s.lensX, 382);
  EXPECT_EQ(s.lensY, 106);
  s.lensX = 0;
  s.lensY = -78;
  s.rightwards = s.downwards = false;
  EXPECT_TRUE(MoveLens(true));  // -80 is still inside
  EXPECT_FALSE(MoveLens(true));
  EXPECT_EQ(s.lensX, -4);
  EXPECT_EQ(s.lensY, -82);
}

TEST_F(LensTest, PrepareCutsTheLogoOutOfTheCopyAndLoadsTheTables) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  PrepareLens();
  const Lens& s = State();
  ASSERT_GT(s.logoCount, 0);
  ASSERT_LE(s.logoCount, kLogoMax);
  // The copy lost the corner; the screen has the untouched picture back.
  for (int x = 2; x <= 30; ++x)
    for (int y = 2; y <= 30; ++y)
      EXPECT_EQ(s.pictureCopy[size_t((x - 1) * 200 + (y - 1))], 0) << x << "," << y;
  for (int i = 0; i < s.logoCount; ++i) {
    const LogoPixel& p = s.logo[size_t(i)];
    EXPECT_EQ(Screen(p.dx + 12, p.dy + 7), p.colour) << i;
    EXPECT_NE(p.colour, 0);
  }
  for (int i = 1; i < s.logoCount; ++i) {  // column by column, top to bottom
    const LogoPixel &a = s.logo[size_t(i - 1)], &b = s.logo[size_t(i)];
    EXPECT_TRUE(a.dx < b.dx || (a.dx == b.dx && a.dy < b.dy)) << i;
  }
  // Outside the corner the copy is the picture.
  EXPECT_EQ(s.pictureCopy[size_t(199 * 200 + 99)], Screen(200, 100));
  EXPECT_EQ(s.pictureCopy[size_t(318 * 200 + 198)], Screen(319, 199));
  EXPECT_EQ(s.lensX, -60);
  EXPECT_EQ(s.lensY, -60);
  EXPECT_EQ(ScreenBuffer, nullptr);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(machine->vga.dac(i, c), PicturePalette[size_t(3 * i + c)]) << i;
  std::vector<uint8_t> pairs = ArchiveBytes(0, 16480), words = ArchiveBytes(24720, 32960),
                       bytes = ArchiveBytes(16480, 8240);
  for (int i : {0, 1, 4000, 16479}) EXPECT_EQ(uint8_t(s.destination[size_t(i)]), pairs[size_t(i)]) << i;
  for (int i : {0, 1, 9999, 16479})
    EXPECT_EQ(uint16_t(s.source[size_t(i)]), uint16_t(words[size_t(2 * i)] | words[size_t(2 * i + 1)] << 8))
        << i;
  EXPECT_EQ(s.pointBytes[8239], bytes[8239]);
}

TEST_F(LensTest, SceneLeavesOnTheCueAndEndsWithTheRedLogoAtTheTopRight) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  std::vector<std::pair<int16_t, int16_t>> positions;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    positions.push_back({State().lensX, State().lensY});
    if (sceneFrames == 300) SetMusicCounters(10, 1);  // past (7, 0) and (9, 0)
    if (sceneFrames == 60 || sceneFrames == 250) SaveFrame("lens-" + std::to_string(sceneFrames) + ".png");
  };
  ASSERT_EQ(kivtest::RunProgram(m(), LensScene, kFiveMinutes), -1);
  SaveFrame("lens-end.png");
  ASSERT_GT(positions.size(), 300u);
  // Every pass moves by 2 on both axes; from the cue on without turning.
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_EQ(std::abs(positions[i].first - positions[i - 1].first), 2) << i;
    EXPECT_EQ(std::abs(positions[i].second - positions[i - 1].second), 2) << i;
  }
  const int dx = positions[300].first - positions[299].first,
            dy = positions[300].second - positions[299].second;
  for (size_t i = 301; i < positions.size(); ++i) {
    EXPECT_EQ(positions[i].first - positions[i - 1].first, dx) << i;
    EXPECT_EQ(positions[i].second - positions[i - 1].second, dy) << i;
  }
  auto inside = [](std::pair<int16_t, int16_t> p) {
    return p.first >= -80 && p.first <= 380 && p.second >= -80 && p.second <= 280;
  };
  EXPECT_FALSE(inside(positions.back()));
  for (size_t i = 0; i + 1 < positions.size(); ++i) EXPECT_TRUE(inside(positions[i])) << i;
  // Colour 180 is red again and the logo stands at (210, 28).
  EXPECT_EQ(Dac(180), (std::array<uint8_t, 3>{63, 0, 0}));
  const Lens& s = State();
  for (int i = 0; i < s.logoCount; ++i) {
    const LogoPixel& p = s.logo[size_t(i)];
    if (p.colour >= 180 && p.colour <= 254) {
      EXPECT_EQ(Screen(210 + p.dx, 28 + p.dy), 180) << i;
    }
  }
  EXPECT_TRUE(s.pictureCopy.empty());
  EXPECT_TRUE(s.source.empty());
  EXPECT_TRUE(s.destination.empty());
  EXPECT_EQ(ScreenBuffer, nullptr);
}

// The built tables: a magnifier in the middle, and from radius 44 on every
// point shows its own pixel, so what the trailing edge leaves is the picture.
TEST_F(LensTest, BuiltTablesMagnifyTheMiddleAndLeaveTheOuterRingsUndisplaced) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  std::vector<uint8_t> pairs = ArchiveBytes(0, 16480), words = ArchiveBytes(24720, 32960);
  double outermost = 0;
  int middle = 0;
  double scaleSum = 0;
  for (int i = 0; i < kPoints; ++i) {
    int dx = int8_t(pairs[size_t(2 * i)]), dy = int8_t(pairs[size_t(2 * i + 1)]);
    auto word = [&](int k) {
      return int16_t(uint16_t(words[size_t(2 * k)] | words[size_t(2 * k + 1)] << 8));
    };
    int sx = word(2 * i), sy = word(2 * i + 1);
    double d = std::hypot(dx, dy), s = std::hypot(sx, sy);
    outermost = std::max(outermost, d);
    if (d >= 44) {
      EXPECT_EQ(sx, dx) << i;
      EXPECT_EQ(sy, dy) << i;
    } else if (d >= 4 && d <= 10) {  // about 2.3 times enlarged
      ++middle;
      scaleSum += s / d;
    }
    EXPECT_LE(s, d + 0.5) << i;  // the lens only gathers inwards
  }
  ASSERT_GT(middle, 200);
  EXPECT_NEAR(scaleSum / middle, 1 / 2.3, 0.03);
  EXPECT_NEAR(outermost, 51.2, 0.5);
}

// Over the real tables and picture: once the lens has gone by, the screen
// is the picture copy again except where the scene itself puts the logo
// (the cut-out corner and the red logo at the top right); the two black
// columns and rows at the left and top, which the lens reads as off the
// picture, are black in the picture too.
TEST_F(LensTest, ThePictureIsAsTheLensFoundItOnceItHasPassed) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
  std::vector<uint8_t> copy;
  auto differing = [&](auto excluded) {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if ((x <= 30 && y <= 30) || excluded(x, y)) continue;
        uint8_t expected = x >= 2 && y >= 2 ? copy[size_t((x - 1) * 200 + (y - 1))] : 0;
        n += Screen(x, y) != expected;
      }
    return n;
  };
  // The show reaches (7, 0) after about 4080 passes; here the cue comes
  // after 4000, and the scene is looked at just before.
  int whileOn = -1;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    if (copy.empty()) copy = State().pictureCopy;
    if (sceneFrames == 4000) {
      const int cx = State().lensX, cy = State().lensY;
      whileOn = differing([&](int x, int y) { return std::hypot(x - cx, y - cy) <= 52; });
      SaveFrame("lens-4000.png");
      SetMusicCounters(10, 1);  // past (7, 0) and (9, 0)
    }
  };
  ASSERT_EQ(kivtest::RunProgram(m(), LensScene, kFiveMinutes), -1);
  SaveFrame("lens-left.png");
  ASSERT_EQ(copy.size(), size_t(kCopyBytes));
  ASSERT_GE(whileOn, 0);
  EXPECT_LT(whileOn, 640) << "of 64000 pixels, the lens on the screen";
  const Lens& s = State();
  const int afterwards = differing([&](int x, int y) {
    for (int i = 0; i < s.logoCount; ++i)
      if (x == 210 + s.logo[size_t(i)].dx && y == 28 + s.logo[size_t(i)].dy) return true;
    return false;
  });
  EXPECT_LT(afterwards, 640) << "of 64000 pixels, the lens gone";
  std::printf("pixels differing from the picture copy: %d with the lens on the screen, %d after it left\n",
              whileOn, afterwards);
}

}  // namespace

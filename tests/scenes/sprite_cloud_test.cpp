// The exploding sprite cloud: projection with its 16-bit products and the
// depth that would be 0, the drawing order and tests, the frame table with
// the incoming sprite, the flash and the explosion sound, and what the scene
// leaves behind.
#include "scenes/sprite_cloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "platform/gus_card.h"
#include "scene_fixture.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"

namespace {

using kivtest::SceneTest;

// A block of the given size whose every pixel is `colour`.
void Solid(PlanarBlock& b, int w, int h, uint8_t colour) {
  FreeBlock(b);
  b.data = new uint8_t[size_t(w * h)];
  b.width = uint16_t(w);
  b.height = uint16_t(h);
  std::fill(b.data, b.data + w * h, colour);
}

class SpriteCloudTest : public SceneTest {
 protected:
  void TearDown() override {
    for (PlanarBlock& b : SpriteCloud().sprites) FreeBlock(b);
    SceneTest::TearDown();
  }
  SpriteCloudState& cloud() { return SpriteCloud(); }
  CloudParticle& P(int i) { return SpriteCloud().particles[i]; }
  // Every particle out of the way: not ordered at all.
  void ParkAll() {
    for (int i = 1; i <= kIncomingParticle; ++i) P(i).z = -1000;
  }
  void StandInSprites() {
    Solid(cloud().sprites[1], 18, 18, 11);
    Solid(cloud().sprites[2], 50, 17, 22);
    Solid(cloud().sprites[3], 13, 31, 33);
  }
  // Whether most of the block's own pixels show at (x, y) of the page.
  bool ShowsSprite(int page, int x, int y, const PlanarBlock& b) const {
    int shown = 0, solid = 0;
    for (int r = 0; r < b.height; ++r)
      for (int c = 0; c < b.width; ++c) {
        int at = 0;
        for (int k = 0; k < c % 4; ++k) at += (b.width / 4 + (k < b.width % 4)) * b.height;
        at += r * (b.width / 4 + (c % 4 < b.width % 4)) + c / 4;
        const uint8_t v = b.data[at];
        const int px = x + c, py = y + r;
        if (!v || px < 0 || px > 319 || py < 0 || py > 199) continue;
        ++solid;
        shown += Pixel(px, page * 200 + py) == v;
      }
    return solid > 0 && shown * 4 >= solid * 3;
  }
  int CountColour(int page, uint8_t c) const {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) n += Pixel(x, page * 200 + y) == c;
    return n;
  }
};

TEST_F(SpriteCloudTest, ProjectionTruncatesTheProductsAndNeverDividesByZero) {
  struct Case {
    int16_t x, y, z, offset;
    int16_t sx, sy, zAfter;
  };
  const Case cases[] = {
      {1, -1, -500, 500, 256 + 160, -256 + 100, 1},  // depth exactly 0 becomes 1
      {40, -40, 12, 500, 40 * 256 / 512 + 160, -40 * 256 / 512 + 100, 512},
      {-3, 3, 0, 500, -1 + 160, 1 + 100, 500},                          // -768 / 500 truncates toward zero
      {130, -129, 0, 500, -32256 / 500 + 160, 32512 / 500 + 100, 500},  // 130 * 256 wraps to -32256
      {10, 10, 100, -700, 2560 / -600 + 160, 2560 / -600 + 100, -600},
      {-128, -128, -501, 500, -32768 + 160, -32768 + 100, -1},  // -32768 / -1 wraps, no divide fault
  };
  for (const Case& c : cases) {
    for (int i = 1; i <= kCloudParticles; ++i) P(i) = {0, 0, 0, 0, 0, 100, 0, 0, 500, 1};
    P(7).x = c.x;
    P(7).y = c.y;
    P(7).z = c.z;
    P(7).depthOffset = c.offset;
    ProjectCloud();
    EXPECT_EQ(P(7).sx, c.sx) << c.x;
    EXPECT_EQ(P(7).sy, c.sy) << c.x;
    EXPECT_EQ(P(7).z, c.zAfter) << c.x;
    EXPECT_EQ(P(3).z, 600) << c.x;
  }
}

TEST_F(SpriteCloudTest, OrderIsFarthestFirstLowerIndexFirstAmongEqualsAndSkipsTheParked) {
  ParkAll();
  P(5).z = 300;
  P(2).z = 300;
  P(9).z = 800;
  P(51).z = 500;
  P(30).z = -999;
  P(31).z = -1000;  // not ordered
  int16_t order[kIncomingParticle];
  ASSERT_EQ(OrderCloud(order), 5);
  EXPECT_EQ(std::vector<int16_t>(order, order + 5), (std::vector<int16_t>{9, 51, 2, 5, 30}));
}

TEST_F(SpriteCloudTest, DrawsEqualDepthsInIndexOrderAndOnlyWhatIsFarAndLowEnough) {
  StandInSprites();
  ParkAll();
  cloud().burst = false;
  // Two at the same place and depth: the higher index ends up on top.
  P(4) = {0, 0, 0, 0, 0, 400, 100, 50, 500, 2};
  P(3) = {0, 0, 0, 0, 0, 400, 100, 50, 500, 1};
  // Too near (z' 100) and too high (sy -10): never drawn.
  P(10) = {0, 0, 0, 0, 0, 100, 10, 150, 500, 1};
  P(11) = {0, 0, 0, 0, 0, 600, 200, -10, 500, 1};
  P(12) = {0, 0, 0, 0, 0, 101, 250, -9, 500, 2};  // drawn, clipped at the top
  P(51) = {0, 0, 0, 0, 0, 500, 250, 100, 0, 3};
  DrawCloud(0);
  EXPECT_EQ(Pixel(100, 50), 22);  // particle 4 over particle 3
  EXPECT_EQ(Pixel(117, 66), 22);
  EXPECT_EQ(Pixel(117, 67), 11);  // the bottom row of particle 3 shows below it
  EXPECT_EQ(CountColour(0, 11), 18);
  EXPECT_EQ(Pixel(250, 0), 22);
  EXPECT_EQ(Pixel(250, 7), 22);
  EXPECT_EQ(Pixel(250, 8), 0);
  EXPECT_EQ(Pixel(250, 100), 33);  // the incoming sprite, while the cloud is whole
  EXPECT_EQ(CountColour(0, 33), 13 * 31);
  // Once the cloud bursts the incoming sprite is gone; particle 3, now nearer, is drawn over 4.
  ClearPage(0);
  cloud().burst = true;
  P(3).z = 300;
  DrawCloud(0);
  EXPECT_EQ(CountColour(0, 33), 0);
  EXPECT_EQ(Pixel(100, 50), 11);
  EXPECT_EQ(Pixel(140, 50), 22);
}

TEST_F(SpriteCloudTest, TremblingWithSpreadTwoMovesByZeroOrOne) {
  for (int i = 1; i <= kCloudParticles; ++i)
    P(i) = {int16_t(i - 25), int16_t(25 - i), int16_t(i), 0, 0, 0, 0, 0, 500, 1};
  cloud().angleX = cloud().angleY = cloud().angleZ = 357;  // turned to 360: sine 0, cosine 256
  for (int i = 0; i <= 360; ++i) cloud().sine[i] = 0, cloud().cosine[i] = 256;
  cloud().spread = 2;
  cloud().burst = true;
  SeedCloudRandom(12345);
  RotateCloud();
  EXPECT_EQ(cloud().angleX, 360);
  bool moved = false;
  for (int i = 1; i <= kCloudParticles; ++i) {
    const int dx = P(i).x - P(i).X, dy = P(i).y - P(i).Y, dz = P(i).z - P(i).Z;
    EXPECT_LE(std::abs(dx), 1) << i;
    EXPECT_LE(std::abs(dy), 1) << i;
    EXPECT_TRUE(dz == 0 || dz == 1) << i;
    EXPECT_TRUE(dx * dy >= 0) << i;  // both away from or both towards the same side
    moved = moved || dx || dy || dz;
  }
  EXPECT_TRUE(moved);
}

TEST_F(SpriteCloudTest, FollowsItsFrameTableAndLeavesPage1BlankOnDisplayInLatchMode) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  SoundInit();
  SoundReset();
  PrepareSoundEffects();
  SeedCloudRandom(2024);
  struct Seen {
    uint16_t start;
    bool white, soundOn, incomingOnScreen;
    int16_t incomingX, spread, nextToBurst;
    int bursting;
  };
  std::vector<Seen> seen;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    const int page = (sceneFrames - 1) % 2;
    Seen s{};
    s.start = machine->vga.startAddress();
    s.white = true;
    for (int i = 0; i < 256 && s.white; ++i)
      s.white = machine->vga.dac(i, 0) == 63 && machine->vga.dac(i, 2) == 63;
    s.soundOn = machine->gus()->voice(10).running();
    s.incomingOnScreen = ShowsSprite(page, P(51).sx, P(51).sy, cloud().sprites[3]);
    s.incomingX = P(51).sx;
    s.spread = cloud().spread;
    s.nextToBurst = cloud().nextToBurst;
    for (int i = 1; i <= kCloudParticles; ++i) s.bursting += P(i).kind == 3;
    seen.push_back(s);
    if (sceneFrames == 60 || sceneFrames == 152 || sceneFrames == 170 || sceneFrames == 200)
      SaveFrame("sprite_cloud_" + std::to_string(sceneFrames) + ".png");
  };
  ASSERT_EQ(kivtest::RunProgram(m(), SpriteCloudScene, 10 * 60 * pc::kTimerHz), -1);
  RemoveKeyboardHook();
  ASSERT_EQ(seen.size(), 202u);
  for (int n = 1; n <= 202; ++n) {
    const Seen& s = seen[size_t(n - 1)];
    EXPECT_EQ(s.start, n % 2 ? 0 : 16000) << n;  // pages 0, 1, 0, 1, ...
    EXPECT_EQ(s.incomingX, n <= 100 ? 1320 : 1320 - 20 * (n - 100)) << n;
    // Clipped away until its sx falls below 320 (frame 151); from frame 155
    // (x = 220) on it passes into the cloud, whose nearer sprites cover it.
    if (n < 155) {
      EXPECT_EQ(s.incomingOnScreen, n >= 151) << n;
    }
    EXPECT_EQ(s.white, n >= 160 && n <= 162) << n;
    EXPECT_EQ(s.soundOn, n >= 163) << n;
    EXPECT_EQ(s.spread, std::clamp(n - 160 + 2, 2, 30)) << n;
    EXPECT_EQ(s.nextToBurst, std::max(1, n - 159)) << n;
    EXPECT_EQ(s.bursting, std::max(0, n - 160)) << n;
  }
  EXPECT_EQ(seen.back().nextToBurst - 1, 42);  // particle 42 bursts on the last frame
  EXPECT_EQ(machine->vga.startAddress(), 16000);
  EXPECT_TRUE(PageBlank(1));
  EXPECT_EQ(machine->vga.gc(5), 0x41);  // latch copying
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(machine->vga.dac(i, c), PicturePalette[3 * i + c]) << i;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(cloud().sprites[k].data, nullptr) << k;
}

TEST_F(SpriteCloudTest, PreparationGrabsTheThreeSpritesAndDrawsTheCloudFromSeededPositions) {
  SeedCloudRandom(99);
  PrepareSpriteCloud();
  const int sizes[4][2] = {{0, 0}, {18, 18}, {50, 17}, {13, 31}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(cloud().sprites[k].width, sizes[k][0]) << k;
    EXPECT_EQ(cloud().sprites[k].height, sizes[k][1]) << k;
  }
  for (int i = 1; i <= kCloudParticles; ++i) {
    for (int16_t v : {P(i).X, P(i).Y, P(i).Z}) {
      EXPECT_GE(v, -70) << i;
      EXPECT_LE(v, 69) << i;
    }
    EXPECT_TRUE(P(i).kind == 1 || P(i).kind == 2) << i;
    EXPECT_EQ(P(i).depthOffset, 500) << i;
  }
  EXPECT_EQ(P(51).sx, 1320);
  EXPECT_EQ(P(51).sy, 100);
  EXPECT_EQ(P(51).z, 500);
  EXPECT_EQ(P(51).kind, 3);
  EXPECT_EQ(cloud().sine[87], 256);
  EXPECT_EQ(cloud().cosine[180], -256);
  EXPECT_EQ(cloud().angleX, 2);
  EXPECT_TRUE(PageBlank(0));
  EXPECT_EQ(machine->vga.startAddress(), 16000);
  // The same seed gives the same cloud.
  const CloudParticle first = P(1), last = P(50);
  SeedCloudRandom(99);
  PrepareSpriteCloud();
  EXPECT_EQ(P(1).X, first.X);
  EXPECT_EQ(P(50).Z, last.Z);
  EXPECT_EQ(P(50).kind, last.kind);
}

}  // namespace

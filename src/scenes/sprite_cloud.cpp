// A ball of 50 small sprites turns in 3D, drawn back to front with
// perspective. After 100 frames one more sprite comes in from far right; when
// it reaches the cloud the screen flashes white, the explosion sounds and the
// cloud bursts: the sprites tremble harder and harder and, one per frame, turn
// into the burst sprite and rush at the viewer. Double-buffered on pages 0
// and 1; page 2 stays blank and clears the draw page every frame.
#include "scenes/sprite_cloud.h"

#include <cmath>
#include <numbers>

#include "archive/archive.h"
#include "engine3d/engine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/palette.h"

namespace {

constexpr uint8_t kBlankPage = 2;
constexpr int16_t kStartOffset = 500;
// At 20 columns a frame the incoming sprite stands at 1320 - 60 * 20 = 120 when the flash step
// comes, so start, speed and kFlashStep belong together.
constexpr int16_t kIncomingStartX = 1320;
constexpr int16_t kIncomingY = 100;
constexpr int16_t kIncomingSpeed = 20;
constexpr int16_t kTurnFrames = 100;
constexpr int16_t kFlashStep = 60, kRestoreStep = 63;
constexpr int16_t kMaxSpread = 30;
constexpr int16_t kRushSpeed = 50;
constexpr int16_t kNearest = 100;       // drawn only while z' is beyond this
constexpr int16_t kTopmost = -10;       // drawn only while sy is below this
constexpr int16_t kNeverDrawn = -1000;  // z' at or below this is not even ordered
constexpr int16_t kLastCount = 200;

struct Grab {
  int16_t x, y, width, height;
};
// Indexed directly by a particle's kind, so entry 0 is a filler that is never grabbed.
constexpr Grab kSpriteGrabs[4] = {{0, 0, 0, 0}, {2, 2, 18, 18}, {36, 3, 50, 17}, {5, 23, 13, 31}};

// Costs on the CPU: the twelve multiplications of a rotation; the two
// divisions of a projection; one comparison of the selection pass.
constexpr uint32_t kRotateCost = 100;
constexpr uint32_t kTrembleCost = 60;
constexpr uint32_t kProjectCost = 60;
constexpr uint32_t kSelectCost = 6;

SpriteCloudState cloud;
RandomGenerator generator;
bool seeded = false;

pc::ModuleState reset([] {
  for (PlanarBlock& b : cloud.sprites) FreeBlock(b);
  cloud = {};
  generator = {};
  seeded = false;
});

CloudParticle& P(int i) { return cloud.particles[i]; }

// Keeps the angle within the 361-entry tables. From the starting angle 2 it runs 5, 8 and on to
// 359, then 362 wraps to 2: a full turn in 120 frames.
int16_t Turn(int16_t angle) {
  angle = int16_t(angle + 3);
  if (angle > 360) angle = int16_t(angle - 360);
  return angle;
}

int16_t RandomCoordinate() { return int16_t(int16_t(CloudRandom(140)) - 70); }

}  // namespace

SpriteCloudState& SpriteCloud() { return cloud; }

void SeedCloudRandom(uint32_t seed) {
  generator.Seed(seed);
  seeded = true;
}

uint16_t CloudRandom(uint16_t n) {
  // The seed is the time of day in hundredths of a second, read once. After SeedCloudRandom the
  // clock is not consulted, which makes a run repeatable.
  if (!seeded) {
    uint8_t h, m, s, hs;
    DosGetTime(h, m, s, hs);
    SeedCloudRandom(((uint32_t(h) * 60 + m) * 60 + s) * 100 + hs);
  }
  return generator.Next(n);
}

void PrepareSpriteCloud() {
  ShowPage(1);
  SetDrawPage(0);
  LoadPicture(kArchiveName, PictureTarget::kPlanar, member::kCloudSprites, member::kMemorialPicture);
  for (int i = 1; i <= kCloudParticles; ++i) {
    CloudParticle& p = P(i);
    p.X = RandomCoordinate();
    p.Y = RandomCoordinate();
    p.Z = RandomCoordinate();
    p.kind = uint8_t(CloudRandom(2) + 1);
    p.depthOffset = kStartOffset;
  }
  for (int i = 0; i <= 360; ++i) {
    double a = i * std::numbers::pi / 180.0;
    cloud.sine[i] = int16_t(std::lround(256.0 * std::sin(a)));
    cloud.cosine[i] = int16_t(std::lround(256.0 * std::cos(a)));
  }
  cloud.angleX = cloud.angleY = cloud.angleZ = 2;
  for (int k = 1; k <= 3; ++k) {
    const Grab& g = kSpriteGrabs[k];
    FreeBlock(cloud.sprites[k]);
    GrabBlock(0, g.x, g.y, g.width, g.height, cloud.sprites[k]);
  }
  cloud.burstStep = 0;
  cloud.burst = false;
  cloud.spread = 2;
  CloudParticle& incoming = P(kIncomingParticle);
  incoming.sx = kIncomingStartX;
  incoming.sy = kIncomingY;
  incoming.z = kStartOffset;
  incoming.kind = 3;
  cloud.nextToBurst = 1;
  cloud.frameCount = 0;
  ClearPage(0);
}

// Each frame turns the model positions X, Y, Z afresh, so neither rounding nor the tremble adds up
// over the frames.
void RotateCloud() {
  cloud.angleX = Turn(cloud.angleX);
  cloud.angleY = Turn(cloud.angleY);
  cloud.angleZ = Turn(cloud.angleZ);
  const int16_t sA = cloud.sine[cloud.angleX], sB = cloud.sine[cloud.angleY], sC = cloud.sine[cloud.angleZ];
  const int16_t cA = cloud.cosine[cloud.angleX], cB = cloud.cosine[cloud.angleY],
                cC = cloud.cosine[cloud.angleZ];
  for (int i = 1; i <= kCloudParticles; ++i) {
    CloudParticle& p = P(i);
    RotatedPoint r = RotatePoint(p.X, p.Y, p.Z, sA, sB, sC, cA, cB, cC);
    p.x = r.x;
    p.y = r.y;
    p.z = r.z;
    if (cloud.burst) {
      // One draw picks the direction for both x and y, so a sprite jumps up and left or down and
      // right, by 0 to spread - 1 on each axis, while z is only ever pushed away.
      if (CloudRandom(2) == 0) {
        p.x = int16_t(p.x - int16_t(CloudRandom(uint16_t(cloud.spread))));
        p.y = int16_t(p.y - int16_t(CloudRandom(uint16_t(cloud.spread))));
      } else {
        p.x = int16_t(p.x + int16_t(CloudRandom(uint16_t(cloud.spread))));
        p.y = int16_t(p.y + int16_t(CloudRandom(uint16_t(cloud.spread))));
      }
      p.z = int16_t(p.z + int16_t(CloudRandom(uint16_t(cloud.spread))));
    }
  }
  Spend((kRotateCost + (cloud.burst ? kTrembleCost : 0)) * kCloudParticles);
}

// Adds the depth offset to z in place, so it must run exactly once after each RotateCloud. With x
// = 50 and z = 500, sx becomes 12800 / 500 + 160 = 185.
void ProjectCloud() {
  for (int i = 1; i <= kCloudParticles; ++i) {
    CloudParticle& p = P(i);
    p.z = int16_t(p.z + p.depthOffset);
    if (p.z == 0) p.z = 1;
    // The products keep their low 16 bits; the quotient of -32768 / -1 wraps.
    p.sx = int16_t(int32_t(int16_t(p.x * 256)) / p.z + 160);
    p.sy = int16_t(int32_t(int16_t(p.y * 256)) / p.z + 100);
  }
  Spend(kProjectCost * kCloudParticles);
}

// Each pass selects the farthest particle not yet taken. Index 0 is no particle, so best = 0 means
// that none is left beyond -1000 and the ordering ends early.
int OrderCloud(int16_t (&order)[kIncomingParticle]) {
  bool taken[kIncomingParticle + 1] = {};
  int count = 0;
  for (; count < kIncomingParticle; ++count) {
    int16_t best = 0, farthest = kNeverDrawn;
    for (int16_t i = 1; i <= kIncomingParticle; ++i)
      if (!taken[i] && P(i).z > farthest) {
        farthest = P(i).z;
        best = i;
      }
    if (!best) break;
    taken[best] = true;
    order[count] = best;
  }
  Spend(kSelectCost * kIncomingParticle * uint32_t(count + 1));
  return count;
}

void DrawCloud(uint8_t page) {
  int16_t order[kIncomingParticle];
  const int count = OrderCloud(order);
  for (int n = 0; n < count; ++n) {
    const int16_t i = order[n];
    const CloudParticle& p = P(i);
    // Sprites too near or behind the viewer still hold a place in the order and are dropped only
    // here.
    if (p.sy <= kTopmost || p.z <= kNearest) continue;
    if (i == kIncomingParticle && cloud.burst) continue;
    DrawSprite(page, p.sx, p.sy, cloud.sprites[p.kind < 4 ? p.kind : 0]);
  }
}

void SpriteCloudFrame(uint8_t page) {
  cloud.frameCount = int16_t(cloud.frameCount + 1);
  if (cloud.frameCount > kTurnFrames) {
    cloud.burstStep = int16_t(cloud.burstStep + 1);
    CloudParticle& incoming = P(kIncomingParticle);
    incoming.sx = int16_t(incoming.sx - kIncomingSpeed);
    if (cloud.burstStep == kFlashStep) {
      cloud.burst = true;
      FlashWhite();
    }
    if (cloud.burstStep == kRestoreStep) {
      RestorePalette();
      PlayEffect(10, 0, 16000, 7, EffectLoop::kOnce);  // atom1.snd once, centre
    }
    if (cloud.burstStep > kFlashStep) {
      if (cloud.spread < kMaxSpread) cloud.spread = int16_t(cloud.spread + 1);
      if (cloud.nextToBurst < kIncomingParticle) P(cloud.nextToBurst).kind = 3;
      cloud.nextToBurst = int16_t(cloud.nextToBurst + 1);
      for (int i = 1; i <= kCloudParticles; ++i)
        if (P(i).kind == 3) P(i).depthOffset = int16_t(P(i).depthOffset - kRushSpeed);
    }
  }
  RotateCloud();
  ProjectCloud();
  CopyPage(kBlankPage, page);
  NormalWriteMode();
  DrawCloud(page);
  LatchWriteMode();
  ShowPage(page);
  WaitRetrace();
  pc::TraceFrame();
}

void FreeSpriteCloud() {
  // Page 1 was shown last, so this blanks the visible picture before the scene ends.
  CopyPage(kBlankPage, 1);
  for (PlanarBlock& b : cloud.sprites) FreeBlock(b);
}

void SpriteCloudScene() {
  PrepareSpriteCloud();
  int16_t counter = 0;
  // Frames go in pairs, one per page, and the counter is tested after each pair: it stops at 202,
  // when 42 particles have burst.
  for (;;) {
    SpriteCloudFrame(0);
    counter = int16_t(counter + 1);
    SpriteCloudFrame(1);
    counter = int16_t(counter + 1);
    if (counter > kLastCount) break;
  }
  FreeSpriteCloud();
}

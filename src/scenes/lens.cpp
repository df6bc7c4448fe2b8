// The lens: a small logo cut from the corner of a full-screen picture is built
// up in red and blinks; then a lens of 8240 table-driven points glides over
// the picture, bouncing off the edges, and leaves on the music's cue; the logo
// is built once more and the scene waits for the next cue.
#include "scenes/lens.h"

#include <array>
#include <cstring>

#include "archive/archive.h"
#include "archive/resources.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"

namespace lens {
namespace {

constexpr int16_t kStart = -60;
constexpr int16_t kStep = 2;
// The lens leaves at (7, 0); the scene ends at (9, 0). A module that never
// gets there is given up on after this much BIOS time.
constexpr uint32_t kCueTimeoutSeconds = 90;
// CPU work of one lens point: two table look-ups, two additions, the range
// checks and the picture read.
constexpr uint32_t kPointCost = 26;
constexpr uint32_t kCopyPixelCost = 4;

Lens scene;
// One frame of points: where each reads the picture (0 and a zero mask when
// off it) and lands on the screen, worked out for all points at once without
// branches (which points fall inside follows no pattern)...
std::array<uint16_t, kPoints> pictureAt, screenAt;
std::array<uint8_t, kPoints> seenMask, shown;
// ... then the screen stores, made in one go.
std::array<uint16_t, kPoints> storeOffsets;
std::array<uint8_t, kPoints> storeColours;

pc::ModuleState reset([] { scene = Lens{}; });

void ReadTable(ArchiveOffset offset, void* into, uint16_t count) {
  ReadMember(kArchiveName, offset, into, count, MemberReads::kWhole);
}

void ReadLensTables() {
  scene.destination.assign(2 * kPoints, 0);
  scene.pointBytes.assign(kPoints, 0);
  scene.source.assign(2 * kPoints, 0);
  ReadTable(member::kLensPairs, scene.destination.data(), 2 * kPoints);
  ReadTable(member::kLensBytes, scene.pointBytes.data(), kPoints);
  std::vector<uint8_t> words(4 * kPoints);
  ReadTable(member::kLensWords, words.data(), uint16_t(words.size()));
  for (int i = 0; i < 2 * kPoints; ++i)
    scene.source[size_t(i)] = int16_t(uint16_t(words[size_t(2 * i)] | words[size_t(2 * i + 1)] << 8));
}

void PutScreen(int x, int y, uint8_t colour) { Poke8(kVideoSegment, uint16_t(y * 320 + x), colour); }

void DrawLogoAt(int16_t x0, int16_t y0) {
  for (int i = 0; i < scene.logoCount; ++i)
    PutScreen(x0 + scene.logo[size_t(i)].dx, y0 + scene.logo[size_t(i)].dy, kLogoColour);
}

}  // namespace

Lens& State() { return scene; }

bool MoveLens(bool leaving) {
  scene.lensX = int16_t(scene.rightwards ? scene.lensX + kStep : scene.lensX - kStep);
  scene.lensY = int16_t(scene.downwards ? scene.lensY + kStep : scene.lensY - kStep);
  if (!leaving) {
    if (scene.lensX > 321) scene.rightwards = false;
    if (scene.lensX < 0) scene.rightwards = true;
    if (scene.lensY > 200) scene.downwards = false;
    if (scene.lensY < 0) scene.downwards = true;
  }
  return scene.lensX >= -80 && scene.lensX <= 380 && scene.lensY >= -80 && scene.lensY <= 280;
}

}  // namespace lens

using namespace lens;

void PrepareLens() {
  scene.pictureCopy.assign(kCopyBytes, 0);
  LoadPicture(kArchiveName, PictureTarget::kBuffered, member::kLensPicture, member::kWaveTexture);
  ShowBuffer(BufferStep::kShow);

  // A corner with more pixels than the logo holds keeps the first 80; the
  // corner is cleared all the same.
  scene.logoCount = 0;
  for (int x = 1; x <= 30; ++x)
    for (int y = 1; y <= 30; ++y) {
      uint8_t c = Peek8(kVideoSegment, uint16_t(y * 320 + x));
      if (c == 0) continue;
      if (scene.logoCount < kLogoMax)
        scene.logo[size_t(scene.logoCount++)] = {c, int8_t(x - 12), int8_t(y - 7)};
      PutScreen(x, y, 0);
    }

  for (int x = 1; x <= 319; ++x) {
    for (int y = 1; y <= 199; ++y)
      scene.pictureCopy[size_t((x - 1) * 200 + (y - 1))] = Peek8(kVideoSegment, uint16_t(y * 320 + x));
    Spend(kCopyPixelCost * 199);
  }

  SetDacColor(kLogoColour, 63, 0, 0);
  BuildLogo(265, 130);
  for (int blink = 0; blink < 3; ++blink) {
    SetDacColor(kLogoColour, 63, 0, 0);
    DrawLogoAt(265, 130);
    WaitFrames(10);
    ShowBuffer(BufferStep::kShow);
    WaitFrames(10);
  }
  scene.lensX = scene.lensY = kStart;
  scene.rightwards = scene.downwards = true;
  ReadLensTables();
  ShowBuffer(BufferStep::kShow);
  ShowBuffer(BufferStep::kRelease);
}

void BuildLogo(int16_t x0, int16_t y0) {
  for (int c = kLogoColour; c <= 254; ++c) {
    for (int i = 0; i < scene.logoCount; ++i) {
      const LogoPixel& p = scene.logo[size_t(i)];
      if (p.colour == c) PutScreen(x0 + p.dx, y0 + p.dy, kLogoColour);
    }
    Spend(uint32_t(6 * scene.logoCount));
    WaitFrames(1);
  }
}

void DrawLens() {
  const int8_t* dest = scene.destination.data();
  const int16_t* src = scene.source.data();
  const uint8_t* picture = scene.pictureCopy.data();
  const uint16_t lx = uint16_t(scene.lensX), ly = uint16_t(scene.lensY);
  for (int i = 0; i < kPoints; ++i) {
    uint16_t x = uint16_t(src[2 * i] + lx), y = uint16_t(src[2 * i + 1] + ly);
    bool seen = (uint16_t(x - 2) <= 317) & (uint16_t(y - 2) <= 197);
    pictureAt[i] = seen ? uint16_t((x - 1) * 200 + (y - 1)) : 0;
    seenMask[i] = seen ? 0xFF : 0;
    uint16_t u = uint16_t(dest[2 * i] + lx), v = uint16_t(dest[2 * i + 1] + ly);
    screenAt[i] = uint16_t(v * 320 + u);
    shown[i] = (u <= 319) & (v <= 199);
  }
  uint32_t stores = 0;
  for (int i = 0; i < kPoints; ++i) {
    storeOffsets[stores] = screenAt[i];
    storeColours[stores] = picture[pictureAt[i]] & seenMask[i];
    stores += shown[i];
  }
  // Only these loops read the picture and the tables, so the stores can follow them.
  PokeScatter8(kVideoSegment, storeOffsets.data(), storeColours.data(), stores);
  Spend(kPointCost * kPoints);
}

void FinishLens() {
  SetDacColor(kLogoColour, 63, 0, 0);
  BuildLogo(210, 28);
  scene.pictureCopy = {};
  scene.destination = {};
  scene.pointBytes = {};
  scene.source = {};
  MusicCue(9, 0, kCueTimeoutSeconds).Wait();
}

void LensScene() {
  PrepareLens();
  MusicCue leave(7, 0, kCueTimeoutSeconds);
  bool inside = true;
  while (inside) {
    inside = MoveLens(leave.Reached());
    DrawLens();
    pc::TraceFrame();
  }
  FinishLens();
}

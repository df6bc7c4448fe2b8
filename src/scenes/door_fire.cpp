// The doors: a picture of two door leaves fades in; on the music's cue the
// door sound plays and the leaves slide apart one pixel per step onto a fire
// that burns in the opening until the next cue.
#include "scenes/door_fire.h"

#include "archive/archive.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"

namespace doorfire {
namespace {

constexpr uint8_t kDoorVoice = 10;
constexpr uint8_t kDoorSlot = 1;  // "tuer.snd"
constexpr uint16_t kEffectRate = 16000;
constexpr uint8_t kCentrePan = 7;
constexpr int kWarmUpSteps = 20;
constexpr uint32_t kPixelCopyCost = 3;
constexpr uint32_t kRowCopyCost = 10;
// The music cues: the doors open at (3, 30) of a pattern at order 23 or later,
// the fire ends at (27, 0). A module that never gets there is given up on.
constexpr uint32_t kCueTimeoutSeconds = 90;

FireField field;
std::vector<uint8_t> pictureCopy;
int16_t doorStep = 0;

pc::ModuleState reset([] {
  field.Release();
  pictureCopy = {};
  doorStep = 0;
});

void FireFrame() {
  FireStep(field, 108, 59, 104, 100);
  SeedDoorFire();
}

}  // namespace

FireField& Field() { return field; }
std::vector<uint8_t>& PictureCopy() { return pictureCopy; }
int16_t& DoorStep() { return doorStep; }

}  // namespace doorfire

using namespace doorfire;

void PrepareDoorFire() {
  pictureCopy.assign(kCopyBytes, 0);
  field.Reserve(kRows);
  ScreenOff();
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kDoorsPicture, member::kGlyphSheet);
  FadeOut(0);
  ScreenOn();
  FadeIn(1);
  for (int i = 0; i < kCopyBytes; ++i) pictureCopy[size_t(i)] = Peek8(kVideoSegment, uint16_t(i));
  Spend(kPixelCopyCost * kCopyBytes);
  BuildDoorFirePalette();
}

void BuildDoorFirePalette() {
  GetPalette(FirePalette, 0, 255);
  for (int i = 0; i <= 100; ++i) {
    // 80..100 go past 63; the DAC keeps the low six bits.
    FireRampColour(i, &FirePalette[size_t(3 * i)]);
    Spend(20);
  }
  SetPalette(FirePalette, 0, 255);
}

void SeedDoorFire() {
  fire::Randomize();
  uint8_t* row = field.target + kSeedRow * FireField::kWidth;
  for (int x = 0; x < FireField::kWidth; ++x) row[x] = uint8_t(100 + fire::Random(50));
  for (int n = 0; n < 40; ++n) row[fire::Random(319)] = 0;
  uint16_t a = uint16_t(fire::Random(100) + 60);
  for (int x = a; x <= a + 20; ++x) row[x] = 0;
  a = uint16_t(fire::Random(150) + 60);
  for (int x = a; x <= a + 20; ++x) row[x] = 150;
}

void DoorBlit(int16_t sx, int16_t sy, int16_t width, int16_t height, int16_t dx, int16_t dy) {
  for (int r = 0; r < height; ++r) {
    const uint8_t* from = pictureCopy.data() + (sy + r) * 320 + sx;
    uint16_t to = uint16_t((dy + r) * 320 + dx);
    for (int c = 0; c < width; ++c) Poke8(kVideoSegment, uint16_t(to + c), from[c]);
    Spend(kRowCopyCost + kPixelCopyCost * uint32_t(width > 0 ? width : 0));
  }
}

void FireToScreen(int16_t x0, int16_t y0, int16_t width, int16_t height) {
  for (int y = y0; y < y0 + height; ++y) {
    const uint8_t* from = field.target + y * FireField::kWidth + x0;
    uint16_t to = uint16_t(y * 320 + x0);
    for (int c = 0; c < width; ++c) Poke8(kVideoSegment, uint16_t(to + c), from[c]);
    Spend(kRowCopyCost + kPixelCopyCost * uint32_t(width > 0 ? width : 0));
  }
  field.Exchange();
}

void FreeDoorFire() {
  pictureCopy = {};
  field.Release();
}

void DoorFireScene() {
  PrepareDoorFire();
  MusicCue(3, 30, kCueTimeoutSeconds).Wait();
  PlayEffect(kDoorVoice, kDoorSlot, kEffectRate, kCentrePan, EffectLoop::kOnce);
  for (int n = 0; n < kWarmUpSteps; ++n) {
    FireFrame();
    field.Exchange();
  }
  for (doorStep = 1; doorStep <= kLastStep; ++doorStep) {
    WaitFrames(2);
    FireFrame();
    DoorBlit(int16_t(118 + doorStep), 69, int16_t(42 - doorStep), 59, 118, 69);
    DoorBlit(160, 69, int16_t(42 - doorStep), 59, int16_t(160 + doorStep), 69);
    FireToScreen(int16_t(160 - doorStep), 69, int16_t(2 * doorStep), 59);
    pc::TraceFrame();
    if (doorStep == kLastStep) StopEffect(kDoorVoice);
  }
  doorStep = kLastStep;
  MusicCue fireEnd(27, 0, kCueTimeoutSeconds);
  do {
    WaitFrames(2);
    FireFrame();
    FireToScreen(118, 69, 84, 59);
    pc::TraceFrame();
  } while (!fireEnd.Reached());
  FreeDoorFire();
}

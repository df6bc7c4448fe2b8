// The fire: a 320x100 heat field seeded with hot points and cold gaps along
// its bottom row, rising and cooling through the filter; rows 50..99 are
// shown on screen rows 60..109 of the four-times doubled mode 13h display
// while "burning.mod" plays. Music and palette fade out over the last 64 frames.
#include "scenes/fire.h"

#include <cstring>

#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/palette.h"

namespace firescene {
namespace {

constexpr int16_t kScreenRowOffset = 10;  // screen row = field row + 10
constexpr int16_t kHotPoints = 300;
constexpr int16_t kGapWidth = 11;
constexpr uint32_t kCopyGroupCost = 3;  // one 32-bit move of the row copy
constexpr uint32_t kFadeEntryCost = 12;

FireField field;
int16_t fireFrame = 0;

pc::ModuleState reset([] {
  field.Release();
  fireFrame = 0;
});

// A gap of cold cells; the last one (up to column 339) is cut at the row's end.
void Gap(uint8_t* row, uint16_t a) {
  for (int x = a; x < a + kGapWidth && x < FireField::kWidth; ++x) row[x] = 0;
}

}  // namespace

FireField& Field() { return field; }
int16_t& FireFrame() { return fireFrame; }

}  // namespace firescene

using namespace firescene;

void PrepareFire() {
  field.Reserve(kRows);
  for (int i = 0; i < 256; ++i) {
    uint8_t* c = &FirePalette[size_t(3 * i)];
    if (i <= 79)
      FireRampColour(i, c);
    else
      c[0] = c[1] = c[2] = 63;
    Spend(20);
  }
  SetPalette(FirePalette, 0, 255);
}

void SeedFire() {
  fire::Randomize();
  uint8_t* row = field.source + kSeedRow * FireField::kWidth;
  for (int n = 0; n < kHotPoints; ++n) row[fire::Random(318) + 1] = 255;
  Gap(row, fire::Random(70));
  Gap(row, uint16_t(fire::Random(70) + 70));
  Gap(row, uint16_t(fire::Random(70) + 140));
  Gap(row, uint16_t(fire::Random(70) + 210));
  Gap(row, fire::Random(90));
  Gap(row, uint16_t(fire::Random(90) + 70));
  Gap(row, uint16_t(fire::Random(90) + 140));
  Gap(row, uint16_t(fire::Random(120) + 210));
  Spend(8 * kGapWidth * 3);
}

void ShowFire(int16_t x0, int16_t y0, int16_t width, int16_t height) {
  const int groups = width / 4;
  for (int y = y0; y < y0 + height; ++y) {
    const uint8_t* from = field.target + y * FireField::kWidth + x0;
    uint16_t to = uint16_t((y + kScreenRowOffset) * 320 + x0);
    for (int g = 0; g < groups; ++g) {
      uint32_t v;
      std::memcpy(&v, from + 4 * g, 4);
      Poke32(kVideoSegment, uint16_t(to + 4 * g), v);
    }
    Spend(kCopyGroupCost * uint32_t(groups) + 8);
  }
  field.Exchange();
}

void FreeFire() { field.Release(); }

void FireScene() {
  PrepareFire();
  fireFrame = 0;
  MusicStop();
  MusicStart("burning.mod");
  while (fireFrame <= kLastFrame) {
    SeedFire();
    FireStep(field, 1, 50, 318, 49);
    if (FastMachine) WaitRetrace();
    ShowFire(0, 50, 319, 50);
    pc::TraceFrame();
    fireFrame = int16_t(fireFrame + 1);
    if (fireFrame > kFadeFrom) {
      SetMusicVolume(uint8_t(kLastFrame - fireFrame));
      for (int c = 0; c < 256; ++c) {
        GetDacColor(uint8_t(c));
        SetDacColor(uint8_t(c), DacRed > 0 ? uint8_t(DacRed - 1) : 0,
                    DacGreen > 0 ? uint8_t(DacGreen - 1) : 0, DacBlue > 0 ? uint8_t(DacBlue - 1) : 0);
        Spend(kFadeEntryCost);
      }
    }
    if (fireFrame == kPauseFrame) MusicPause();
  }
  MusicPause();
  MusicStop();
  FreeFire();
}

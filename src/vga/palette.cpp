/*
 * Reads and writes the VGA palette and fades it in software. FadeOut saves the current colours in
 * FadeTarget and counts them down; FadeIn counts up to that copy, so it needs an earlier FadeOut.
 * FlashWhite and RestorePalette pair up in the same way through WorkPalette. Colour reads pass
 * through the shared DacRed, DacGreen and DacBlue.
 */
#include "vga/palette.h"

#include "platform/pc.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "vga/display.h"
#include "vga/keyboard.h"

uint8_t DacRed, DacGreen, DacBlue;

namespace {

using vgareg::port::kDacData;
using vgareg::port::kDacReadIndex;
using vgareg::port::kDacWriteIndex;
// Components run from 0 to 63, so 63 steps reach the goal from any start.
constexpr int kFadeSteps = 65;

// The DAC as it was when the last FadeOut began; FadeIn climbs back to it.
Palette FadeTarget{};

pc::ModuleState reset([] {
  FadeTarget.fill(0);
  DacRed = DacGreen = DacBlue = 0;
});

}  // namespace

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Out8(kDacWriteIndex, index);
  // The DAC takes three bytes in a row, and an interrupt that used it in between would break the
  // sequence.
  Cli();
  Out8(kDacData, red);
  Out8(kDacData, green);
  Out8(kDacData, blue);
  Sti();
}

void GetDacColor(uint8_t index) {
  Out8(kDacReadIndex, index);
  Cli();
  DacRed = In8(kDacData);
  DacGreen = In8(kDacData);
  DacBlue = In8(kDacData);
  Sti();
}

void SetPalette(const Palette& palette, uint8_t first, uint8_t last) {
  // last is included, and an 8-bit counter would wrap at 255 and never end.
  for (int i = first; i <= last; ++i) {
    SetDacColor(uint8_t(i), palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    Spend(6);
  }
}

void GetPalette(Palette& palette, uint8_t first, uint8_t last) {
  for (int i = first; i <= last; ++i) {
    GetDacColor(uint8_t(i));
    palette[3 * i] = DacRed;
    palette[3 * i + 1] = DacGreen;
    palette[3 * i + 2] = DacBlue;
    Spend(6);
  }
}

void FadeOut(uint8_t delay) {
  pc::Trace({pc::TraceKind::kFadeOutStart});
  GetPalette(FadeTarget, 0, 255);
  for (int step = 0; step < kFadeSteps; ++step) {
    WaitFrames(delay);
    for (int j = 0; j < 256; ++j) {
      GetDacColor(uint8_t(j));
      // Components drop by one per step, so dark ones reach black first.
      if (DacRed > 0) --DacRed;
      if (DacGreen > 0) --DacGreen;
      if (DacBlue > 0) --DacBlue;
      SetDacColor(uint8_t(j), DacRed, DacGreen, DacBlue);
      Spend(12);
    }
  }
  pc::Trace({pc::TraceKind::kFadeOutEnd});
}

void FadeIn(uint8_t delay) {
  pc::Trace({pc::TraceKind::kFadeInStart});
  for (int step = 0; step < kFadeSteps; ++step) {
    WaitFrames(delay);
    for (int j = 0; j < 256; ++j) {
      GetDacColor(uint8_t(j));
      // Climbs from what the DAC holds: from black, a target of 40 is reached after 40 steps and
      // then held.
      if (DacRed < FadeTarget[3 * j]) ++DacRed;
      if (DacGreen < FadeTarget[3 * j + 1]) ++DacGreen;
      if (DacBlue < FadeTarget[3 * j + 2]) ++DacBlue;
      SetDacColor(uint8_t(j), DacRed, DacGreen, DacBlue);
      Spend(12);
    }
  }
  pc::Trace({pc::TraceKind::kFadeInEnd});
}

void FlashWhite() {
  // WorkPalette must stay untouched until RestorePalette writes it back.
  GetPalette(WorkPalette, 0, 255);
  WaitRetrace();
  for (int i = 0; i < 256; ++i) {
    SetDacColor(uint8_t(i), 63, 63, 63);
    Spend(4);
  }
}

void RestorePalette() {
  WaitRetrace();
  SetPalette(WorkPalette, 0, 255);
}

void SumToGrey(uint16_t first, uint16_t count) { BiosSumToGrey(first, count); }

// The intro: the title picture slides down into a 400-row view, the three
// title lines are spelt in 24x24 letters on the music's beats, then black.
#include <cstdint>

#include "archive/archive.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/text.h"

namespace {

int16_t IntroScroll;

pc::ModuleState reset([] { IntroScroll = 0; });

// A module that failed to load never reaches its positions; give up after
// this much BIOS time rather than wait for ever.
constexpr uint32_t kMusicWaitSeconds = 60;

void WaitForMusic(uint8_t order, uint8_t row) { MusicCue(order, row, kMusicWaitSeconds).Wait(); }

void Frame() { pc::TraceFrame(); }

}  // namespace

void IntroTitles() {
  ShowPage(1);
  SetDrawPage(3);
  LoadPicture(kArchiveName, PictureTarget::kPlanar, member::kGlyphSheet, member::kLensPicture);
  SetDrawPage(0);
  LoadPicture(kArchiveName, PictureTarget::kPlanar, member::kTitlePicture, member::kEndSheet5);
  DoubleScanOff();

  WaitForMusic(2, 0);
  IntroScroll = 100;
  for (;;) {
    WaitFrames(1);
    SetStartAddress(0, IntroScroll);
    Frame();
    if (IntroScroll == 0) break;
    IntroScroll = int16_t(IntroScroll - 1);
  }

  LatchWriteMode();
  SetDrawPage(0);
  WaitForMusic(2, 30);
  DrawBigText(80, 115, "PRESENT", 5);
  Frame();  // a whole line counts as one drawn frame
  WaitForMusic(3, 0);
  DrawBigText(90, 155, "A DEMO", 5);
  Frame();
  WaitForMusic(3, 30);
  DrawBigText(90, 195, "CALLED", 5);
  Frame();
  WaitForMusic(4, 0);
  FadeOut(1);

  DoubleScanOn();
  ClearAllPages();
  NormalWriteMode();
}

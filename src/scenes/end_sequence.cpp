// The end sequence: figures cut out of five sprite sheets walk on, a roller
// moves in, a shot is fired and hits; then the screen stretches, a big figure
// walks off on two flipped pages, the palette goes grey and the image scrolls
// away.
#include "scenes/end_sequence.h"

#include <algorithm>

#include "archive/archive.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"

// Plays the closing scene from sprites cut out of five sheets. PrepareEndSequence fills the shared
// sprite sets and saves the palette, and the step functions then draw straight to the pages. On
// page 0 a step erases its own box before each move and leaves its last picture standing, so later
// steps build on what earlier ones left. The second half changes video mode, flips pages 1 and 2,
// and ends by moving the display start. The sprites must stay allocated until FreeEndSequence.
Palette EndPalette;

namespace {

constexpr int16_t kSheetPage = 1;

EndSprites sprites;

pc::ModuleState reset([] {
  sprites = {};
  EndPalette = {};
});

struct Grab {
  int16_t x, y, width, height;
};

// Where each sprite lies on its sheet (page 1), in the order of grabbing.
constexpr Grab kBullet = {80, 161, 7, 4};
constexpr Grab kShooter[8] = {{95, 5, 61, 47},   {152, 4, 61, 47},  {210, 2, 61, 47},   {97, 69, 61, 47},
                              {155, 70, 61, 47}, {214, 68, 61, 47}, {100, 141, 61, 47}, {164, 141, 61, 47}};
// Entry 0 is the body; entries 1 to 6 are the rolling frames that RollIn draws 45 rows below it.
constexpr Grab kRoller[7] = {{216, 103, 55, 45}, {39, 67, 20, 15},  {60, 67, 20, 15}, {81, 67, 22, 15},
                             {104, 67, 20, 15},  {125, 67, 17, 15}, {143, 67, 22, 15}};
constexpr Grab kLegs[6] = {{0, 0, 40, 20},   {40, 0, 40, 20},  {80, 0, 40, 20},
                           {120, 0, 40, 20}, {160, 0, 40, 20}, {200, 0, 40, 20}};
// Figures 1 to 4 are 31 rows high and 5 to 7 are 32. Legs go on at y + 30, so they overlap the
// body by one or two rows and leave no gap.
constexpr Grab kFigures[7] = {{0, 0, 46, 31},    {48, 0, 46, 31},  {97, 0, 48, 31}, {149, 0, 46, 31},
                              {129, 43, 46, 32}, {27, 43, 48, 32}, {77, 43, 48, 32}};
constexpr Grab kWideLegs[2] = {{218, 0, 65, 19}, {218, 20, 65, 19}};
constexpr Grab kBigFigures[2] = {{8, 84, 112, 85}, {132, 84, 112, 85}};
constexpr Grab kHits[8] = {{7, 5, 46, 32},   {67, 5, 46, 32}, {127, 5, 46, 32}, {189, 5, 46, 32},
                           {252, 5, 46, 32}, {5, 51, 46, 32}, {67, 51, 46, 32}, {127, 51, 46, 32}};

void GrabFrom(const Grab& g, PlanarBlock& block) {
  GrabBlock(kSheetPage, g.x, g.y, g.width, g.height, block);
}

void LoadSheet(ArchiveOffset start, ArchiveOffset end) {
  LoadPicture(kArchiveName, PictureTarget::kPlanar, start, end);
}

void Frame() { pc::TraceFrame(); }

// Visits whole arrays, so FreeBlock also gets the unfilled index 0 of the sets numbered from 1.
template <size_t N>
void FreeAll(PlanarBlock (&blocks)[N]) {
  for (PlanarBlock& b : blocks) FreeBlock(b);
}

}  // namespace

EndSprites& EndSequenceSprites() { return sprites; }

// Sheets are loaded one after another onto page 1 while page 0 is shown; everything needed from a
// sheet must be grabbed before the next load.
void PrepareEndSequence() {
  ShowPage(0);
  SetDrawPage(kSheetPage);

  LoadSheet(member::kEndSheet2, member::kEndSheet3);
  GrabFrom(kBullet, sprites.BulletSprite);
  for (int i = 1; i <= 8; ++i) {
    const Grab& g = kShooter[i - 1];
    GrabFrom(g, sprites.ShooterFrames[i]);
    // The cells overlap their neighbours: take each one off the sheet.
    if (i <= 7) FillRect(g.x, g.y, int16_t(g.x + g.width), int16_t(g.y + g.height), 0);
  }

  LoadSheet(member::kEndSheet3, member::kEndSheet4);
  for (int i = 0; i <= 6; ++i) GrabFrom(kRoller[i], sprites.RollerSprites[i]);

  LoadSheet(member::kEndSheet4, member::kTrailPicture);
  for (int i = 1; i <= 6; ++i) GrabFrom(kLegs[i - 1], sprites.LegFrames[i]);

  LoadSheet(member::kEndSheet1, member::kEndSheet2);
  for (int i = 1; i <= 7; ++i) GrabFrom(kFigures[i - 1], sprites.FigureSprites[i]);
  for (int i = 1; i <= 2; ++i) GrabFrom(kWideLegs[i - 1], sprites.WideLegFrames[i]);
  for (int i = 1; i <= 2; ++i) GrabFrom(kBigFigures[i - 1], sprites.BigFigureFrames[i]);

  LoadSheet(member::kEndSheet5, member::kTwinCubesPalette);
  for (int i = 1; i <= 8; ++i) GrabFrom(kHits[i - 1], sprites.HitFrames[i]);

  // Kept because EndSequenceScene has to put these colours back after its mode change.
  GetPalette(EndPalette, 0, 255);
  ClearAllPages();
  SetDrawPage(0);
}

// Moves 3 pixels left per step and rests at the first x below stopX: from 250 with stopX 45 that
// is 250 - 69 * 3 = 43. The resting picture uses leg frame 2 and is not erased.
void WalkOn(int16_t figure, int16_t x, int16_t y, int16_t stopX) {
  const PlanarBlock& body = sprites.FigureSprites[figure];
  for (int k = 1;; k = k % 6 + 1) {
    x = int16_t(x - 3);
    if (x < stopX) {
      DrawSprite(0, x, y, body);
      DrawSprite(0, x, int16_t(y + 30), sprites.LegFrames[2]);
      Frame();
      return;
    }
    DrawSprite(0, x, y, body);
    DrawSprite(0, x, int16_t(y + 30), sprites.LegFrames[k]);
    Frame();
    WaitFrames(4);
    FillRect(x, y, int16_t(x + 50), int16_t(y + 50), 0);
  }
}

// Unlike WalkOn, tests for the stop after drawing, so the figure rests on whichever of the two leg
// frames came up.
void WalkOnWide(int16_t figure, int16_t x, int16_t y, int16_t stopX) {
  const PlanarBlock& body = sprites.FigureSprites[figure];
  for (int k = 1;; k = 3 - k) {
    x = int16_t(x - 3);
    DrawSprite(0, x, y, body);
    DrawSprite(0, int16_t(x - 5), int16_t(y + 30), sprites.WideLegFrames[k]);
    Frame();
    if (x < stopX) return;
    WaitFrames(2);
    // From x, not x - 5: the figure standing to the left keeps its feet.
    FillRect(x, y, int16_t(x + 60), int16_t(y + 50), 0);
  }
}

// The starting x must be even: the first step then lands on an odd x and takes frame from 7, which
// is no valid index, to 6. After that the frame counts down to 1 and wraps, changing on every
// second pixel.
void RollIn(int16_t x, int16_t y) {
  int16_t frame = 7;
  for (;;) {
    x = int16_t(x - 1);
    if (x & 1) {
      frame = int16_t(frame - 1);
      if (frame < 1) frame = 6;
    }
    // The body sits one row lower on frames 3 and 6, twice per turn of the rollers.
    const int16_t bob = frame == 3 || frame == 6 ? 1 : 0;
    DrawSprite(0, int16_t(x + 50), int16_t(y + bob), sprites.RollerSprites[0]);
    DrawSprite(0, int16_t(x + 77), int16_t(y + 45), sprites.RollerSprites[frame]);
    Frame();
    WaitFrames(3);
    // Leaves before the erase, at x = 32, so the body stays on screen at column 82.
    if (x < 33) break;
    FillRect(int16_t(x + 50), y, int16_t(x + 120), int16_t(y + 70), 0);
  }
  DrawSprite(0, int16_t(x + 77), int16_t(y + 45), sprites.RollerSprites[frame]);
}

void FinalShot() {
  for (int i = 1; i <= 8; ++i) {
    DrawSprite(0, 76, 80, sprites.ShooterFrames[i]);
    Frame();
    if (i == 7) {
      WaitFrames(40);
      MusicStop();
      PlayEffect(10, 2, 16000, 7, EffectLoop::kOnce);
    }
    WaitFrames(3);
    FillRect(76, 80, 135, 125, 0);
  }
  DrawSprite(0, 76, 80, sprites.ShooterFrames[7]);

  for (int16_t j = 1; j <= 11; ++j) {
    if (j > 3) DrawSprite(0, 22, 94, sprites.HitFrames[j - 3]);
    const int16_t bx = int16_t(75 - j * j);
    if (bx > 0) DrawSprite(0, bx, 100, sprites.BulletSprite);
    Frame();
    WaitFrames(4);
    // The projectile's box, without the columns left of the screen.
    if (bx + 7 >= 0) FillRect(std::max<int16_t>(bx, 0), 100, int16_t(bx + 7), 104, 0);
    if (j > 3 && j < 11) FillRect(22, 94, 67, 125, 0);
  }
  StopEffect(10);
}

// Raises the scan lines per pixel row by one each retrace, up to 32 (the register holds the count
// less one), keeping the double-scan bit as read.
void StretchScreen() {
  using vgareg::port::kCrtcData;
  using vgareg::port::kCrtcIndex;
  Out8(kCrtcIndex, vgareg::crtc::kMaxScanLine);
  const uint8_t doubling = In8(kCrtcData) & vgareg::crtc::kDoubleScan;
  for (uint8_t n = 2; n <= 31; ++n) {
    WaitRetrace();
    Out8(kCrtcIndex, vgareg::crtc::kMaxScanLine);
    Out8(kCrtcData, uint8_t(doubling | n));
    Frame();
  }
}

// Draws each picture on the hidden page and then shows it. The stop is tested only after page 2,
// so the result is 2; from 250 with stopX 100 the last x is 98.
uint8_t WalkOffBig(int16_t x, int16_t y, int16_t stopX) {
  int leg = 0;
  do {
    for (uint8_t page = 1; page <= 2; ++page) {
      SetDrawPage(page);
      ClearPage(page);
      x = int16_t(x - 2);
      DrawSprite(page, x, y, sprites.BigFigureFrames[page]);
      if (++leg > 6) leg = 1;
      DrawSprite(page, int16_t(x - 5), int16_t(y + 66), sprites.LegFrames[leg]);
      ShowPage(page);
      Frame();
      WaitFrames(4);
    }
  } while (x >= stopX);
  return 2;
}

void FlashBackground() {
  for (uint8_t v = 0; v <= 56; v = uint8_t(v + 4)) {
    // Holds only at v = 0, 12, 24, 36 and 48, so the 15 steps up take five retraces, against 56
    // for the way down.
    if (v % 3 == 0) {
      WaitRetrace();
      Frame();
    }
    SetDacColor(0, v, v, v);
  }
}

void FadeBackground() {
  for (uint8_t v = 56; v >= 1; --v) {
    WaitRetrace();
    SetDacColor(0, v, v, v);
    Frame();
  }
}

void FreeEndSequence() {
  FreeBlock(sprites.BulletSprite);
  FreeAll(sprites.ShooterFrames);
  FreeAll(sprites.RollerSprites);
  FreeAll(sprites.LegFrames);
  FreeAll(sprites.FigureSprites);
  FreeAll(sprites.WideLegFrames);
  FreeAll(sprites.BigFigureFrames);
  FreeAll(sprites.HitFrames);
}

void EndSequenceScene() {
  PrepareEndSequence();

  // Within a row the leftmost place is filled first, so a newcomer's erasing box does not run over
  // those already standing.
  WalkOn(1, 250, 25, 0);
  WalkOn(2, 250, 25, 45);
  WalkOnWide(5, 250, 25, 90);
  WalkOn(3, 250, 25, 146);
  WalkOnWide(6, 250, 25, 197);
  WalkOn(2, 250, 95, 25);
  RollIn(220, 80);
  WalkOn(4, 250, 95, 145);
  WalkOnWide(7, 250, 95, 194);

  WaitFrames(50);
  FinalShot();

  SetMusicVolume(0);
  MusicStart("abspann.mod");

  StretchScreen();
  WaitRetrace();
  SetPlanarMode();
  SetPalette(EndPalette, 0, 255);

  const uint8_t last = WalkOffBig(250, 40, 100);

  FlashBackground();
  // Colours turn grey while the background is at its brightest, before it fades.
  SumToGrey(0, 255);
  FadeBackground();

  ClearPage(uint8_t(last - 1));
  for (int16_t line = 400; line >= 200; --line) {
    WaitRetrace();
    SetStartAddress(0, line);
    Frame();
  }

  FreeEndSequence();
}

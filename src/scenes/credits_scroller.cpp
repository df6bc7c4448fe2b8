// The credits: twelve-character lines in the 24x24 letters scroll up a
// 320x400 view over a ring of video memory, one pixel line per frame, while
// 500 particles stream out of the swaying centre behind the letters.
#include "scenes/credits_scroller.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/resources.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "scenes/crew.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/primitives.h"
#include "vga/text.h"

namespace credits {
namespace {

using Line = std::array<char, kLineLength>;

// Pads with spaces to twelve characters and cuts what is longer, so a Line is full and carries no
// terminating zero.
Line Text(std::string_view s) {
  Line l;
  l.fill(' ');
  for (size_t i = 0; i < s.size() && i < l.size(); ++i) l[i] = s[i];
  return l;
}

// A crew member's name, upper case, three spaces in.
Line CrewLine(size_t member) {
  // The three spaces leave nine of the twelve places: KERNSPALT just fits, and a tenth letter
  // would be cut.
  std::string s = "   ";
  for (char c : Crew[member].name) s += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return Text(s);
}

// These values index Crew, so their order must follow that array; a member inserted in only one of
// the two would put wrong names under the headings.
enum CrewIndex : size_t {
  kNeutron,
  kGammaray,
  kPlutonix,
  kIsotop,
  kKernspalt,
  kZerfall,
  kBrennstab,
  kModerator,
  kKilowatt,
  kStrahlung
};

std::array<Line, kLineCount> BuildCreditLines() {
  std::array<Line, kLineCount> t;
  t.fill(Text(""));
  auto set = [&](int line, Line l) { t[size_t(line - 1)] = l; };
  set(1, Text("CODE"));
  set(3, CrewLine(kNeutron));
  set(4, CrewLine(kGammaray));
  set(5, CrewLine(kPlutonix));
  set(6, CrewLine(kModerator));
  set(8, Text("GFX"));
  set(10, CrewLine(kZerfall));
  set(11, CrewLine(kBrennstab));
  set(13, Text("OBJECTS"));
  set(15, CrewLine(kGammaray));
  set(17, Text("ORGANIZER"));
  set(19, CrewLine(kKilowatt));
  set(21, Text("SOUND"));
  set(23, CrewLine(kIsotop));
  set(24, CrewLine(kKernspalt));
  set(25, CrewLine(kPlutonix));
  set(28, Text("THIS DEMO"));
  set(29, Text("WAS LINKED"));
  set(30, Text("IN TWO WEEKS"));
  set(31, Text("OF HARD WORK"));
  set(34, Text("GREETINGS TO"));
  constexpr std::string_view greetings[10] = {
      "   KUEHLTURM", "   STELLWERK", "   ZAEHLROHR", "   BRUETER", "   NORDWERK",
      "   ENDLAGER",  "   HALBWERT",  "AND ALL THE",  "OTHER DEMO", "CREWS",
  };
  for (int i = 0; i < 10; ++i) set(36 + i, Text(greetings[i]));
  set(47, Text("PERSONAL"));
  set(48, Text("GREETS TO"));
  constexpr std::string_view personal[23] = {
      "TRITIUM", "DEUTERIUM", "CAESIUM", "THORIUM",  "RADON",   "KOBALT", "POLONIUM", "STRONTIUM",
      "BARIUM",  "KRYPTON",   "XENON",   "HELIUM",   "LITHIUM", "BOR",    "GRAPHIT",  "KADMIUM",
      "ZIRKON",  "HAFNIUM",   "PROTON",  "POSITRON", "MYON",    "QUARK",  "GLUON",
  };
  for (int i = 0; i < 23; ++i) set(50 + i, Text("   " + std::string(personal[i])));
  set(74, Text("FIND THE"));
  set(75, Text("CREW AT THE"));
  set(76, Text("BAR WITH"));
  set(77, CrewLine(kStrahlung));
  return t;
}

const std::array<Line, kLineCount> CreditLines = BuildCreditLines();

constexpr int16_t kCentreX = 160, kCentreY = 200;
constexpr int16_t kFarDepth = 300;
constexpr int16_t kSwayTurnHigh = 1500, kSwayTurnLow = 3;

std::array<Particle, kParticleCount> particles;
std::array<uint8_t, 320> rowBuffer;
std::unique_ptr<uint8_t[]> fontBuffer;
std::array<int8_t, kSwayLast - kSwayFirst + 1> swayTable;
uint16_t scroll;
int16_t swayX, swayY;
bool swayXUp, swayYUp;
RandomGenerator generator;

pc::ModuleState reset([] {
  particles = {};
  rowBuffer = {};
  fontBuffer.reset();
  swayTable = {};
  scroll = 0;
  swayX = swayY = 0;
  swayXUp = swayYUp = true;
  generator = {};
});

uint16_t Random(uint16_t n) { return generator.Next(n); }

// Seeded from the BIOS time of day.
void Randomize() { generator.Seed(BiosTickCount()); }

// A sway index outside the table can only come from a particle that has
// fallen far behind the viewer; the table's ends hold for it.
int8_t SwayAt(int j) {
  if (j < kSwayFirst) j = kSwayFirst;
  if (j > kSwayLast) j = kSwayLast;
  return swayTable[size_t(j - kSwayFirst)];
}

// One sway phase: moves by its step, then turns at the ends of its range.
void MovePhase(int16_t& phase, bool& up, int16_t step) {
  // The phase passes its limits by less than one step: with step 3 it climbs to 1503 before
  // turning and falls to 0 before rising again.
  phase = int16_t(up ? phase + step : phase - step);
  if (phase > kSwayTurnHigh) up = false;
  if (phase < kSwayTurnLow) up = true;
}

}  // namespace

std::string_view CreditLine(int line) {
  const Line& l = CreditLines[size_t(line - 1)];
  return std::string_view(l.data(), l.size());
}
std::array<Particle, kParticleCount>& Particles() { return particles; }
std::array<uint8_t, 320>& RowBuffer() { return rowBuffer; }
uint8_t* FontBuffer() { return fontBuffer.get(); }
uint16_t& Scroll() { return scroll; }
int16_t& SwayX() { return swayX; }
int16_t& SwayY() { return swayY; }
int8_t Sway(int j) { return SwayAt(j); }

}  // namespace credits

using namespace credits;

void PrepareCredits() {
  SetDrawPage(3);
  LoadPicture(kArchiveName, PictureTarget::kPlanar, member::kGlyphSheet, member::kLensPicture);
  fontBuffer = std::make_unique<uint8_t[]>(kFontBytes);
  for (int16_t y = 0; y < kFontRows; ++y)
    for (int16_t x = 0; x < 320; ++x) {
      fontBuffer[size_t(x * kFontRows + y)] = GetPixel(x, y);
      Spend(6);
    }
  SetDrawPage(0);
}

void PrepareParticles() {
  Randomize();
  for (Particle& p : particles) {
    p.depth = int16_t(Random(300) + 1);
    int16_t rx = int16_t(Random(320) - 160);
    int16_t ry = int16_t(Random(400) - 200);
    // A zero offset divides to zero at every depth, which would leave the particle on the centre
    // line, moved by the sway alone.
    if (rx == 0) rx = 1;
    if (ry == 0) ry = 1;
    // The product is kept modulo 65536, in unsigned arithmetic so that the wrap is well defined:
    // 100 gives 25600, while 159 gives 40704, stored as -24832.
    p.offsetX = int16_t(uint16_t(rx) * 256u);
    p.offsetY = int16_t(uint16_t(ry) * 256u);
    // Zero fails the lastX > 0 test in MoveParticles, so the first frame erases nothing for a
    // particle not yet drawn.
    p.lastX = p.lastY = 0;
    p.covered = 0;
    Spend(60);
  }
  // The sine repeats about every 346 entries, and its values from -30 to 30 fit a signed byte.
  for (int j = kSwayFirst; j <= kSwayLast; ++j)
    swayTable[size_t(j - kSwayFirst)] = int8_t(std::lround(30.0 * std::sin(1.04 * j * M_PI / 180.0)));
  swayX = swayY = 0;
  swayXUp = swayYUp = true;
  // The scene sets the whole palette before this call; the other way round, entry 2 would be
  // overwritten.
  SetDacColor(2, 43, 0, 0);
}

void BuildTextRow(int line, int row) {
  if (row >= kGlyphRows) {
    rowBuffer.fill(0);
    Spend(80);
    return;
  }
  std::string_view text = CreditLine(line);
  for (int i = 0; i < kLineLength; ++i) {
    // Twelve glyphs of 24 pixels cover bytes 0 to 287; this loop leaves the last 32 bytes as they
    // are.
    uint8_t* out = rowBuffer.data() + i * 24;
    char c = text[size_t(i)];
    if (c == ' ' || !fontBuffer) {
      std::memset(out, 0, 24);
      Spend(8);
      continue;
    }
    GlyphCell cell = BigGlyphCell(c);
    const uint8_t* column = fontBuffer.get() + size_t(cell.x * kFontRows + cell.y + row);
    for (int j = 0; j < 24; ++j) out[j] = column[j * kFontRows];
    Spend(24 * 3 + 10);
  }
}

void CopyRowToVideo(uint16_t videoLine) {
  const uint16_t base = uint16_t(videoLine * 80);
  uint16_t offsets[79];
  uint8_t values[79];
  for (uint16_t k = 0; k < 79; ++k) offsets[k] = uint16_t(base + k);
  for (int p = 0; p < 4; ++p) {
    Out16(vgareg::port::kSeqIndex, vgareg::IndexData(vgareg::seq::kMapMask, uint8_t(1u << p)));
    for (size_t k = 0; k < 79; ++k) values[k] = rowBuffer[4 * k + size_t(p)];
    PokeScatter8(kVideoSegment, offsets, values, 79);
    Spend(79 * 3);
  }
}

void MoveParticles() {
  MovePhase(swayX, swayXUp, 3);
  MovePhase(swayY, swayYUp, 2);
  // The scroll the particles were drawn with one frame ago.
  const uint16_t drawnScroll = scroll == 0 ? uint16_t(kRingLines - 1) : uint16_t(scroll - 1);
  for (Particle& p : particles) {
    // Only a particle that was really drawn is erased. With covered nonzero it was hidden, and
    // writing 0 there would punch a hole in a letter.
    if (p.lastX > 0 && p.lastX < 316 && p.lastY > 0 && p.lastY < 400 && p.covered == 0)
      PutPixel(int16_t(p.lastX), int16_t(p.lastY + drawnScroll), 0);

    p.depth = int16_t(p.depth - 3);
    if (p.depth == 0) p.depth = -1;
    // Past the viewer, a particle with small offsets can stay in the window
    // for ever while its depth keeps falling: it starts again far away.
    if (p.depth < -kFarDepth) p.depth = kFarDepth;
    // Computed wide and cut to 16 bits: -32768 / -1 gives -32768 instead of
    // the processor's divide fault.
    int16_t x = int16_t(p.offsetX / p.depth);
    // An offset of 2560 gives 8 at depth 300 and 25 at depth 100, so particles speed outwards as
    // they approach. A negative depth mirrors them through the centre.
    int16_t y = int16_t(p.offsetY / p.depth);
    y = int16_t(y + SwayAt(p.depth + swayY));
    x = int16_t(x + SwayAt(p.depth + swayX));
    x = int16_t(x + kCentreX);
    y = int16_t(y + kCentreY);
    // Stored even when outside the window: a negative x becomes at least 32768 and fails the next
    // frame's range test, so nothing is erased.
    p.lastX = uint16_t(x);
    p.lastY = uint16_t(y);
    // Depth 300 gives 20 and depth 3 gives 169. Past the viewer the cut to eight bits continues
    // the climb: -1 gives 171.
    const uint8_t colour = uint8_t(170 - uint16_t(p.depth) / 2);

    if (x > 0 && x < 316 && y > 0 && y < 400) {
      // Read before drawing, so any nonzero pixel, a letter or another particle, stays in front.
      p.covered = GetPixel(x, int16_t(y + scroll));
      if (p.covered == 0) PutPixel(x, int16_t(y + scroll), colour);
    } else {
      p.depth = kFarDepth;
    }
    Spend(90);
  }
}

void ReleaseCreditsFont() { fontBuffer.reset(); }

void CreditsScrollerScene() {
  PrepareCredits();
  LoadPalette(WorkPalette, kArchiveName, member::kCreditsPalette);
  SetPalette(WorkPalette, 0, 255);
  PrepareParticles();

  scroll = 0;
  int line = 0;
  int linesShown = 0;
  for (;;) {
    line += 1;
    if (line > kLineCount) line = 1;
    // The round's last line begins to scroll in: a key pressed while it
    // shows ends the credits with it.
    if (++linesShown == kLineCount) pc::Trace({pc::TraceKind::kCreditsRound});
    for (int row = 0; row < kRowsPerLine; ++row) {
      BuildTextRow(line, row);
      scroll = scroll == kRingLines - 1 ? 0 : uint16_t(scroll + 1);
      CopyRowToVideo(uint16_t(scroll + kRingLines));
      MoveParticles();
      SetStartAddress(0, int16_t(scroll + 1));
      pc::TraceFrame();
      WaitRetrace();
      CopyRowToVideo(scroll);
    }
    if (KeyWaiting()) break;
  }
  ReadKeyCode();
  ReleaseCreditsFont();
}

// The credits scroller: the credit lines, the text rows and the video ring,
// the particles' edge cases, and the key that ends it.
#include "scenes/credits_scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/resources.h"
#include "scene_fixture.h"
#include "scenes/crew.h"
#include "scenes/scenes.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/text.h"

namespace {

using kivtest::SceneTest;
using namespace credits;

constexpr uint64_t kMinutes(uint64_t n) { return n * 60 * pc::kTimerHz; }

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(uint8_t(c)));
  return u;
}

TEST(CreditLines, HaveTheLayoutOfHeadingsNamesAndBlanks) {
  for (int line = 1; line <= kLineCount; ++line) {
    std::string_view t = CreditLine(line);
    ASSERT_EQ(t.size(), 12u) << line;
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) { return c == ' ' || (c >= 'A' && c <= 'Z'); }))
        << line;
  }
  const std::pair<int, std::string_view> fixed[] = {
      {1, "CODE        "},  {8, "GFX         "},  {13, "OBJECTS     "}, {17, "ORGANIZER   "},
      {21, "SOUND       "}, {28, "THIS DEMO   "}, {29, "WAS LINKED  "}, {30, "IN TWO WEEKS"},
      {31, "OF HARD WORK"}, {34, "GREETINGS TO"}, {47, "PERSONAL    "}, {48, "GREETS TO   "},
  };
  for (auto [line, text] : fixed) EXPECT_EQ(CreditLine(line), text) << line;
  const int blanks[] = {2, 7, 9, 12, 14, 16, 18, 20, 22, 26, 27, 32, 33, 35, 46, 49, 73};
  for (int line : blanks) EXPECT_EQ(CreditLine(line), "            ") << line;
  for (int line = 78; line <= 91; ++line) EXPECT_EQ(CreditLine(line), "            ") << line;
  const int filled[] = {3, 4, 5, 6, 10, 11, 15, 19, 23, 24, 25, 74, 75, 76, 77};
  for (int line : filled) EXPECT_NE(CreditLine(line), "            ") << line;
  for (int line = 36; line <= 45; ++line) EXPECT_NE(CreditLine(line), "            ") << line;
  for (int line = 50; line <= 72; ++line) EXPECT_NE(CreditLine(line), "            ") << line;
  // The crew names under their roles start three spaces in.
  for (int line : {3, 4, 5, 6, 10, 11, 15, 19, 23, 24, 25}) {
    std::string_view t = CreditLine(line);
    EXPECT_EQ(t.substr(0, 3), "   ") << line;
    EXPECT_NE(t[3], ' ') << line;
  }
}

TEST(CreditLines, NameTheWholeCrewOfTheClosingPage) {
  std::string all;
  for (int line = 1; line <= kLineCount; ++line) all += std::string(CreditLine(line)) + "|";
  for (const CrewMember& c : Crew) EXPECT_NE(all.find("   " + Upper(c.name)), std::string::npos) << c.name;
}

class CreditsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    DoubleScanOff();
  }
  // Every particle far away and put outside the window by its next move,
  // except those a test sets up itself.
  void ParkParticles() {
    for (Particle& p : Particles()) p = {3, 256, 256, 0, 0, 0};
  }
  int16_t SwayValue(int j) { return Sway(j); }
};

TEST_F(CreditsTest, SwayTableRoundsThirtySinesOfOnePointOFourDegrees) {
  PrepareParticles();
  const std::pair<int, int> entries[] = {{0, 0},     {50, 24},   {87, 30},   {173, 0},
                                         {300, -22}, {-300, 22}, {2300, -24}};
  for (auto [j, v] : entries) EXPECT_EQ(Sway(j), v) << j;
  EXPECT_EQ(SwayX(), 0);
  EXPECT_EQ(SwayY(), 0);
  GetDacColor(2);
  EXPECT_EQ(DacRed, 43);
  EXPECT_EQ(DacGreen, 0);
  EXPECT_EQ(DacBlue, 0);
  for (const Particle& p : Particles()) {
    EXPECT_GE(p.depth, 1);
    EXPECT_LE(p.depth, 300);
    EXPECT_EQ(p.offsetX & 0xFF, 0);
    EXPECT_EQ(p.offsetY & 0xFF, 0);
    EXPECT_NE(p.offsetX, 0);
    EXPECT_NE(p.offsetY, 0);
  }
}

TEST_F(CreditsTest, TextRowsAreGlyphColumnsOfTheSheetSpacesAndLowRowsBlack) {
  // Page 3 holds a stand-in sheet unless the picture loader puts the real one there.
  for (int y = 0; y < 76; ++y)
    for (int x = 0; x < 320; ++x) SetPixel(x, 600 + y, uint8_t(1 + (x * 3 + y * 7) % 250));
  PrepareCredits();
  ASSERT_NE(FontBuffer(), nullptr);
  EXPECT_EQ(DrawSegment, 0xA000);
  const int line = 19;  // "   KILOWATT  "
  std::string_view text = CreditLine(line);
  for (int row : {0, 11, 22}) {
    BuildTextRow(line, row);
    for (int i = 0; i < 12; ++i) {
      GlyphCell cell = BigGlyphCell(text[i]);
      for (int j = 0; j < 24; ++j) {
        uint8_t want = text[i] == ' ' ? 0 : Pixel(cell.x + j, 600 + cell.y + row);
        ASSERT_EQ(RowBuffer()[i * 24 + j], want) << "row " << row << " char " << i << " col " << j;
      }
    }
    for (int p = 288; p < 320; ++p) EXPECT_EQ(RowBuffer()[p], 0);
  }
  for (int row : {23, 33}) {
    BuildTextRow(line, row);
    EXPECT_TRUE(std::all_of(RowBuffer().begin(), RowBuffer().end(), [](uint8_t b) { return b == 0; })) << row;
  }
  ReleaseCreditsFont();
}

TEST_F(CreditsTest, RowCopyWritesPixelsZeroTo315OfItsLineInAllFourPlanes) {
  for (int x = 0; x < 320; ++x) {
    RowBuffer()[x] = uint8_t(x + 1);
    SetPixel(x, 799, 0xEE);
    SetPixel(x, 797, 0xEE);
  }
  CopyRowToVideo(798);
  for (int x = 0; x < 316; ++x) ASSERT_EQ(Pixel(x, 798), uint8_t(x + 1)) << x;
  for (int x = 316; x < 320; ++x) EXPECT_EQ(Pixel(x, 798), 0) << x;
  for (int x = 0; x < 320; ++x) EXPECT_EQ(Pixel(x, 799) & Pixel(x, 797), 0xEE) << x;
}

TEST_F(CreditsTest, ParticleMovesOutFromTheSwayingCentreAndIsErasedWhereItWasDrawn) {
  PrepareParticles();
  ParkParticles();
  Scroll() = 399;
  Particle& p = Particles()[7];
  p = {103, 40 * 256, -20 * 256, 0, 0, 0};
  MoveParticles();
  EXPECT_EQ(SwayX(), 3);
  EXPECT_EQ(SwayY(), 2);
  const int x = 160 + 40 * 256 / 100 + SwayValue(100 + 3), y = 200 - 20 * 256 / 100 + SwayValue(100 + 2);
  EXPECT_EQ(p.depth, 100);
  EXPECT_EQ(p.lastX, x);
  EXPECT_EQ(p.lastY, y);
  EXPECT_EQ(Pixel(x, y + 399), 170 - 50);
  // The scroll wraps to 0: the old pixel goes with the scroll it was drawn with.
  Scroll() = 0;
  MoveParticles();
  EXPECT_EQ(Pixel(x, y + 399), 0);
  EXPECT_EQ(p.depth, 97);
  EXPECT_EQ(Pixel(p.lastX, p.lastY), uint8_t(170 - 97 / 2));
}

// A particle drawn on line 400 just before the scroll wraps is overwritten by
// the new text row there and then erased to black: a black dot in a letter.
TEST_F(CreditsTest, ParticleOnLine400PunchesABlackPixelIntoTheNextTextRow) {
  PrepareParticles();
  ParkParticles();
  Scroll() = 399;
  Particle& p = Particles()[7];
  p = {103, 0, int16_t((1 - 200 - SwayValue(102)) * 100), 0, 0, 0};
  MoveParticles();
  ASSERT_EQ(p.lastY, 1);
  const int x = p.lastX;
  EXPECT_NE(Pixel(x, 400), 0);
  SetPixel(x, 400, 77);  // the new text row lands on line 400 (and 0)
  Scroll() = 0;
  MoveParticles();
  EXPECT_EQ(Pixel(x, 400), 0);
}

TEST_F(CreditsTest, ParticleEdgeCases) {
  PrepareParticles();
  struct Case {
    const char* what;
    Particle start;
    int16_t moveDepth;  // the depth the position is divided by
    int16_t depthAfter;
    int16_t xWithoutSway;  // offsetX / moveDepth + 160
  };
  const Case cases[] = {
      // Depth 3 - 3 = 0 goes on as -1: no division by zero; 256 / -1 leaves the window.
      {"depth 0 becomes -1", {3, 256, 256, 0, 0, 0}, -1, 300, int16_t(160 - 256)},
      // -32768 / -1 does not fit in 16 bits: it stays -32768.
      {"-32768 / -1", {3, int16_t(-32768), 256, 0, 0, 0}, -1, 300, int16_t(-32768 + 160)},
      // 150 * 256 wrapped to -27136 at the start.
      {"wrapped offset", {300, int16_t(-27136), 256, 0, 0, 0}, 297, 297, int16_t(-27136 / 297 + 160)},
      // Far behind the viewer, still inside the window: it starts again far away.
      {"below -300", {-298, 256, 256, 0, 0, 0}, 300, 300, int16_t(256 / 300 + 160)},
      {"down to -300", {-297, 256, 256, 0, 0, 0}, -300, -300, int16_t(256 / -300 + 160)},
  };
  for (const Case& c : cases) {
    ParkParticles();
    SwayX() = 0;
    SwayY() = 0;
    Particle& p = Particles()[0];
    p = c.start;
    MoveParticles();
    EXPECT_EQ(p.depth, c.depthAfter) << c.what;
    EXPECT_EQ(int16_t(p.lastX), int16_t(c.xWithoutSway + SwayValue(c.moveDepth + 3))) << c.what;
    EXPECT_EQ(int16_t(p.lastY), int16_t(256 / c.moveDepth + 200 + SwayValue(c.moveDepth + 2))) << c.what;
  }
}

TEST_F(CreditsTest, ParticleAtTheWindowEdgeRestartsAndOneOnALetterIsNeitherDrawnNorErased) {
  PrepareParticles();
  ParkParticles();
  // Lands at x = 316 (sway at depth 100 + 3 is added): outside, not drawn.
  const int16_t swayAt = SwayValue(103);
  Particle& edge = Particles()[1];
  edge = {103, int16_t((156 - swayAt) * 100), 0, 0, 0, 0};
  // Lands on a letter pixel.
  Particle& onText = Particles()[2];
  onText = {103, int16_t(-50 * 100), int16_t(-50 * 100), 0, 0, 0};
  const int tx = 160 - 50 + swayAt, ty = 200 - 50 + SwayValue(102);
  Scroll() = 10;
  SetPixel(tx, ty + 10, 77);
  MoveParticles();
  EXPECT_EQ(int16_t(edge.lastX), 316);
  EXPECT_EQ(edge.depth, 300);
  EXPECT_EQ(Pixel(316, edge.lastY + 10), 0);
  EXPECT_EQ(onText.covered, 77);
  EXPECT_EQ(Pixel(tx, ty + 10), 77);
  Scroll() = 11;
  MoveParticles();
  EXPECT_EQ(Pixel(tx, ty + 10), 77);
}

class CreditsRunTest : public CreditsTest {
 protected:
  uint64_t loopStart = 0;  // retrace count at the first frame of the loop
  uint64_t frames = 0;
  void Run(uint64_t stopTicks) {
    onTrace = [&](const pc::TraceEvent& e) {
      if (e.kind != pc::TraceKind::kFrame) return;
      if (sceneFrames == 1) loopStart = machine->frameCount();
    };
    kivtest::RunProgram(m(), CreditsScrollerScene, stopTicks);
    frames = uint64_t(sceneFrames);
  }
};

TEST_F(CreditsRunTest, KeyIsSeenOnlyAtTheEndOfACreditLineAndIsConsumed) {
  // ESC pressed three times in the middle of the fifth credit line.
  const uint64_t at = pc::Machine::RetraceStart(4 * 34 + 20) >> pc::kSubTickBits;
  for (int i = 0; i < 3; ++i) {
    m().QueueKey(at + i * 1000, 0x01);
    m().QueueKey(at + i * 1000 + 500, 0x81);
  }
  Run(kMinutes(5));
  EXPECT_EQ(frames, 5u * 34);
  EXPECT_EQ(FontBuffer(), nullptr);
  // Still the 400-row view, showing from the line below the newest row, in
  // the credits palette with colour 2 dark red.
  EXPECT_EQ(machine->vga.crtc(9) & 0x9F, 0);
  EXPECT_EQ(machine->vga.startAddress(), (5 * 34 % 400 + 1) * 80);
  Palette credits;
  LoadPalette(credits, "kiv.dat", 0x1E150);
  credits[6] = 43;
  credits[7] = credits[8] = 0;
  Palette dac;
  GetPalette(dac, 0, 255);
  EXPECT_EQ(dac, credits);
  // Only one of the three was taken.
  EXPECT_TRUE(KeyWaiting());
  ReadKeyCode();
  EXPECT_TRUE(KeyWaiting());
}

TEST_F(CreditsRunTest, RingShowsTheSameTextAfterTheWrapAndGoesRoundOnce) {
  std::vector<uint16_t> shown;
  bool checkedWrap = false;
  int rounds = 0;
  onRetrace = [&] { shown.push_back(ShownLine()); };
  auto base = [&](const pc::TraceEvent& e) {
    if (e.kind == pc::TraceKind::kCreditsRound) ++rounds;
    if (e.kind != pc::TraceKind::kFrame || Scroll() != 0 || checkedWrap) return;
    // Just after the wrap: lines k and k + 400 carry the same text. Where
    // they differ, one holds a particle drawn on black.
    int differ = 0, lit = 0;
    for (int line = 1; line < 400; ++line)
      for (int x = 0; x < 316; ++x) {
        uint8_t a = Pixel(x, line), b = Pixel(x, line + 400);
        lit += a != 0;
        if (a != b) {
          ++differ;
          EXPECT_TRUE(a == 0 || b == 0) << x << "," << line;
        }
      }
    EXPECT_LE(differ, 2 * kParticleCount);
    if (kivtest::AssetsBuilt()) {
      EXPECT_GT(lit, 1000);
    }
    checkedWrap = true;
  };
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind == pc::TraceKind::kFrame && sceneFrames == 1) loopStart = machine->frameCount();
    base(e);
  };
  // Past one full round of 91 lines, then ESC.
  const uint64_t at = pc::Machine::RetraceStart(91 * 34 + 40) >> pc::kSubTickBits;
  m().QueueKey(at, 0x01);
  kivtest::RunProgram(m(), CreditsScrollerScene, kMinutes(5));
  EXPECT_TRUE(checkedWrap);
  EXPECT_EQ(sceneFrames, 93 * 34);
  EXPECT_EQ(rounds, 1);
  // The display starts one line below the newest row: 2, 3, ..., 400, then 1.
  const size_t first = size_t(loopStart);  // frame the first start address shows from
  ASSERT_GT(shown.size(), first + 401);
  for (size_t i = 0; i < 401; ++i) ASSERT_EQ(shown[first + i], (i + 1) % 400 + 1) << i;
}

TEST_F(CreditsRunTest, Pictures) {
  if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "kiv.dat not built";
  int pending = 0;
  onTrace = [&](const pc::TraceEvent& e) {
    int n = sceneFrames;
    if (e.kind == pc::TraceKind::kFrame && (n == 200 || n == 420 || n == 900 || n == 1700)) pending = n;
  };
  onRetrace = [&] {
    if (pending) SaveFrame("credits_" + std::to_string(pending) + ".png");
    pending = 0;
  };
  m().QueueKey(pc::Machine::RetraceStart(1750) >> pc::kSubTickBits, 0x01);
  kivtest::RunProgram(m(), CreditsScrollerScene, kMinutes(2));
}

}  // namespace

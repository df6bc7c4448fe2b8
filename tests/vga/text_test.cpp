/*
 * Draws text and compares it pixel by pixel with the font or glyph sheet it comes from. The 8 x 8
 * tests run in the linear mode with a synthetic font in Font8, while the big text tests run in the
 * planar mode, where 24 x 24 cells go from a sheet on page 3 to page 0. The big text tests select
 * the latch write mode before drawing. Frame counts check how long the typing waits.
 */
#include "vga/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "planar_fixture.h"
#include "vga/display.h"

namespace {

// Character c of the test font: row j is c XOR (j * 37), never all clear for
// the letters used here; character 0 is blank.
void LoadTestFont() {
  // A row is clear only where c equals j * 37 cut to a byte, as 'J' (74) does in row 2. Row 1 of
  // 'A' is 65 XOR 37 = 100.
  for (int c = 0; c < 256; ++c)
    for (int j = 0; j < 8; ++j) Font8[8 * c + j] = c ? uint8_t(c ^ (j * 37)) : 0;
}

class Text8Test : public kivtest::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetLinearMode();
    LoadTestFont();
  }
  // The mode 13h screen through the window (chained addressing).
  uint8_t Screen(int x, int y) { return Peek8(0xA000, uint16_t(y * 320 + x)); }
  // True when character ch in colour col is at (x, y) over a background bg.
  bool CharAt(int x, int y, uint8_t ch, uint8_t col, uint8_t bg = 0) {
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) {
        // Bit 7 is the leftmost pixel. Clear bits are compared too, so a character drawn over an
        // unexpected background does not match.
        uint8_t want = (Font8[8 * ch + j] & (0x80 >> k)) ? col : bg;
        if (Screen(x + k, y + j) != want) return false;
      }
    return true;
  }
  int CountColour(uint8_t col) {
    int n = 0;
    for (int o = 0; o < 64000; ++o) n += Peek8(0xA000, uint16_t(o)) == col;
    return n;
  }
};

TEST_F(Text8Test, DrawChar8DrawsCopiesSideBySideAndTransparently) {
  // With a background of 3, a clear font bit that wrote 0 instead of leaving the pixel alone would
  // show.
  for (int o = 0; o < 64000; ++o) Poke8(0xA000, uint16_t(o), 3);
  DrawChar8(0, 0, 3, 'K', 12);
  EXPECT_TRUE(CharAt(0, 0, 'K', 12, 3));
  EXPECT_TRUE(CharAt(8, 0, 'K', 12, 3));
  EXPECT_TRUE(CharAt(16, 0, 'K', 12, 3));
  EXPECT_EQ(Screen(24, 0), 3);
  int bits = 0;
  for (int j = 0; j < 8; ++j) bits += __builtin_popcount(Font8[8 * 'K' + j]);
  // Counting over the whole screen also proves that nothing was drawn outside the three copies.
  EXPECT_EQ(CountColour(12), 3 * bits);
}

TEST_F(Text8Test, DrawChar8WrapsAfterFortyCharacters) {
  DrawChar8(0, 0, 41, 'M', 9);
  // Forty cells of 8 pixels fill the 320 pixel line. Copy 40 sits at x = 312, and copy 41 starts
  // at the left, 8 lines lower.
  EXPECT_TRUE(CharAt(312, 0, 'M', 9));
  EXPECT_TRUE(CharAt(0, 8, 'M', 9));
  EXPECT_EQ(Screen(8, 8), 0);
}

TEST_F(Text8Test, TypeText8WrapsAtTheRightEdgeAndWaitsFourFrames) {
  WaitRetrace();
  uint64_t frames = m().frameCount();
  TypeText8(312, 0, "AB", 7);
  EXPECT_EQ(m().frameCount() - frames, 8u);
  EXPECT_TRUE(CharAt(312, 0, 'A', 7));
  EXPECT_TRUE(CharAt(0, 8, 'B', 7));
}

TEST_F(Text8Test, TypeText8TypesAtMostEightyCharacters) {
  std::string text(100, 'Z');
  // Character 81 differs from the rest, and typing it would raise both the frame count and the
  // colour count below.
  text[80] = 'Q';
  WaitRetrace();
  uint64_t frames = m().frameCount();
  TypeText8(0, 16, text, 5);
  // 80 characters at four frames each.
  EXPECT_EQ(m().frameCount() - frames, 320u);
  EXPECT_TRUE(CharAt(312, 24, 'Z', 5));  // character 80 ends the second line
  EXPECT_EQ(CountColour(5), [&] {
    int bits = 0;
    for (int j = 0; j < 8; ++j) bits += __builtin_popcount(Font8[8 * 'Z' + j]);
    return 80 * bits;
  }());
}

TEST(BigGlyphCells, TableAndBlankCell) {
  struct Case {
    char ch;
    // Letters are laid out nine to a row: 'R' is number 17, so row 17 / 9 = 1 and column 17 % 9 =
    // 8, which is x = 192, y = 24. The three characters after 'Z' continue the last row, and
    // everything else gets the blank cell at 264, 48. char(0xC1) is 'A' with the top bit set,
    // which must not be taken for 'A'.
    int x, y;
  } cases[] = {{'A', 0, 0},    {'I', 192, 0},  {'J', 0, 24},    {'R', 192, 24},       {'S', 0, 48},
               {'Z', 168, 48}, {'[', 192, 48}, {'\\', 216, 48}, {']', 240, 48},       {' ', 264, 48},
               {'^', 264, 48}, {'a', 264, 48}, {'@', 264, 48},  {char(0xC1), 264, 48}};
  for (const Case& c : cases) {
    GlyphCell cell = BigGlyphCell(c.ch);
    EXPECT_EQ(cell.x, c.x) << c.ch;
    EXPECT_EQ(cell.y, c.y) << c.ch;
    EXPECT_EQ(cell.width, 24);
    EXPECT_EQ(cell.height, 24);
  }
}

class BigTextTest : public kivtest::PlanarTest {
 protected:
  void SetUp() override {
    PlanarTest::SetUp();
    // Page 3: every cell of the sheet filled with its own pattern.
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 288; ++x) SetPixel(x, y, 3, uint8_t(1 + (x / 24) + 12 * (y / 24) + ((x ^ y) & 64)));
  }
  bool CellAt(int x, int y, GlyphCell cell) {
    // Compares page 0 with the sheet on page 3, so the sheet must still be intact after drawing.
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 24; ++c)
        if (Pixel(x + c, y + r, 0) != Pixel(cell.x + c, cell.y + r, 3)) return false;
    return true;
  }
};

TEST_F(BigTextTest, CellsGoToPageZeroOnFourPixelBoundaries) {
  SetDrawPage(2);  // the target is page 0 whatever DrawSegment holds
  LatchWriteMode();
  WaitRetrace();
  uint64_t frames = m().frameCount();
  DrawBigText(90, 155, "A DEMO", 5);
  // 36 frames are six characters at 5 + 1 frames each, the space included.
  EXPECT_EQ(m().frameCount() - frames, 36u);
  const char* text = "A DEMO";
  // x = 90 is rounded down to 88, since a latch copy moves four pixels per byte.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(CellAt(88 + 24 * i, 155, BigGlyphCell(text[i]))) << i;
  EXPECT_EQ(BigGlyphCell(' ').x, 264);
  for (int y = 155; y < 179; ++y) {
    // Pixels 87 and 232 are the direct neighbours of the text: 88 + 6 * 24 = 232.
    EXPECT_EQ(Pixel(87, y, 0), 0);
    EXPECT_EQ(Pixel(232, y, 0), 0);
  }
}

TEST_F(BigTextTest, EmptyTextDrawsNothingAndDoesNotWait) {
  LatchWriteMode();
  auto before = Snapshot();
  uint64_t frames = m().frameCount();
  // The delay of 10 would show in the frame count if it were applied once even without a
  // character.
  DrawBigText(0, 0, "", 10);
  EXPECT_EQ(m().frameCount(), frames);
  EXPECT_EQ(Changed(before, 0, 65536), 0);
}

}  // namespace

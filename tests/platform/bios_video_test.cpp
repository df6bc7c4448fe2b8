// The video BIOS: mode sets, sum to grey and teletype output.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace {

// Drives the video BIOS through mode sets, grey summing and teletype output, then reads the
// results back from the VGA's registers and palette, display memory and the BIOS data area. A test
// begins with a mode set, because its later expectations build on the registers, palette and
// cursor which that leaves behind.
class BiosVideoTest : public kivtest::MachineTest {
 protected:
  pc::Vga& vga() { return m().vga; }
  // Names the entry in the message, since a failure is reported at these lines whichever caller
  // asked. Components are 6-bit, 0 to 63.
  void ExpectDac(int entry, int r, int g, int b) {
    EXPECT_EQ(vga().dac(entry, 0), r) << "entry " << entry;
    EXPECT_EQ(vga().dac(entry, 1), g) << "entry " << entry;
    EXPECT_EQ(vga().dac(entry, 2), b) << "entry " << entry;
  }
};

TEST_F(BiosVideoTest, Mode13hIsChainedWithTheDefaultPalette) {
  BiosSetMode(0x13);
  EXPECT_EQ(m().memory.ReadLinear(0x449), 0x13);
  EXPECT_EQ(vga().seq(4), 0x0E);
  EXPECT_EQ(vga().gc(5), 0x40);
  EXPECT_EQ(vga().gc(6) & 0x0C, 0x04);  // A000h, 64 KB
  EXPECT_EQ(vga().crtc(9), 0x41);
  // The row offset counts units of 8 bytes under doubleword addressing: 40 * 8 = 320 bytes, one
  // per pixel.
  EXPECT_EQ(vga().crtc(0x13), 40);
  EXPECT_EQ(vga().crtc(0x14), 0x40);
  EXPECT_EQ(vga().crtc(0x17), 0xA3);
  EXPECT_FALSE(vga().textMode());
  ExpectDac(0, 0, 0, 0);
  ExpectDac(6, 0x2A, 0x15, 0);  // brown
  ExpectDac(15, 63, 63, 63);
  ExpectDac(16, 0, 0, 0);  // greys
  ExpectDac(31, 63, 63, 63);
  ExpectDac(32, 0, 0, 63);  // the first hue wheel: blue, red, green
  ExpectDac(40, 63, 0, 0);
  ExpectDac(48, 0, 63, 0);
  ExpectDac(56, 0x1F, 0x1F, 63);  // less saturated
  ExpectDac(104, 0, 0, 0x1C);     // darker
  ExpectDac(176, 0, 0, 0x10);
  ExpectDac(247, 0x0B, 0x0C, 0x10);
  for (int i = 248; i < 256; ++i) ExpectDac(i, 0, 0, 0);
}

TEST_F(BiosVideoTest, Mode03hIsClearedTextWithTheEgaColours) {
  BiosSetMode(0x13);
  Poke8(0xA000, 10, 5);
  BiosSetMode(0x03);
  EXPECT_EQ(m().memory.ReadLinear(0x449), 0x03);
  EXPECT_TRUE(vga().textMode());
  EXPECT_EQ(vga().gc(6) & 0x0C, 0x0C);  // B800h, 32 KB
  // Text colours reach the DAC through this table: colour 6 uses entry 0x14, and colours 8 to 15
  // use 0x38 to 0x3F. The entries checked next are therefore brown, white and dark grey.
  const uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vga().attr(i), palette[i]);
  ExpectDac(0x14, 0x2A, 0x15, 0);
  ExpectDac(0x3F, 63, 63, 63);
  ExpectDac(0x38, 0x15, 0x15, 0x15);
  // 80 * 25 = 2000 cells, a character byte followed by its attribute. ASSERT stops at the first
  // bad cell instead of reporting thousands.
  for (uint16_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(Peek8(0xB800, uint16_t(2 * cell)), 0x20);
    ASSERT_EQ(Peek8(0xB800, uint16_t(2 * cell + 1)), 0x07);
  }
  EXPECT_EQ(m().bios.cursorRow(), 0);
  EXPECT_EQ(m().bios.cursorCol(), 0);
}

TEST_F(BiosVideoTest, SumToGreyWeightsTheComponents) {
  BiosSetMode(0x13);
  vga().SetDac(10, 63, 0, 0);    // 18.9 -> 19
  vga().SetDac(11, 0, 63, 0);    // 37.17 -> 37
  vga().SetDac(12, 0, 0, 63);    // 6.93 -> 7
  vga().SetDac(13, 10, 20, 30);  // 3 + 11.8 + 3.3 = 18.1 -> 18
  vga().SetDac(14, 1, 2, 3);     // untouched
  // The second argument is a count: entries 10 to 13 change, 14 does not.
  BiosSumToGrey(10, 4);
  ExpectDac(10, 19, 19, 19);
  ExpectDac(11, 37, 37, 37);
  ExpectDac(12, 7, 7, 7);
  ExpectDac(13, 18, 18, 18);
  ExpectDac(14, 1, 2, 3);
  // 255 entries from 0: the last one keeps its colour.
  vga().SetDac(255, 63, 0, 0);
  vga().SetDac(254, 63, 0, 0);
  BiosSumToGrey(0, 255);
  ExpectDac(254, 19, 19, 19);
  ExpectDac(255, 63, 0, 0);
}

TEST_F(BiosVideoTest, TeletypeControlsScrollsAndKeepsAttributes) {
  BiosSetMode(0x03);
  Poke8(0xB800, 1, 0x1E);  // cell 0 yellow on blue
  // The backspace moves without erasing, so c replaces b; the bell takes no cell and the return
  // goes to column 0.
  DosWrite("ab\bc\a\r");
  EXPECT_EQ(m().bios.TextRows()[0].substr(0, 3), "ac ");
  EXPECT_EQ(Peek8(0xB800, 1), 0x1E);
  EXPECT_EQ(m().bios.cursorCol(), 0);
  EXPECT_EQ(m().bios.cursorRow(), 0);
  DosWrite("\b");  // at column 0 it stays
  EXPECT_EQ(m().bios.cursorCol(), 0);
  // Fill all 25 rows, then one more line scrolls the screen up.
  for (int r = 0; r < 25; ++r) DosWrite(std::string(1, char('A' + r)) + (r < 24 ? "\r\n" : ""));
  // The 25th line was sent without a line end, so nothing has scrolled yet.
  EXPECT_EQ(m().bios.TextRows()[0][0], 'A');
  EXPECT_EQ(m().bios.cursorRow(), 24);
  DosWrite("\r\nZ");
  std::vector<std::string> rows = m().bios.TextRows();
  EXPECT_EQ(rows[0][0], 'B');
  EXPECT_EQ(rows[23][0], 'Y');
  EXPECT_EQ(rows[24], "Z" + std::string(79, ' '));
  EXPECT_EQ(Peek8(0xB800, 24 * 160 + 1), 0x07);
  // Writing past column 79 wraps to the next line.
  m().bios.SetCursor(3, 79);
  DosWrite("xy");
  EXPECT_EQ(m().bios.TextRows()[3][79], 'x');
  EXPECT_EQ(m().bios.TextRows()[4][0], 'y');
  EXPECT_EQ(m().bios.cursorRow(), 4);
  EXPECT_EQ(m().bios.cursorCol(), 1);
  // The BIOS data area keeps the column first, then the row.
  EXPECT_EQ(m().memory.ReadLinear(0x450), 1);
  EXPECT_EQ(m().memory.ReadLinear(0x451), 4);
  // The log holds the characters as sent, controls included, not the resulting screen.
  EXPECT_NE(m().bios.consoleLog().find("ab\bc\a\r"), std::string::npos);
}

}  // namespace

// The video BIOS: mode sets for 03h (80x25 colour text) and 13h (320x200 in
// 256 colours), sum to grey, and teletype output with the cursor in the BIOS
// data area.
#include <cmath>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/rom_font.h"
#include "platform/vga_regs.h"

namespace pc {

namespace {
constexpr uint32_t kBda = 0x400;
constexpr uint32_t kVideoMode = kBda + 0x49, kColumns = kBda + 0x4A, kPageSize = kBda + 0x4C;
constexpr uint32_t kPageStart = kBda + 0x4E, kCursor = kBda + 0x50, kCursorShape = kBda + 0x60;
constexpr uint32_t kActivePage = kBda + 0x62, kCrtcBase = kBda + 0x63, kRowsMinus1 = kBda + 0x84;
constexpr uint32_t kCharHeight = kBda + 0x85;
constexpr int kTextCols = 80, kTextRows = 25;

// Register values for one mode, each array in index order, so that LoadRegisters can write them by
// position.
struct ModeRegs {
  uint8_t misc;
  uint8_t seq[vgareg::seq::kCount];
  uint8_t crtc[vgareg::crtc::kCount];
  uint8_t gc[vgareg::gc::kCount];
  uint8_t attr[vgareg::attr::kCount];
};

constexpr ModeRegs kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr ModeRegs kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

void LoadRegisters(Vga& vga, const ModeRegs& r) {
  vga.SetMisc(r.misc);
  for (int i = 0; i < vgareg::seq::kCount; ++i) vga.SetSeq(i, r.seq[i]);
  // Bit 7 of this register write-protects CRTC registers 0-7. The loop below writes those before
  // it reaches this index again, where both tables set the bit once more.
  vga.SetCrtc(vgareg::crtc::kVerticalRetraceEnd, 0x00);  // unlock 0-7
  for (int i = 0; i < vgareg::crtc::kCount; ++i) vga.SetCrtc(i, r.crtc[i]);
  for (int i = 0; i < vgareg::gc::kCount; ++i) vga.SetGc(i, r.gc[i]);
  for (int i = 0; i < vgareg::attr::kCount; ++i) vga.SetAttr(i, r.attr[i]);
  // On a VGA the screen stays blank while the palette source bit of the attribute index is clear,
  // so it is set last, after the palette is loaded.
  vga.SetAttrIndex(vgareg::attr::kPaletteSource);
  vga.LatchStartAddress();
}

// The 64 colours of the EGA: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
void LoadEgaColours(Vga& vga) {
  for (int i = 0; i < 64; ++i) {
    // Colour 20 is binary 010100: bit 2 gives red 2Ah, bit 4 gives green 15h, and blue is 0, which
    // is brown. Both bits set give 3Fh, the DAC's maximum.
    auto level = [i](int hi, int lo) { return uint8_t(((i >> hi) & 1) * 0x2A + ((i >> lo) & 1) * 0x15); };
    vga.SetDac(i, level(2, 5), level(1, 4), level(0, 3));
  }
}

// The default 256-colour set: 16 CGA colours, 16 greys, nine 24-colour hue
// wheels (three intensities by three saturations), then black.
void LoadDefault256(Vga& vga) {
  static constexpr uint8_t kCga[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  static constexpr uint8_t kGrey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                        0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Five levels, low to high, for each intensity and saturation.
  static constexpr uint8_t kLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // The hue wheel from blue through magenta, red, yellow, green and cyan,
  // as level indices (red, green, blue).
  static constexpr uint8_t kWheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                            {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                            {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                            {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int i = 0; i < 16; ++i) vga.SetDac(i, kCga[i][0], kCga[i][1], kCga[i][2]);
  for (int i = 0; i < 16; ++i) vga.SetDac(16 + i, kGrey[i], kGrey[i], kGrey[i]);
  for (int w = 0; w < 9; ++w)
    for (int h = 0; h < 24; ++h) {
      const uint8_t* l = kLevels[w];
      // Each wheel entry picks one of its row's five levels per channel. With w = 0 and h = 4 the
      // indices 4, 0, 4 give 3Fh, 0, 3Fh, magenta, at entry 36. The last entry is 32 + 8 * 24 + 23
      // = 247, so black starts at 248.
      vga.SetDac(32 + w * 24 + h, l[kWheel[h][0]], l[kWheel[h][1]], l[kWheel[h][2]]);
    }
  for (int i = 248; i < 256; ++i) vga.SetDac(i, 0, 0, 0);
}

// Writes through the video window in the mode's addressing, as the BIOS does.
void Fill(Machine& m, uint32_t start, uint32_t count, uint8_t even, uint8_t odd) {
  for (uint32_t a = 0; a < count; ++a) m.vga.Write8(start + a, (a & 1) ? odd : even);
}
}  // namespace

// Any mode other than 13h is treated as 03h, and that is also what videoMode() reports afterwards.
// Bit 7 of the request is dropped, so memory is cleared whether or not it is set.
void Bios::SetVideoMode(uint8_t mode) {
  Machine& m = machine_;
  Vga& vga = m.vga;
  Memory& mem = m.memory;
  mode &= 0x7F;
  bool text = mode != 0x13;
  // Comes before the fills, because the registers decide how their writes are spread over the
  // planes.
  LoadRegisters(vga, text ? kMode03 : kMode13);
  vga.Out8(vgareg::port::kDacMask, 0xFF);
  if (text) {
    LoadEgaColours(vga);
    // 18000h past A0000h is B8000h, the colour text window; it is filled with spaces in attribute
    // 07h.
    Fill(m, 0x18000, 0x8000, 0x20, 0x07);
  } else {
    LoadDefault256(vga);
    Fill(m, 0, 0x10000, 0, 0);
  }
  mode = text ? 0x03 : 0x13;
  mem.WriteLinear(kVideoMode, mode);
  mem.WriteWord(kColumns, text ? kTextCols : 40);
  mem.WriteWord(kPageSize, text ? 0x1000 : 0x0000);
  mem.WriteWord(kPageStart, 0);
  // One cursor word for each of eight pages; the cursor methods here use only the first.
  for (int p = 0; p < 8; ++p) mem.WriteWord(kCursor + 2 * p, 0);
  mem.WriteWord(kCursorShape, 0x0607);
  mem.WriteLinear(kActivePage, 0);
  mem.WriteWord(kCrtcBase, vgareg::port::kCrtcIndex);
  mem.WriteLinear(kRowsMinus1, kTextRows - 1);
  mem.WriteWord(kCharHeight, text ? 16 : 8);
  // Also sets the CRTC's cursor registers, which the memory writes above do not reach.
  SetCursor(0, 0);
  // The mode set clears 64 KB through the bus and programs some 70 registers
  // (free at power-on, before the clock runs).
  if (m.poweredOn()) m.SpendInstructions(20000);
}

uint8_t Bios::videoMode() const { return machine_.memory.ReadLinear(kVideoMode); }

// Replaces DAC entries by their weighted brightness, wrapping from entry 255 to 0. Brown (42, 21,
// 0) gives 12.6 + 12.39 = 24.99, rounded to 25. The weights add up to 1, so 6-bit inputs stay
// within 63.
void Bios::SumToGrey(uint16_t first, uint16_t count) {
  Vga& vga = machine_.vga;
  for (uint32_t i = 0; i < count; ++i) {
    int e = (first + i) & 255;
    double y = 0.30 * vga.dac(e, 0) + 0.59 * vga.dac(e, 1) + 0.11 * vga.dac(e, 2);
    uint8_t g = uint8_t(std::lround(y));
    if (g > 63) g = 63;
    vga.SetDac(e, g, g, g);
  }
  machine_.SpendInstructions(40 * count + 50);
}

// Keeps two copies in step: column and row as separate bytes in the BIOS data area, and a cell
// number in the CRTC. Row 2, column 5 becomes 2 * 80 + 5 = 165.
void Bios::SetCursor(uint8_t row, uint8_t col) {
  Memory& mem = machine_.memory;
  mem.WriteLinear(kCursor, col);
  mem.WriteLinear(kCursor + 1, row);
  uint16_t pos = uint16_t(row * kTextCols + col);
  machine_.vga.SetCrtc(vgareg::crtc::kCursorHigh, uint8_t(pos >> 8));
  machine_.vga.SetCrtc(vgareg::crtc::kCursorLow, uint8_t(pos));
}

uint8_t Bios::cursorRow() const { return machine_.memory.ReadLinear(kCursor + 1); }
uint8_t Bios::cursorCol() const { return machine_.memory.ReadLinear(kCursor); }

// Handles one character at the stored cursor. Row and column are worked on as ints so that the row
// can pass the bottom for a moment; the scroll below brings it back before SetCursor stores it.
// The byte is logged first, so control codes appear in the log as well.
void Bios::Teletype(uint8_t ch) {
  consoleLog_.push_back(char(ch));
  Machine& m = machine_;
  Vga& vga = m.vga;
  bool text = videoMode() != 0x13;
  int cols = text ? kTextCols : 40;
  int row = cursorRow(), col = cursorCol();
  switch (ch) {
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    case 8:
      // Only moves the cursor, stopping at column 0; the character there is not erased.
      if (col > 0) --col;
      break;
    case 7:
      // The bell makes no sound here and leaves the cursor where it is.
      break;
    default:
      if (text) {
        vga.plane(0)[uint16_t(row * kTextCols + col)] = ch;  // the cell keeps its attribute
      } else {
        // Graphics: the glyph in colour 15 on a black cell, through chain-4.
        const uint8_t* glyph = RomFont8x8() + ch * 8;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            // Chain-4 puts the low two address bits in the plane number and the rest in the
            // offset. Row 1, column 2, x = 3, y = 0 is address 8 * 320 + 19 = 2579: plane 3,
            // offset 644. Bit 7 of a glyph byte is its leftmost pixel.
            uint32_t a = uint32_t((row * 8 + y) * 320 + col * 8 + x);
            vga.plane(int(a & 3))[a >> 2] = (glyph[y] & (0x80 >> x)) ? 15 : 0;
          }
      }
      if (++col >= cols) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= kTextRows) {
    row = kTextRows - 1;
    if (text) {
      auto chars = vga.plane(0);
      auto attrs = vga.plane(1);
      // Copies upwards in ascending order, so each cell is read before it is overwritten.
      // Attributes move with their characters, and the freed bottom row returns to attribute 07h.
      for (int i = 0; i < (kTextRows - 1) * kTextCols; ++i) {
        chars[i] = chars[i + kTextCols];
        attrs[i] = attrs[i + kTextCols];
      }
      for (int i = (kTextRows - 1) * kTextCols; i < kTextRows * kTextCols; ++i) {
        chars[i] = 0x20;
        attrs[i] = 0x07;
      }
    } else {
      for (int p = 0; p < 4; ++p) {
        auto pl = vga.plane(p);
        // A plane holds 320 * 200 / 4 = 16000 bytes of the screen, and a character row of 8 lines
        // takes 8 * 320 / 4 = 640 of them.
        for (int i = 0; i < 16000 - 640; ++i) pl[i] = pl[i + 640];
        for (int i = 16000 - 640; i < 16000; ++i) pl[i] = 0;
      }
    }
  }
  SetCursor(uint8_t(row), uint8_t(col));
  m.SpendInstructions(150);
}

void Bios::WriteConsole(std::string_view text) {
  for (char c : text) Teletype(uint8_t(c));
}

// Reads the character plane from its start, row by row, leaving attributes out. The bytes are text
// only while mode 03h is set.
std::vector<std::string> Bios::TextRows() const {
  auto chars = machine_.vga.plane(0);
  std::vector<std::string> rows(kTextRows, std::string(kTextCols, ' '));
  for (int r = 0; r < kTextRows; ++r)
    for (int c = 0; c < kTextCols; ++c) rows[r][c] = char(chars[uint32_t(r * kTextCols + c)]);
  return rows;
}

}  // namespace pc

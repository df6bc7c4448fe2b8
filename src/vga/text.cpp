#include "vga/text.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/primitives.h"

uint8_t Font8[2048];

// 24x24 letter cells of the glyph sheet on page 3, 'A'..']'.
const GlyphCell BigGlyphs[29] = {
    {0, 0, 24, 24},    {24, 0, 24, 24},   {48, 0, 24, 24},   {72, 0, 24, 24},   {96, 0, 24, 24},
    {120, 0, 24, 24},  {144, 0, 24, 24},  {168, 0, 24, 24},  {192, 0, 24, 24},  // A..I
    {0, 24, 24, 24},   {24, 24, 24, 24},  {48, 24, 24, 24},  {72, 24, 24, 24},  {96, 24, 24, 24},
    {120, 24, 24, 24}, {144, 24, 24, 24}, {168, 24, 24, 24}, {192, 24, 24, 24},  // J..R
    {0, 48, 24, 24},   {24, 48, 24, 24},  {48, 48, 24, 24},  {72, 48, 24, 24},  {96, 48, 24, 24},
    {120, 48, 24, 24}, {144, 48, 24, 24}, {168, 48, 24, 24}, {192, 48, 24, 24}, {216, 48, 24, 24},
    {240, 48, 24, 24},  // S..]
};

namespace {

constexpr GlyphCell kBlankCell = {264, 48, 24, 24};
constexpr size_t kTypedMax = 80;

pc::ModuleState reset([] { std::memset(Font8, 0, sizeof Font8); });

}  // namespace

GlyphCell BigGlyphCell(char ch) {
  uint8_t c = uint8_t(ch);
  return c >= 'A' && c <= ']' ? BigGlyphs[c - 'A'] : kBlankCell;
}

void DrawChar8(int16_t x, int16_t y, int16_t count, uint8_t ch, uint8_t colour) {
  int16_t cx = int16_t(x - 8);
  const uint8_t* glyph = Font8 + 8 * ch;
  for (int n = 0; n < count; ++n) {
    if (cx < 306) {
      cx = int16_t(cx + 8);
    } else {
      cx = 0;
      y = int16_t(y + 8);
    }
    for (int j = 0; j < 8; ++j) {
      uint16_t row = uint16_t((y + j) * 320 + cx);
      for (int k = 0; k < 8; ++k)
        if (glyph[j] & (0x80 >> k)) Poke8(kVideoSegment, uint16_t(row + k), colour);
      Spend(8 * 4);
    }
  }
}

void TypeText8(int16_t x, int16_t y, std::string_view text, uint8_t colour) {
  text = text.substr(0, std::min(text.size(), kTypedMax));
  int16_t cx = int16_t(x - 8);
  for (char ch : text) {
    if (cx < 306) {
      cx = int16_t(cx + 8);
    } else {
      cx = 0;
      y = int16_t(y + 8);
    }
    // cx is at most 313 here, so the wrap inside DrawChar8 does not trigger a second time.
    DrawChar8(cx, y, 1, uint8_t(ch), colour);
    WaitFrames(4);
  }
}

void DrawBigText(int16_t x, int16_t y, std::string_view text, uint8_t delay) {
  int16_t offset = 0;
  for (char ch : text) {
    WaitFrames(delay);
    GlyphCell cell = BigGlyphCell(ch);
    // CopyBlock works in whole bytes, so the target x rounds down to a multiple of 4: 10 lands at
    // 8.
    CopyBlock(3, cell.x, cell.y, cell.width, cell.height, 0, int16_t(x + offset), y, true);
    offset = int16_t(offset + 24);
  }
}

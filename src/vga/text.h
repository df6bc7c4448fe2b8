// The 8x8 writer on the mode 13h screen and the 24x24 letters from page 3.
#pragma once

#include <cstdint>
#include <string_view>

// 256 characters of 8 rows, bit 7 the leftmost pixel.
extern uint8_t Font8[2048];

struct GlyphCell {
  int16_t x, y, width, height;
};
// Cells of the glyph sheet on page 3 for 'A'..']'.
extern const GlyphCell BigGlyphs[29];
// The cell drawn for a character: its BigGlyphs entry, or the blank cell.
GlyphCell BigGlyphCell(char ch);

void DrawChar8(int16_t x, int16_t y, int16_t count, uint8_t ch, uint8_t colour);
void TypeText8(int16_t x, int16_t y, std::string_view text, uint8_t colour);
void DrawBigText(int16_t x, int16_t y, std::string_view text, uint8_t delay);

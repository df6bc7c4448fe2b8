// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/text.h"

uint8_t Font8[2048];
const GlyphCell BigGlyphs[29] = {};
GlyphCell BigGlyphCell(char) { return {264, 48, 24, 24}; }
void DrawChar8(int16_t, int16_t, int16_t, uint8_t, uint8_t) {}
void TypeText8(int16_t, int16_t, std::string_view, uint8_t) {}
void DrawBigText(int16_t, int16_t, std::string_view, uint8_t) {}

// The credits scroller's steps and state, for the scene and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace credits {

constexpr int kLineCount = 91;
constexpr int kLineLength = 12;
constexpr int kRowsPerLine = 34;  // 23 rows of glyph pixels, 11 blank
constexpr int kGlyphRows = 23;
constexpr int kParticleCount = 500;
constexpr int kFontRows = 76;
constexpr int kFontBytes = 320 * kFontRows;  // 24320, column by column
constexpr int kRingLines = 400;              // window height; the ring holds it twice
constexpr int kSwayFirst = -300, kSwayLast = 2300;

struct Particle {
  int16_t depth;
  int16_t offsetX, offsetY;  // 1/256 pixel
  uint16_t lastX, lastY;
  uint8_t covered;
};

// Credit line 1..91, always 12 characters.
std::string_view CreditLine(int line);

// The scene's state, reachable for tests.
std::array<Particle, kParticleCount>& Particles();
std::array<uint8_t, 320>& RowBuffer();
// The font buffer (null outside the scene), byte x * 76 + y = pixel (x, y).
uint8_t* FontBuffer();
uint16_t& Scroll();
int16_t& SwayX();
int16_t& SwayY();
// Entry j of the sway table, j = -300..2300.
int8_t Sway(int j);

}  // namespace credits

void PrepareCredits();
void PrepareParticles();
void BuildTextRow(int line, int row);
void CopyRowToVideo(uint16_t videoLine);
void MoveParticles();
// Gives back the font buffer.
void ReleaseCreditsFont();

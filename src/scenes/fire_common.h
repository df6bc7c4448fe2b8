// What the two fire scenes share: the fire palette, the heat field with its
// filter step, and the random numbers that seed the hot rows.
#pragma once

#include <cstdint>
#include <vector>

#include "vga/shared.h"

// The fire colours. The doors scene fills all of it from the DAC and writes
// its ramp; the fire scene writes only its own components over that.
extern Palette FirePalette;

// Writes fire colour i (0..100) of the ramp both scenes build: blue rising,
// then red, yellow and on to white. Only the components the ramp sets are
// written; from 56 the blue part keeps climbing (past 63 at 80 and above, for
// the DAC to keep its low six bits).
void FireRampColour(int i, uint8_t* rgb);

// Two heat buffers of 320 columns, byte (row * 320 + column), that change
// roles every frame.
struct FireField {
  static constexpr int16_t kWidth = 320;
  int16_t rows = 0;
  std::vector<uint8_t> first, second;
  uint8_t* source = nullptr;
  uint8_t* target = nullptr;

  // Reserves both buffers, cleared to 0; `first` starts as the source.
  void Reserve(int16_t rowCount);
  void Release();
  void Exchange();
  uint8_t& SourceCell(int16_t x, int16_t y) { return source[y * kWidth + x]; }
  uint8_t& TargetCell(int16_t x, int16_t y) { return target[y * kWidth + x]; }
};

// CPU work of the filter per cell and per row.
constexpr uint32_t kFireCellCost = 12;
constexpr uint32_t kFireRowCost = 10;

// Target rows y0..y0+height-1, columns x0..x0+width-1: each cell becomes the
// average of the eight neighbours of source cell (x, y + 1), less one (0
// stays 0). Source rows past the field count as 0.
void FireStep(FireField& field, int16_t x0, int16_t y0, int16_t width, int16_t height);

namespace fire {
// Reseeds the generator from the time of day.
void Randomize();
// A uniform number 0..n-1.
uint16_t Random(uint16_t n);
}  // namespace fire

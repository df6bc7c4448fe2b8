// Drawing into the planar display: pixels, spans, rectangles, lines, block
// copies through the latches, and sprites stored by column phase.
#pragma once

#include <cstdint>

// A sprite image stored by column phase: all rows of columns 0, 4, 8, ...,
// then of columns 1, 5, 9, ..., then 2, 6, ..., then 3, 7, ....
struct PlanarBlock {
  uint8_t* data = nullptr;  // width * height bytes
  uint16_t width = 0;
  uint16_t height = 0;
};

void PutPixel(int16_t x, int16_t y, uint8_t colour);
uint8_t GetPixel(int16_t x, int16_t y);
void FillSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour);
void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void CopyBlock(int16_t sourcePage, int16_t sourceX, int16_t sourceY, int16_t width, int16_t height,
               int16_t targetPage, int16_t targetX, int16_t targetY, bool waitForRetrace);
void GrabBlock(int16_t page, int16_t x, int16_t y, int16_t width, int16_t height, PlanarBlock& block);
void DrawSprite(int16_t page, int16_t x, int16_t y, const PlanarBlock& block);
// Releases a block's data (width * height bytes); the block is empty after it.
void FreeBlock(PlanarBlock& block);

// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/primitives.h"

void PutPixel(int16_t, int16_t, uint8_t) {}
uint8_t GetPixel(int16_t, int16_t) { return 0; }
void FillSpan(int16_t, int16_t, int16_t, uint8_t) {}
void FillRect(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void DrawLine(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void CopyBlock(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, bool) {}
void GrabBlock(int16_t, int16_t, int16_t, int16_t, int16_t, PlanarBlock&) {}
void DrawSprite(int16_t, int16_t, int16_t, const PlanarBlock&) {}
void FreeBlock(PlanarBlock& block) { block = {}; }

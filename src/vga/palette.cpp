// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/palette.h"
#include "vga/keyboard.h"

uint8_t DacRed, DacGreen, DacBlue;
void SetDacColor(uint8_t, uint8_t, uint8_t, uint8_t) {}
void GetDacColor(uint8_t) {}
void SetPalette(const Palette&, uint8_t, uint8_t) {}
void GetPalette(Palette&, uint8_t, uint8_t) {}
void FadeOut(uint8_t delay) { WaitFrames(int16_t(65 * delay)); }
void FadeIn(uint8_t delay) { WaitFrames(int16_t(65 * delay)); }
void FlashWhite() {}
void RestorePalette() {}
void SumToGrey(uint16_t, uint16_t) {}

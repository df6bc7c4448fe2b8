// The colour DAC: entries, ranges, fades, the white flash and BIOS grey.
#pragma once

#include <cstdint>

#include "vga/shared.h"

// The last DAC entry read by GetDacColor.
extern uint8_t DacRed, DacGreen, DacBlue;

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacColor(uint8_t index);
void SetPalette(const Palette& palette, uint8_t first, uint8_t last);
void GetPalette(Palette& palette, uint8_t first, uint8_t last);
void FadeOut(uint8_t delay);
void FadeIn(uint8_t delay);
void FlashWhite();
void RestorePalette();
void SumToGrey(uint16_t first, uint16_t count);

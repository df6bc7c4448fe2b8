// Types and globals shared across the program's layers.
#pragma once

#include <array>
#include <cstdint>

// 768 bytes: entry i = (red, green, blue) at bytes 3i..3i+2, each 0..63.
using Palette = std::array<uint8_t, 768>;

// The driver's palette buffer, also used by FlashWhite/RestorePalette and by
// the scenes that load their palettes into it.
extern Palette WorkPalette;

// Set by the start-up speed measurement: the scenes that would run too fast
// wait for one retrace per frame.
extern bool FastMachine;

#pragma once

#include <cstdint>

namespace pc {

// The 8x8 character set of code page 437 in the video BIOS ROM: 256
// characters of 8 rows, top row first, bit 7 the leftmost pixel. The text
// mode's 9x16 cells are drawn from it; the data archive carries the same font.
const uint8_t* RomFont8x8();

}  // namespace pc

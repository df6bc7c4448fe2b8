// Page-level transitions of the planar display.
#pragma once

#include <cstdint>
#include <vector>

void DissolveCopy(uint16_t skip, uint16_t sourcePage, uint16_t targetPage);
void WipeTransition(uint8_t pattern);

// The lines pass `pass` (1..28) of the bands schedule handles, in order: band
// k = 0..pass-1 covers lines 10k .. 10k + pass - k, lines from 200 on skipped.
std::vector<int16_t> BandsPassLines(int pass);

// Page-level transitions of the planar display.
#pragma once

#include <cstdint>

void DissolveCopy(uint16_t skip, uint16_t sourcePage, uint16_t targetPage);
void WipeTransition(uint8_t pattern);

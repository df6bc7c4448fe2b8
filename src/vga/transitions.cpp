// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/transitions.h"
#include "vga/keyboard.h"

void DissolveCopy(uint16_t, uint16_t, uint16_t) { WaitFrames(20); }
void WipeTransition(uint8_t) { WaitFrames(20); }

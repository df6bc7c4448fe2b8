// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/shared.h"

Palette WorkPalette{};
bool FastMachine = false;

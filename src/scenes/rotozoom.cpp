// Placeholder until the real unit lands: keeps the show's script running.
#include "scenes/scenes.h"
#include "vga/keyboard.h"

void RotozoomScene() { WaitFrames(1800); }

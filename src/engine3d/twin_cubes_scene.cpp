// Placeholder until the real unit lands: keeps the show's script running.
#include "engine3d/engine3d.h"
#include "vga/keyboard.h"

void TwinCubesScene() { WaitFrames(900); }

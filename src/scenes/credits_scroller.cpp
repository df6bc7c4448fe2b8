// Placeholder until the real unit lands: keeps the show's script running.
#include "scenes/scenes.h"
#include "vga/keyboard.h"

void CreditsScrollerScene() {
  while (!KeyWaiting()) WaitFrames(1);
  ReadKeyCode();
}

// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/keyboard.h"
#include "vga/display.h"

FarPtr PreviousKeyboardHandler = 0;
void InstallKeyboardHook() {}
void RemoveKeyboardHook() {}
uint16_t ReadKeyCode() { return BiosReadKey(); }
bool KeyWaiting() { return DosInputReady(); }
void WaitFrames(int16_t count) {
  for (int16_t i = 0; i < count; ++i) WaitRetrace();
}

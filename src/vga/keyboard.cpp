#include "vga/keyboard.h"

#include "platform/pc_regs.h"
#include "vga/display.h"

FarPtr PreviousKeyboardHandler = 0;

namespace {

constexpr uint8_t kKeyboardVector = 9;
constexpr uint8_t kEscPressed = 0x01;

pc::ModuleState reset([] { PreviousKeyboardHandler = 0; });

// Interrupt 9 while the show runs: ESC goes on to the BIOS, every other key
// and every release is acknowledged and dropped.
void KeyboardHook() {
  Spend(4);  // push ax / pop ax
  uint8_t code = In8(kbdreg::port::kData);
  if (code == kEscPressed) {
    CallFar(PreviousKeyboardHandler);
    return;
  }
  uint8_t control = In8(kbdreg::port::kControl);
  Out8(kbdreg::port::kControl, uint8_t(control | kbdreg::kAcknowledge));
  Out8(kbdreg::port::kControl, control);
  Out8(picreg::port::kCommand, picreg::kEndOfInterrupt);
}

}  // namespace

void InstallKeyboardHook() {
  Cli();
  PreviousKeyboardHandler = DosGetVector(kKeyboardVector);
  DosSetVector(kKeyboardVector, HandlerAddress(&KeyboardHook));
  Sti();
}

void RemoveKeyboardHook() {
  Cli();
  DosSetVector(kKeyboardVector, PreviousKeyboardHandler);
  Sti();
}

uint16_t ReadKeyCode() { return BiosReadKey(); }

bool KeyWaiting() { return DosInputReady(); }

void WaitFrames(int16_t count) {
  for (int16_t i = 0; i < count; ++i) WaitRetrace();
}

// Placeholder until the real unit lands: keeps the show's script running.
#include "vga/display.h"
#include "platform/pc.h"

uint16_t DrawSegment = 0xA000;
uint16_t LineBytes = 80;
void SetPlanarMode() { BiosSetMode(0x13); }
void SetLinearMode() { BiosSetMode(0x13); }
void SetTextMode() { BiosSetMode(0x03); }
void DoubleScanOff() {}
void DoubleScanOn() {}
void SetDrawPage(uint8_t) {}
void SetDrawOrigin(int16_t, int16_t) {}
void ShowPage(uint8_t) {}
void SetStartAddress(int16_t, int16_t) {}
void SetVirtualWidth(uint16_t) {}
void LatchWriteMode() {}
void NormalWriteMode() {}
void CopyPage(uint8_t, uint8_t) {}
void ClearPage(uint8_t) {}
void ClearAllPages() {}
void WaitRetrace() {
  while (In8(0x3DA) & 8) {}
  while (!(In8(0x3DA) & 8)) {}
}
void ScreenOff() {}
void ScreenOn() { WaitRetrace(); }

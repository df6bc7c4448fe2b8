// The planar 320x200 display with four pages, BIOS mode 13h, text mode,
// pages, display start, write modes, page operations, retrace and blanking.
#pragma once

#include <cstdint>

// Paragraph address of the current drawing target (A000h after a mode switch).
extern uint16_t DrawSegment;
// Bytes per line of the planar pages (80 after SetPlanarMode).
extern uint16_t LineBytes;

constexpr uint16_t kVideoSegment = 0xA000;

void SetPlanarMode();
void SetLinearMode();
void SetTextMode();
void DoubleScanOff();
void DoubleScanOn();

void SetDrawPage(uint8_t page);
void SetDrawOrigin(int16_t x, int16_t y);
void ShowPage(uint8_t page);
void SetStartAddress(int16_t x, int16_t y);
void SetVirtualWidth(uint16_t width);

void LatchWriteMode();
void NormalWriteMode();

void CopyPage(uint8_t source, uint8_t target);
void ClearPage(uint8_t page);
void ClearAllPages();

void WaitRetrace();
void ScreenOff();
void ScreenOn();

#include "vga/display.h"

#include <string>

#include "platform/pc.h"
#include "platform/trace.h"

uint16_t DrawSegment = kVideoSegment;
uint16_t LineBytes = 80;

namespace {

constexpr uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
constexpr uint16_t kGcIndex = 0x3CE;
constexpr uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint16_t kPageBytes = 16000;

pc::ModuleState reset([] {
  DrawSegment = kVideoSegment;
  LineBytes = 80;
});

// Index, read the data port, change bits, write it back.
uint8_t ReadRegister(uint16_t indexPort, uint8_t index) {
  Out8(indexPort, index);
  return In8(uint16_t(indexPort + 1));
}
void AndOrRegister(uint16_t indexPort, uint8_t index, uint8_t andMask, uint8_t orMask) {
  uint8_t v = ReadRegister(indexPort, index);
  Out8(uint16_t(indexPort + 1), uint8_t((v & andMask) | orMask));
}

void EnableAllPlanes() { Out16(kSeqIndex, 0x0F02); }

void TraceMode(const char* name) { pc::Trace("mode", name); }

}  // namespace

// ------------------------------------------------------------ mode switches --

void SetPlanarMode() {
  BiosSetMode(0x13);
  AndOrRegister(kSeqIndex, 0x04, uint8_t(~0x08), 0x04);  // chain-4 off, odd/even off
  EnableAllPlanes();
  DrawSegment = kVideoSegment;
  for (uint32_t off = 0; off < 0x10000; ++off) Poke8(kVideoSegment, uint16_t(off), 0);
  AndOrRegister(kCrtcIndex, 0x14, uint8_t(~0x40), 0x00);  // no doubleword addressing
  AndOrRegister(kCrtcIndex, 0x17, 0xFF, 0x40);            // byte addressing
  SetVirtualWidth(320);
  TraceMode("planar");
}

void SetLinearMode() {
  BiosSetMode(0x13);
  DrawSegment = kVideoSegment;
  TraceMode("linear");
}

void SetTextMode() {
  BiosSetMode(0x03);
  DrawSegment = kVideoSegment;
  TraceMode("text");
}

void DoubleScanOff() { AndOrRegister(kCrtcIndex, 0x09, 0x70, 0x00); }
void DoubleScanOn() { AndOrRegister(kCrtcIndex, 0x09, 0xFF, 0x80); }

// ---------------------------------------------------- pages, origin, view --

void SetDrawPage(uint8_t page) {
  if (page > 3) return;
  SetDrawOrigin(0, int16_t(200 * page));
}

void SetDrawOrigin(int16_t x, int16_t y) {
  uint16_t bytes = uint16_t(uint16_t(x) / 4 + uint16_t(y) * LineBytes);
  DrawSegment = uint16_t(kVideoSegment + bytes / 16);
}

void ShowPage(uint8_t page) {
  if (page > 3) return;
  SetStartAddress(0, int16_t(200 * page));
}

void SetStartAddress(int16_t x, int16_t y) {
  uint16_t a = uint16_t(uint16_t(x) / 4 + uint16_t(y) * LineBytes);
  Out8(kCrtcIndex, 0x0C);
  Out8(kCrtcData, uint8_t(a >> 8));
  Out8(kCrtcIndex, 0x0D);
  Out8(kCrtcData, uint8_t(a));
  if (pc::GetTraceSink()) pc::Trace("page", std::to_string(y));
}

void SetVirtualWidth(uint16_t width) {
  Out8(kCrtcIndex, 0x13);
  Out8(kCrtcData, uint8_t(width / 8));
  LineBytes = uint16_t(width / 4);
}

// -------------------------------------------------------------- write modes --

void LatchWriteMode() {
  EnableAllPlanes();
  Out16(kGcIndex, 0x4105);
}

void NormalWriteMode() {
  EnableAllPlanes();
  Out16(kGcIndex, 0x4005);
}

// ------------------------------------------------------- whole-page operations --

void CopyPage(uint8_t source, uint8_t target) {
  LatchWriteMode();
  uint16_t from = uint16_t(kPageBytes * source);
  uint16_t to = uint16_t(kPageBytes * target);
  for (uint16_t i = 0; i < kPageBytes; ++i)
    Poke8(kVideoSegment, uint16_t(to + i), Peek8(kVideoSegment, uint16_t(from + i)));
}

void ClearPage(uint8_t page) {
  EnableAllPlanes();
  uint16_t at = uint16_t(kPageBytes * page);
  for (uint16_t i = 0; i < kPageBytes; i += 4) Poke32(kVideoSegment, uint16_t(at + i), 0);
}

void ClearAllPages() {
  uint16_t saved = In16(kSeqIndex);
  EnableAllPlanes();
  for (uint16_t off = 0; off < 32000; ++off) Poke8(kVideoSegment, off, 0);
  for (uint16_t off = 32000; off < 64000; ++off) Poke8(kVideoSegment, off, 0);
  Out16(kSeqIndex, saved);
}

// ------------------------------------------------------- timing and blanking --

void WaitRetrace() {
  while (In8(kInputStatus1) & kRetraceBit) {
  }
  while (!(In8(kInputStatus1) & kRetraceBit)) {
  }
}

void ScreenOff() { AndOrRegister(kSeqIndex, 0x01, 0xFF, 0x20); }

void ScreenOn() {
  WaitRetrace();
  AndOrRegister(kSeqIndex, 0x01, 0xDF, 0x00);
}

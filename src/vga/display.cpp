/*
 * Switches the VGA between planar, linear and text modes and manages pages, display start, write
 * modes, blanking and retrace waits. Drawing follows DrawSegment and scrolling follows the CRTC
 * start address, so one page can be shown while another is drawn. LineBytes links the two and is
 * set by SetVirtualWidth. Register helpers change single bits and keep the others.
 */
#include "vga/display.h"

#include "platform/pc.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"

uint16_t DrawSegment = kVideoSegment;
uint16_t LineBytes = 80;

namespace {

namespace crtc = vgareg::crtc;
namespace gc = vgareg::gc;
namespace port = vgareg::port;
namespace seq = vgareg::seq;
// Each byte address covers four pixels, one per plane: 320 * 200 / 4. Four pages take 64000 bytes
// of the 64 KB window.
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

void EnableAllPlanes() { Out16(port::kSeqIndex, vgareg::IndexData(seq::kMapMask, seq::kAllPlanes)); }

void TraceMode(const char* name) { pc::Trace({pc::TraceKind::kMode, name}); }

}  // namespace

// ------------------------------------------------------------ mode switches --

void SetPlanarMode() {
  BiosSetMode(0x13);
  AndOrRegister(port::kSeqIndex, seq::kMemoryMode, uint8_t(~seq::kChain4), seq::kOddEvenOff);
  EnableAllPlanes();
  DrawSegment = kVideoSegment;
  // With all planes enabled each write clears four pixels, so this loop clears all 256 KB.
  for (uint32_t off = 0; off < 0x10000; ++off) Poke8(kVideoSegment, uint16_t(off), 0);
  // Leaving double-word for byte addressing makes the display fetch consecutive bytes, matching
  // the unchained memory layout.
  AndOrRegister(port::kCrtcIndex, crtc::kUnderline, uint8_t(~crtc::kDoubleWord), 0x00);
  AndOrRegister(port::kCrtcIndex, crtc::kModeControl, 0xFF, crtc::kByteMode);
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

// Off also clears the lines-per-row count: every row is one raster line.
void DoubleScanOff() { AndOrRegister(port::kCrtcIndex, crtc::kMaxScanLine, 0x70, 0x00); }
void DoubleScanOn() { AndOrRegister(port::kCrtcIndex, crtc::kMaxScanLine, 0xFF, crtc::kDoubleScan); }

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
  // Counted in bytes per plane, so x moves in steps of 4 pixels.
  uint16_t a = uint16_t(uint16_t(x) / 4 + uint16_t(y) * LineBytes);
  Out8(port::kCrtcIndex, crtc::kStartHigh);
  Out8(port::kCrtcData, uint8_t(a >> 8));
  Out8(port::kCrtcIndex, crtc::kStartLow);
  Out8(port::kCrtcData, uint8_t(a));
  pc::Trace({.kind = pc::TraceKind::kPage, .line = y});
}

void SetVirtualWidth(uint16_t width) {
  Out8(port::kCrtcIndex, crtc::kOffset);
  // The register counts units of 8 pixels: width 320 writes 40 and gives 80 bytes per line.
  Out8(port::kCrtcData, uint8_t(width / 8));
  LineBytes = uint16_t(width / 4);
}

// -------------------------------------------------------------- write modes --

void LatchWriteMode() {
  EnableAllPlanes();
  // In this mode a write stores the latches filled by the last read, so one byte move copies four
  // pixels.
  Out16(port::kGcIndex, vgareg::IndexData(gc::kMode, gc::kShift256 | 1));  // write mode 1
}

void NormalWriteMode() {
  EnableAllPlanes();
  Out16(port::kGcIndex, vgareg::IndexData(gc::kMode, gc::kShift256));  // write mode 0
}

// ------------------------------------------------------- whole-page operations --

void CopyPage(uint8_t source, uint8_t target) {
  // Write mode 1 stays on afterwards; call NormalWriteMode before drawing pixel data.
  LatchWriteMode();
  uint16_t from = uint16_t(kPageBytes * source);
  uint16_t to = uint16_t(kPageBytes * target);
  MoveBytes8(kVideoSegment, from, to, kPageBytes);
}

void ClearPage(uint8_t page) {
  // Needs write mode 0, as mode 1 would ignore the zeros written.
  EnableAllPlanes();
  uint16_t at = uint16_t(kPageBytes * page);
  for (uint16_t i = 0; i < kPageBytes; i += 4) Poke32(kVideoSegment, uint16_t(at + i), 0);
}

void ClearAllPages() {
  // One word holds the sequencer index and its data, so the last line restores both.
  uint16_t saved = In16(port::kSeqIndex);
  EnableAllPlanes();
  for (uint16_t off = 0; off < 32000; ++off) Poke8(kVideoSegment, off, 0);
  for (uint16_t off = 32000; off < 64000; ++off) Poke8(kVideoSegment, off, 0);
  Out16(port::kSeqIndex, saved);
}

// ------------------------------------------------------- timing and blanking --

void WaitRetrace() {
  // Lets a retrace already running end first; otherwise two quick calls could count the same frame
  // twice.
  while (In8(port::kInputStatus1) & vgareg::status::kVerticalRetrace) {
  }
  while (!(In8(port::kInputStatus1) & vgareg::status::kVerticalRetrace)) {
  }
}

void ScreenOff() { AndOrRegister(port::kSeqIndex, seq::kClockingMode, 0xFF, seq::kScreenOff); }

void ScreenOn() {
  // Turning the picture on during retrace avoids showing part of a frame.
  WaitRetrace();
  AndOrRegister(port::kSeqIndex, seq::kClockingMode, uint8_t(~seq::kScreenOff), 0x00);
}

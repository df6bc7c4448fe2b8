// The VGA's ports, register indexes and the bit fields in use, for the VGA
// model, the video BIOS and the program that programs the card.
#pragma once

#include <cstdint>

namespace vgareg {

namespace port {
constexpr uint16_t kAttrIndexData = 0x3C0;  // index and data writes alternate
constexpr uint16_t kAttrDataRead = 0x3C1;
constexpr uint16_t kMiscWrite = 0x3C2;  // read: Input Status 0
constexpr uint16_t kSeqIndex = 0x3C4;
constexpr uint16_t kSeqData = 0x3C5;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kDacReadIndex = 0x3C7;  // read: DAC state
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kMiscRead = 0x3CC;
constexpr uint16_t kGcIndex = 0x3CE;
constexpr uint16_t kGcData = 0x3CF;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint16_t kInputStatus1Mono = 0x3BA;
}  // namespace port

// A word written to an index port: the index in the low byte, the data in the high byte.
constexpr uint16_t IndexData(uint8_t index, uint8_t data) { return uint16_t(uint16_t(data) << 8 | index); }

// Input Status 1 bits.
namespace status {
constexpr uint8_t kDisplayDisabled = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;
}  // namespace status

// Sequencer.
namespace seq {
constexpr int kCount = 5;
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kClockingMode = 0x01;
constexpr uint8_t kMapMask = 0x02;
constexpr uint8_t kCharacterMap = 0x03;
constexpr uint8_t kMemoryMode = 0x04;
// Clocking Mode bits.
constexpr uint8_t kEightDotChars = 0x01;
constexpr uint8_t kScreenOff = 0x20;
// Memory Mode bits.
constexpr uint8_t kOddEvenOff = 0x04;
constexpr uint8_t kChain4 = 0x08;
constexpr uint8_t kAllPlanes = 0x0F;  // Map Mask
}  // namespace seq

// Graphics Controller.
namespace gc {
constexpr int kCount = 9;
constexpr uint8_t kSetReset = 0x00;
constexpr uint8_t kEnableSetReset = 0x01;
constexpr uint8_t kColorCompare = 0x02;
constexpr uint8_t kDataRotate = 0x03;  // bits 2-0 rotation, 4-3 logical function
constexpr uint8_t kReadMapSelect = 0x04;
constexpr uint8_t kMode = 0x05;  // bits 1-0 write mode, bit 3 read mode, bit 6 256-colour shift
constexpr uint8_t kMisc = 0x06;  // bits 3-2 memory map
constexpr uint8_t kColorDontCare = 0x07;
constexpr uint8_t kBitMask = 0x08;
// Mode bits.
constexpr uint8_t kWriteModeMask = 0x03;
constexpr uint8_t kReadModeCompare = 0x08;
constexpr uint8_t kShift256 = 0x40;
}  // namespace gc

// CRT Controller.
namespace crtc {
constexpr int kCount = 25;
constexpr uint8_t kHorizontalDisplayEnd = 0x01;
constexpr uint8_t kOverflow = 0x07;
constexpr uint8_t kMaxScanLine = 0x09;  // bits 4-0 lines per row - 1, bit 7 double scan
constexpr uint8_t kStartHigh = 0x0C;
constexpr uint8_t kStartLow = 0x0D;
constexpr uint8_t kCursorHigh = 0x0E;
constexpr uint8_t kCursorLow = 0x0F;
constexpr uint8_t kVerticalRetraceEnd = 0x11;  // bit 7 protects 00h-07h
constexpr uint8_t kVerticalDisplayEnd = 0x12;
constexpr uint8_t kOffset = 0x13;
constexpr uint8_t kUnderline = 0x14;    // bit 6 doubleword addressing
constexpr uint8_t kModeControl = 0x17;  // bit 6 byte addressing
// Bits.
constexpr uint8_t kScanLinesMask = 0x1F;
constexpr uint8_t kDoubleScan = 0x80;
constexpr uint8_t kProtect = 0x80;
constexpr uint8_t kOverflowLineCompare = 0x10;
constexpr uint8_t kOverflowDisplayEnd8 = 0x02;
constexpr uint8_t kOverflowDisplayEnd9 = 0x40;
constexpr uint8_t kDoubleWord = 0x40;
constexpr uint8_t kByteMode = 0x40;
}  // namespace crtc

// Attribute Controller.
namespace attr {
constexpr int kCount = 21;
constexpr uint8_t kPalette0 = 0x00;  // 00h-0Fh
constexpr uint8_t kModeControl = 0x10;
constexpr uint8_t kColorSelect = 0x14;
// Index register bit: the palette drives the screen (clear while it is being loaded).
constexpr uint8_t kPaletteSource = 0x20;
constexpr uint8_t kIndexMask = 0x3F;
// Mode Control bits.
constexpr uint8_t kGraphics = 0x01;
constexpr uint8_t kLineGraphics = 0x04;
constexpr uint8_t kBlink = 0x08;
constexpr uint8_t kPaletteBits54 = 0x80;  // bits 5-4 of the colour from Color Select
}  // namespace attr

}  // namespace vgareg

// The ports of the timer (the 8253 PIT), the interrupt controller (the 8259
// PIC) and the keyboard controller, with the command bytes in use, for their
// models, the BIOS and the program that programs them.
#pragma once

#include <cstdint>

namespace pitreg {

namespace port {
constexpr uint16_t kChannel0 = 0x40;  // the system timer's count (IRQ 0)
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kCommand = 0x43;  // the mode/command byte
}  // namespace port

// The command byte: the channel in bits 7-6, how the count is read and
// written in bits 5-4, the counting mode in bits 3-1 (bit 0, BCD, unused).
namespace access {
constexpr uint8_t kLatch = 0;  // latch the count for reading; the mode bits are ignored
constexpr uint8_t kLow = 1;
constexpr uint8_t kHigh = 2;
constexpr uint8_t kLowThenHigh = 3;
}  // namespace access
namespace mode {
constexpr uint8_t kRateGenerator = 2;
constexpr uint8_t kSquareWave = 3;
}  // namespace mode
constexpr uint8_t Command(uint8_t channel, uint8_t access, uint8_t mode) {
  return uint8_t(channel << 6 | access << 4 | mode << 1);
}
constexpr uint8_t ChannelOf(uint8_t command) { return command >> 6; }
constexpr uint8_t AccessOf(uint8_t command) { return (command >> 4) & 3; }
constexpr uint8_t ModeOf(uint8_t command) { return (command >> 1) & 7; }

}  // namespace pitreg

namespace picreg {

namespace port {
constexpr uint16_t kCommand = 0x20;  // read: the request register
constexpr uint16_t kMask = 0x21;     // the interrupt mask
}  // namespace port

// Command bytes: end of interrupt for the highest level in service, or for
// the level in bits 2-0.
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kSpecificEndOfInterrupt = 0x60;
constexpr uint8_t kSpecificMask = 0xF8;

}  // namespace picreg

namespace kbdreg {

namespace port {
constexpr uint16_t kData = 0x60;     // the last scan code
constexpr uint16_t kControl = 0x61;  // the system control port
}  // namespace port

// Control bit 7, set and cleared again to acknowledge a scan code.
constexpr uint8_t kAcknowledge = 0x80;

}  // namespace kbdreg

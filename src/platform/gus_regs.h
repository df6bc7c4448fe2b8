// The GF1 card's ports and registers, for the card model and for the
// program that drives it through its ports.
#pragma once

#include <cstdint>

namespace gf1 {

// Ports, as offsets from the card's base port.
namespace port {
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;  // a real 16-bit register
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDramData = 0x107;
}  // namespace port

// Registers behind Register Select. Voice registers act on the voice in
// Voice Select; each is read back at its number + 80h.
namespace reg {
constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequency = 0x01;
constexpr uint8_t kStartHigh = 0x02;
constexpr uint8_t kStartLow = 0x03;
constexpr uint8_t kEndHigh = 0x04;
constexpr uint8_t kEndLow = 0x05;
constexpr uint8_t kRampRate = 0x06;
constexpr uint8_t kRampStart = 0x07;
constexpr uint8_t kRampEnd = 0x08;
constexpr uint8_t kVolume = 0x09;
constexpr uint8_t kCurrentHigh = 0x0A;
constexpr uint8_t kCurrentLow = 0x0B;
constexpr uint8_t kPan = 0x0C;
constexpr uint8_t kRampControl = 0x0D;
constexpr uint8_t kActiveVoices = 0x0E;
constexpr uint8_t kReadOffset = 0x80;
constexpr uint8_t Read(uint8_t voiceRegister) { return uint8_t(voiceRegister | kReadOffset); }
constexpr uint8_t kIrqSource = 0x8F;  // read only
// Card-wide registers, read back at the same number.
constexpr uint8_t kDmaControl = 0x41;
constexpr uint8_t kDramLow = 0x43;
constexpr uint8_t kDramHigh = 0x44;
constexpr uint8_t kTimerControl = 0x45;
constexpr uint8_t kSamplingControl = 0x49;
constexpr uint8_t kReset = 0x4C;
}  // namespace reg

// Voice Control (00h) and Ramp Control (0Dh) bits.
namespace control {
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kStop = 0x02;
constexpr uint8_t kHalt = kStopped | kStop;  // what a write of 3 asks for
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kIrqEnable = 0x20;
constexpr uint8_t kBackwards = 0x40;  // Ramp Control: the volume decreases
constexpr uint8_t kIrqPending = 0x80;
}  // namespace control

// Reset register (4Ch) bits.
namespace reset {
constexpr uint8_t kRun = 0x01;  // 0: master reset
constexpr uint8_t kDacEnable = 0x02;
constexpr uint8_t kIrqEnable = 0x04;
}  // namespace reset

// Mix Control (port 000h) bits.
namespace mix {
constexpr uint8_t kLineInOff = 0x01;
constexpr uint8_t kLineOutOff = 0x02;
}  // namespace mix

// IRQ Status (port 006h) bits.
namespace irq {
constexpr uint8_t kWaveTable = 0x20;
constexpr uint8_t kVolumeRamp = 0x40;
}  // namespace irq

// DMA Control (41h) and Sampling Control (49h): the interrupt pending bit,
// cleared by reading the register.
constexpr uint8_t kDmaIrqPending = 0x40;

// Active Voices (0Eh): the voice count minus one in bits 4-0; bits 7-6 are
// written as ones.
constexpr uint8_t ActiveVoices(int voices) { return uint8_t(0xC0 | (voices - 1)); }
constexpr uint8_t kActiveVoicesMask = 0x1F;

// The 20-bit DRAM address in a voice's high/low register pair: high holds
// bits 19-7 in its bits 12-0, low holds bits 6-0 in its bits 15-9.
constexpr uint16_t AddressHigh(uint32_t address) { return uint16_t((address >> 7) & 0x1FFF); }
constexpr uint16_t AddressLow(uint32_t address) { return uint16_t((address & 0x7F) << 9); }
constexpr uint32_t AddressFrom(uint16_t high, uint16_t low) {
  return ((uint32_t(high) << 7) | ((low >> 9) & 0x7F)) & 0xFFFFF;
}

}  // namespace gf1

// Register access to the GF1: each access selects the register at Register
// Select and moves the data at Data Low (16 bit) or Data High (8 bit). The
// forms without a base port use GusBasePort.
#pragma once

#include <cstdint>

#include "platform/gus_regs.h"
#include "platform/pc.h"
#include "sound/gus.h"

namespace gusport {

inline void SelectVoice(uint16_t base, uint8_t voice) {
  Out8(uint16_t(base + gf1::port::kVoiceSelect), voice);
}
inline void Write8(uint16_t base, uint8_t reg, uint8_t value) {
  Out8(uint16_t(base + gf1::port::kRegisterSelect), reg);
  Out8(uint16_t(base + gf1::port::kDataHigh), value);
}
inline void Write16(uint16_t base, uint8_t reg, uint16_t value) {
  Out8(uint16_t(base + gf1::port::kRegisterSelect), reg);
  Out16(uint16_t(base + gf1::port::kDataLow), value);
}
inline uint8_t Read8(uint16_t base, uint8_t reg) {
  Out8(uint16_t(base + gf1::port::kRegisterSelect), reg);
  return In8(uint16_t(base + gf1::port::kDataHigh));
}
inline uint16_t Read16(uint16_t base, uint8_t reg) {
  Out8(uint16_t(base + gf1::port::kRegisterSelect), reg);
  return In16(uint16_t(base + gf1::port::kDataLow));
}
// A 20-bit address into the register pair highReg / highReg + 1.
inline void WriteAddress(uint16_t base, uint8_t highReg, uint32_t address) {
  Write16(base, highReg, gf1::AddressHigh(address));
  Write16(base, uint8_t(highReg + 1), gf1::AddressLow(address));
}
// A 20-bit address from a register pair (read numbers, e.g. the playing position).
inline uint32_t ReadAddress(uint16_t base, uint8_t highReg) {
  uint16_t high = Read16(base, highReg);
  uint16_t low = Read16(base, uint8_t(highReg + 1));
  return gf1::AddressFrom(high, low);
}

inline void SelectVoice(uint8_t voice) { SelectVoice(GusBasePort, voice); }
inline void Write8(uint8_t reg, uint8_t value) { Write8(GusBasePort, reg, value); }
inline void Write16(uint8_t reg, uint16_t value) { Write16(GusBasePort, reg, value); }
inline uint16_t Read16(uint8_t reg) { return Read16(GusBasePort, reg); }
inline void WriteAddress(uint8_t highReg, uint32_t address) { WriteAddress(GusBasePort, highReg, address); }
inline uint32_t ReadAddress(uint8_t highReg) { return ReadAddress(GusBasePort, highReg); }

}  // namespace gusport

// Register access to the GF1 for the player's timer handler: each access
// selects the register at base+103h and moves the data at base+104h (16 bit)
// or base+105h (8 bit).
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "sound/gus.h"

namespace gusport {

inline void SelectVoice(uint8_t voice) { Out8(uint16_t(GusBasePort + 0x102), voice); }
inline void Write8(uint8_t reg, uint8_t value) {
  Out8(uint16_t(GusBasePort + 0x103), reg);
  Out8(uint16_t(GusBasePort + 0x105), value);
}
inline void Write16(uint8_t reg, uint16_t value) {
  Out8(uint16_t(GusBasePort + 0x103), reg);
  Out16(uint16_t(GusBasePort + 0x104), value);
}
inline uint16_t Read16(uint8_t reg) {
  Out8(uint16_t(GusBasePort + 0x103), reg);
  return In16(uint16_t(GusBasePort + 0x104));
}
// A 20-bit address into the register pair reg (high) / reg + 1 (low).
inline void WriteAddress(uint8_t reg, uint32_t address) {
  address &= 0xFFFFF;
  Write16(reg, uint16_t(address >> 7));
  Write16(uint8_t(reg + 1), uint16_t((address & 0x7F) << 9));
}
// The playing position from 8Ah/8Bh.
inline uint32_t ReadAddress(uint8_t reg) {
  uint16_t high = Read16(reg);
  uint16_t low = Read16(uint8_t(reg + 1));
  return ((uint32_t(high) << 7) | ((low >> 9) & 0x7F)) & 0xFFFFF;
}

}  // namespace gusport

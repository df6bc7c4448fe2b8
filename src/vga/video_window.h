// Byte, word and doubleword accesses to the 64 KB video window at A000h, and
// the two plane registers the drawing code switches most. An address
// segment:offset (offset wrapping at 64 KB, as in real mode) that falls outside
// the window reaches no video memory: stores there are dropped and loads read
// FFh, so a line drawn off the end of page 3 never touches anything else.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/vga_regs.h"
#include "vga/display.h"

namespace vgawin {

constexpr uint32_t kWindowBase = 0xA0000;
constexpr uint32_t kWindowSize = 0x10000;

inline bool InWindow(uint16_t seg, uint16_t off) {
  return (uint32_t(seg) << 4) + off - kWindowBase < kWindowSize;
}
// True when all `size` bytes from seg:off lie in the window without the
// offset wrapping inside the access.
inline bool InWindow(uint16_t seg, uint16_t off, uint32_t size) {
  return uint32_t(off) + size <= 0x10000u && InWindow(seg, off) && InWindow(seg, uint16_t(off + size - 1));
}

inline void Store8(uint16_t seg, uint16_t off, uint8_t v) {
  if (InWindow(seg, off)) Poke8(seg, off, v);
}
inline void Store16(uint16_t seg, uint16_t off, uint16_t v) {
  if (InWindow(seg, off, 2)) return Poke16(seg, off, v);
  Store8(seg, off, uint8_t(v));
  Store8(seg, uint16_t(off + 1), uint8_t(v >> 8));
}
inline void Store32(uint16_t seg, uint16_t off, uint32_t v) {
  if (InWindow(seg, off, 4)) return Poke32(seg, off, v);
  for (int i = 0; i < 4; ++i) Store8(seg, uint16_t(off + i), uint8_t(v >> (8 * i)));
}
inline uint8_t Load8(uint16_t seg, uint16_t off) { return InWindow(seg, off) ? Peek8(seg, off) : 0xFF; }

// One byte moved from video memory to video memory: under the latch write
// mode this copies all four planes at once.
inline void Move8(uint16_t fromSeg, uint16_t fromOff, uint16_t toSeg, uint16_t toOff) {
  uint8_t v = Load8(fromSeg, fromOff);
  Store8(toSeg, toOff, v);
}

// Sequencer Map Mask: the planes a processor write goes to.
inline void SetMapMask(uint8_t mask) {
  Out16(vgareg::port::kSeqIndex, vgareg::IndexData(vgareg::seq::kMapMask, mask));
}
// Graphics Controller Read Map Select: the plane a read comes from.
inline void SetReadMap(uint8_t plane) {
  Out16(vgareg::port::kGcIndex, vgareg::IndexData(vgareg::gc::kReadMapSelect, uint8_t(plane & 3)));
}

// Paragraph of page p: page p starts at byte 16000p, paragraph 1000p.
inline uint16_t PageSegment(int16_t page) { return uint16_t(kVideoSegment + 1000 * page); }

}  // namespace vgawin

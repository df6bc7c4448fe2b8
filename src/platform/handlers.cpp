/*
 * Gives each host function its own far address, 16 bytes apart, and finds the function again from
 * that address.
 */
#include "platform/handlers.h"

namespace pc {

uint32_t HandlerTable::AddressOf(Fn fn) {
  // A function seen before keeps its address; the second distinct one gets F000:E010.
  for (size_t i = 0; i < fns_.size(); ++i)
    if (fns_[i] == fn) return (uint32_t(kSegment) << 16) | uint16_t(kFirstOffset + 16 * i);
  fns_.push_back(fn);
  return (uint32_t(kSegment) << 16) | uint16_t(kFirstOffset + 16 * (fns_.size() - 1));
}

HandlerTable::Fn HandlerTable::At(uint32_t farPtr) const {
  if ((farPtr >> 16) != kSegment) return nullptr;
  uint16_t off = uint16_t(farPtr);
  if (off < kFirstOffset || (off - kFirstOffset) % 16 != 0) return nullptr;
  size_t i = (off - kFirstOffset) / 16;
  return i < fns_.size() ? fns_[i] : nullptr;
}

}  // namespace pc

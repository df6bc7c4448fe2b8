#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// Interrupt handlers are host functions; each gets a far address in the BIOS
// code segment so that vectors can hold it, be saved, restored and chained.
class HandlerTable {
 public:
  using Fn = void (*)();
  static constexpr uint16_t kSegment = 0xF000;
  static constexpr uint16_t kFirstOffset = 0xE000;
  // The BIOS's bare IRET, where unused vectors point.
  static constexpr uint32_t kIret = (uint32_t(kSegment) << 16) | 0xFF53;

  uint32_t AddressOf(Fn fn);
  // The function at a far address, or nullptr (an IRET).
  Fn At(uint32_t farPtr) const;

 private:
  std::vector<Fn> fns_;
};

}  // namespace pc

#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// The first megabyte (plus the 64 KB above it reachable from FFFFh:xxxx).
// The video window A0000h..BFFFFh is routed to the VGA by the Machine; the
// bytes here at those addresses are never used.
class Memory {
 public:
  static constexpr uint32_t kSize = 0x110000;
  Memory() : bytes_(kSize, 0) {}

  uint8_t* Ptr(uint16_t seg, uint16_t off) { return bytes_.data() + ((uint32_t(seg) << 4) + off); }
  uint8_t ReadLinear(uint32_t lin) const { return lin < kSize ? bytes_[lin] : 0xFF; }
  void WriteLinear(uint32_t lin, uint8_t v) {
    if (lin < kSize) bytes_[lin] = v;
  }
  uint16_t ReadWord(uint32_t lin) const { return uint16_t(ReadLinear(lin) | (ReadLinear(lin + 1) << 8)); }
  void WriteWord(uint32_t lin, uint16_t v) {
    WriteLinear(lin, uint8_t(v));
    WriteLinear(lin + 1, uint8_t(v >> 8));
  }
  uint32_t ReadDword(uint32_t lin) const { return ReadWord(lin) | (uint32_t(ReadWord(lin + 2)) << 16); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace pc

// A fresh machine in the planar mode, with helpers that read pixels and
// fill pages straight from the device model.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/test_machine.h"
#include "vga/display.h"

namespace kivtest {

class PlanarTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetPlanarMode();
  }
  // Pixel (x, y) of page `page` as the planes hold it.
  uint8_t Pixel(int x, int y, int page = 0) const {
    uint32_t off = uint32_t(page * 16000 + y * 80 + (x >> 2));
    return machine->vga.plane(x & 3)[off & 0xFFFF];
  }
  void SetPixel(int x, int y, int page, uint8_t v) {
    machine->vga.plane(x & 3)[(page * 16000 + y * 80 + (x >> 2)) & 0xFFFF] = v;
  }
  // Fills every plane byte of a page with `v`.
  void FillPage(int page, uint8_t v) {
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = 0; o < 16000; ++o) machine->vga.plane(p)[page * 16000 + o] = v;
  }
  // Fills a page with a pattern that differs from pixel to pixel.
  void PatternPage(int page, uint8_t salt = 0) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) SetPixel(x, y, page, uint8_t((x * 7 + y * 13 + salt) | 1));
  }
  bool PageEquals(int a, int b) const {
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = 0; o < 16000; ++o)
        if (machine->vga.plane(p)[a * 16000 + o] != machine->vga.plane(p)[b * 16000 + o]) return false;
    return true;
  }
  // A copy of all four planes.
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> s(4 * 65536);
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = 0; o < 65536; ++o) s[p * 65536 + o] = machine->vga.plane(p)[o];
    return s;
  }
  // Number of plane bytes at offsets [from, to) that differ from a snapshot.
  int Changed(const std::vector<uint8_t>& before, uint32_t from, uint32_t to) const {
    int n = 0;
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = from; o < to; ++o) n += machine->vga.plane(p)[o] != before[p * 65536 + o];
    return n;
  }
};

}  // namespace kivtest

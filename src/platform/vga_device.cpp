// Minimal stand-in so the machine builds; the full model replaces it.
#include "platform/vga_device.h"

#include "platform/machine.h"

namespace pc {

Vga::Vga(Machine& m) : machine_(m) {
  for (auto& p : planes_) p.assign(65536, 0);
}
void Vga::Reset() {}
uint8_t Vga::Read8(uint32_t off) { return planes_[off & 3][(off >> 2) & 0xFFFF]; }
void Vga::Write8(uint32_t off, uint8_t v) { planes_[off & 3][(off >> 2) & 0xFFFF] = v; }
uint8_t Vga::In8(uint16_t port) {
  if (port == 0x3DA) {
    uint64_t t = machine_.now() - machine_.lastRetraceAt();
    return t < 76 * kSubTicksPerTick ? 0x09 : 0x00;
  }
  return 0xFF;
}
void Vga::Out8(uint16_t port, uint8_t value) {}
void Vga::OnRetraceStart() {}
void Vga::Render(Frame& out) const {
  out.width = 320;
  out.height = 200;
  out.rgb.assign(320 * 200 * 3, 0);
}
void Vga::SetDac(int entry, uint8_t r, uint8_t g, uint8_t b) {}

}  // namespace pc

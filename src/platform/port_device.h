#pragma once

#include <cstdint>

namespace pc {

// A device on the I/O bus. A 16-bit access to a device that has no 16-bit
// register of its own is two byte accesses, low byte at the port, high byte
// at port + 1, as an x86 `out dx, ax` reaches an 8-bit device.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In8(uint16_t port) { return 0xFF; }
  virtual void Out8(uint16_t port, uint8_t value) {}
  virtual uint16_t In16(uint16_t port);
  virtual void Out16(uint16_t port, uint16_t value);
};

}  // namespace pc

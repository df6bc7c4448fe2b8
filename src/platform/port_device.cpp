/*
 * Splits word accesses into two virtual byte calls, made in separate statements so the low byte
 * goes first.
 */
#include "platform/port_device.h"

namespace pc {

uint16_t PortDevice::In16(uint16_t port) {
  uint8_t lo = In8(port);
  uint8_t hi = In8(uint16_t(port + 1));
  return uint16_t(lo | (hi << 8));
}

void PortDevice::Out16(uint16_t port, uint16_t value) {
  Out8(port, uint8_t(value));
  Out8(uint16_t(port + 1), uint8_t(value >> 8));
}

}  // namespace pc

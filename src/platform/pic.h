#pragma once

#include <cstdint>

#include "platform/port_device.h"

namespace pc {

// The master 8259 interrupt controller (ports 20h/21h): request and in-service
// bits, the mask register, and the non-specific end-of-interrupt (20h to 20h).
class Pic : public PortDevice {
 public:
  void Reset();
  void Raise(int irq) { request_ |= uint8_t(1u << irq); }
  // The IRQ that may be delivered now (highest priority requested, unmasked,
  // above every in-service level), or -1.
  int Deliverable() const;
  // The CPU takes the interrupt: request cleared, in-service set.
  void Acknowledge(int irq);
  uint8_t inService() const { return inService_; }
  uint8_t requests() const { return request_; }

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

 private:
  uint8_t request_ = 0, inService_ = 0, mask_ = 0;
};

}  // namespace pc

#include "platform/pic.h"

#include <bit>

#include "platform/pc_regs.h"

namespace pc {

void Pic::Reset() { request_ = inService_ = mask_ = 0; }

int Pic::Deliverable() const {
  uint8_t ready = request_ & ~mask_;
  if (ready == 0) return -1;
  int irq = std::countr_zero(ready);
  // None while an equal or higher level is being served.
  return (inService_ & ((2u << irq) - 1)) ? -1 : irq;
}

void Pic::Acknowledge(int irq) {
  request_ &= uint8_t(~(1u << irq));
  inService_ |= uint8_t(1u << irq);
}

uint8_t Pic::In8(uint16_t port) { return port == picreg::port::kMask ? mask_ : request_; }

void Pic::Out8(uint16_t port, uint8_t value) {
  if (port == picreg::port::kMask) {
    mask_ = value;
  } else if (value == picreg::kEndOfInterrupt) {  // the highest level in service ends
    for (int irq = 0; irq < 8; ++irq)
      if (inService_ & (1u << irq)) {
        inService_ &= uint8_t(~(1u << irq));
        break;
      }
  } else if ((value & picreg::kSpecificMask) == picreg::kSpecificEndOfInterrupt) {
    inService_ &= uint8_t(~(1u << (value & 7)));
  }
}

}  // namespace pc

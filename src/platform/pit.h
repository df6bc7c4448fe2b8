#pragma once

#include <cstdint>

#include "platform/port_device.h"

namespace pc {

class Machine;

// Channel 0 of the 8253/8254 interval timer (ports 40h, 43h), counting the
// 1,193,182 Hz input clock and raising IRQ 0 once per period in modes 2 and 3.
// A control word stops the channel until its reload value is written; a new
// reload written while counting takes effect at the end of the current period.
// The count is read after a latch command (04h), low byte then high byte.
class Pit : public PortDevice {
 public:
  explicit Pit(Machine& m) : machine_(m) {}
  void Reset();

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // Tick (not sub-tick) of the next IRQ 0, or UINT64_MAX while stopped.
  uint64_t nextIrqTick() const { return running_ ? periodStart_ + period_ : UINT64_MAX; }
  // Called by the machine when the period ends.
  void PeriodEnded();
  uint32_t reload() const { return period_; }
  uint8_t mode() const { return mode_; }
  uint16_t CountAt(uint64_t tick) const;

 private:
  Machine& machine_;
  uint8_t mode_ = 3, access_ = 3;
  bool running_ = false;
  uint64_t periodStart_ = 0;    // tick at which the current period began
  uint32_t period_ = 65536;     // current period in ticks
  uint32_t pendingReload_ = 0;  // 0: none
  uint16_t writeLatch_ = 0;
  bool writeHigh_ = false;  // next write is the high byte
  bool latched_ = false;
  uint16_t latch_ = 0;
  bool readHigh_ = false;
};

}  // namespace pc

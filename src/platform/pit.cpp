#include "platform/pit.h"

#include "platform/machine.h"
#include "platform/pc_regs.h"

namespace pc {

void Pit::Reset() {
  // The BIOS leaves channel 0 in mode 3 with reload 65536 (18.2 Hz).
  mode_ = 3;
  access_ = 3;
  running_ = true;
  periodStart_ = machine_.ticks();
  period_ = 65536;
  pendingReload_ = 0;
  writeHigh_ = false;
  latched_ = false;
  readHigh_ = false;
}

// With a period of 100 and 230 ticks elapsed, 230 % 100 = 30, so the count is 70.
uint16_t Pit::CountAt(uint64_t tick) const {
  if (!running_) return uint16_t(period_);
  uint64_t elapsed = tick - periodStart_;
  // A period of 65536 counts down from 0 (= 65536).
  return uint16_t(period_ - (elapsed % period_));
}

void Pit::PeriodEnded() {
  // The old period is added before a pending one replaces it, so periods follow back to back even
  // if this call comes late.
  periodStart_ += period_;
  if (pendingReload_) {
    period_ = pendingReload_;
    pendingReload_ = 0;
  }
}

uint8_t Pit::In8(uint16_t port) {
  if (port != pitreg::port::kChannel0) return 0xFF;
  uint16_t value = latched_ ? latch_ : CountAt(machine_.ticks());
  uint8_t out;
  if (access_ == pitreg::access::kLow) {
    out = uint8_t(value);
    latched_ = false;
  } else if (access_ == pitreg::access::kHigh) {
    out = uint8_t(value >> 8);
    latched_ = false;
  } else if (!readHigh_) {
    out = uint8_t(value);
    readHigh_ = true;
  } else {
    out = uint8_t(value >> 8);
    readHigh_ = false;
    latched_ = false;
  }
  return out;
}

void Pit::Out8(uint16_t port, uint8_t value) {
  if (port == pitreg::port::kCommand) {
    if (pitreg::ChannelOf(value) != 0) return;  // only channel 0 is modelled
    uint8_t access = pitreg::AccessOf(value);
    if (access == pitreg::access::kLatch) {  // the count of this moment, held until it is read
      latch_ = CountAt(machine_.ticks());
      latched_ = true;
      readHigh_ = false;
      return;
    }
    access_ = access;
    mode_ = pitreg::ModeOf(value);
    if (mode_ > 5) mode_ -= 4;
    running_ = false;  // waits for its reload value
    writeHigh_ = false;
    readHigh_ = false;
    latched_ = false;
    pendingReload_ = 0;
    machine_.Reschedule();
    return;
  }
  if (port != pitreg::port::kChannel0) return;
  bool complete = false;
  if (access_ == pitreg::access::kLow) {
    writeLatch_ = value;
    complete = true;
  } else if (access_ == pitreg::access::kHigh) {
    writeLatch_ = uint16_t(value << 8);
    complete = true;
  } else if (!writeHigh_) {
    writeLatch_ = (writeLatch_ & 0xFF00) | value;
    writeHigh_ = true;
  } else {
    writeLatch_ = uint16_t((writeLatch_ & 0x00FF) | (value << 8));
    writeHigh_ = false;
    complete = true;
  }
  if (!complete) return;
  uint32_t reload = writeLatch_ ? writeLatch_ : 65536;
  if (!running_) {
    running_ = true;
    period_ = reload;
    periodStart_ = machine_.ticks();
  } else {
    pendingReload_ = reload;
  }
  machine_.Reschedule();
}

}  // namespace pc

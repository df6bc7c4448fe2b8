#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "platform/port_device.h"

namespace pc {

class Machine;

// The keyboard controller's side the program sees: port 60h holds the last
// scan code, port 61h bit 7 acknowledges it; each queued key event raises IRQ 1
// when its virtual time comes. The next code follows a read of port 60h no
// sooner than a byte takes on the keyboard's serial line (about 1 ms), so a
// handler that reads the port and then chains to another handler that reads
// it again sees the same code twice, however quickly the key was released.
class KeyboardController : public PortDevice {
 public:
  explicit KeyboardController(Machine& m) : machine_(m) {}
  void Reset();
  void Queue(uint64_t tick, uint8_t scanCode);
  // A byte's time on the keyboard's line: 11 bits at about 10 kHz.
  static constexpr uint64_t kByteTicks = 1300;
  uint64_t nextEventTick() const {
    return events_.empty() || outputFull_ ? UINT64_MAX : std::max(events_.front().first, lineFreeTick_);
  }
  void RunDue(uint64_t nowTick);
  size_t pending() const { return events_.size(); }

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

 private:
  Machine& machine_;
  std::deque<std::pair<uint64_t, uint8_t>> events_;  // ordered by time
  uint8_t data_ = 0;
  uint8_t control_ = 0;
  bool outputFull_ = false;
  uint64_t lineFreeTick_ = 0;  // the next code can come from this tick on
};

}  // namespace pc

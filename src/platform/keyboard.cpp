#include "platform/keyboard.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/pc_regs.h"

namespace pc {

void KeyboardController::Reset() {
  events_.clear();
  data_ = 0;
  control_ = 0;
  outputFull_ = false;
  lineFreeTick_ = 0;
}

void KeyboardController::Queue(uint64_t tick, uint8_t scanCode) {
  // Searching past equal ticks keeps codes queued for the same tick in order.
  auto pos = std::upper_bound(events_.begin(), events_.end(), tick,
                              [](uint64_t t, const auto& e) { return t < e.first; });
  events_.insert(pos, {tick, scanCode});
}

void KeyboardController::RunDue(uint64_t nowTick) {
  // The controller sends the next scan code only once the last one was read.
  if (nextEventTick() <= nowTick) {
    data_ = events_.front().second;
    events_.pop_front();
    outputFull_ = true;
    machine_.RaiseIrq(1);
  }
}

uint8_t KeyboardController::In8(uint16_t port) {
  if (port != kbdreg::port::kData) return control_;
  if (outputFull_) {
    outputFull_ = false;
    lineFreeTick_ = machine_.ticks() + kByteTicks;
    machine_.Reschedule();
  }
  return data_;
}

void KeyboardController::Out8(uint16_t port, uint8_t value) {
  if (port == kbdreg::port::kControl) control_ = value;
}

}  // namespace pc

// A music position the linear scenes wait for or test after each frame. A
// module that could not be loaded never reaches it, so the cue also counts
// as reached once `timeoutSeconds` of BIOS time have passed since it was set.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "sound/demo_sound.h"

class MusicCue {
 public:
  MusicCue(uint8_t order, uint8_t row, uint32_t timeoutSeconds)
      : order_(order), row_(row), start_(BiosTicks()), limit_(timeoutSeconds * 182 / 10) {}

  bool Reached() const { return MusicReached(order_, row_) || BiosTicks() - start_ > limit_; }
  void Wait() const {
    while (!Reached()) Spend(12);
  }

 private:
  static uint32_t BiosTicks() { return Peek16(0x40, 0x6C) | (uint32_t(Peek16(0x40, 0x6E)) << 16); }
  uint8_t order_, row_;
  uint32_t start_, limit_;
};

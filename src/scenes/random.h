// The run-time library's random numbers, one generator per scene that draws
// them; each scene seeds its own as it always has.
#pragma once

#include <cstdint>

// A 32-bit congruential generator (seed = seed * 08088405h + 1) whose top
// bits scale to 0..n-1.
class RandomGenerator {
 public:
  void Seed(uint32_t seed) { seed_ = seed; }
  uint16_t Next(uint16_t n) {
    seed_ = seed_ * 0x08088405u + 1;
    return uint16_t((uint64_t(seed_) * n) >> 32);
  }

 private:
  uint32_t seed_ = 0;
};

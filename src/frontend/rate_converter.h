#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend {

// Brings 16-bit stereo audio whose rate may change along the way (the sound
// card's rate follows its number of active voices) to one output rate, by
// linear interpolation. At the output rate itself the samples pass unchanged.
class RateConverter {
 public:
  // The output rate is the rate of the first block unless set before.
  void SetOutputRate(double rate) { outRate_ = rate; }
  double outputRate() const { return outRate_; }
  // Converts `frames` frames at `inRate`; the result is valid until the next call.
  const std::vector<int16_t>& Convert(const int16_t* stereo, size_t frames, double inRate);

 private:
  double outRate_ = 0;
  double position_ = 1.0;  // of the next output frame; 0 is the last frame of the previous block
  int16_t previous_[2] = {0, 0};
  std::vector<int16_t> out_;
};

}  // namespace frontend

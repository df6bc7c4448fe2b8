/*
 * Resamples block by block with linear interpolation; the read position and the last input frame
 * carry over, so blocks must come in order to join without a gap.
 */
#include "frontend/rate_converter.h"

#include <cmath>

namespace frontend {

const std::vector<int16_t>& RateConverter::Convert(const int16_t* stereo, size_t frames, double inRate) {
  out_.clear();
  if (frames == 0 || inRate <= 0) return out_;
  if (outRate_ <= 0) outRate_ = inRate;
  // With the position between input frames even an equal rate is interpolated, so the sound does
  // not jump.
  if (inRate == outRate_ && position_ == 1.0) {
    out_.assign(stereo, stereo + 2 * frames);
  } else {
    const double step = inRate / outRate_;
    const double n = double(frames);
    out_.reserve(size_t(n / step) * 2 + 4);
    // Input frame k - 1 sits at position k; frame -1 is the previous block's last.
    for (; position_ < n; position_ += step) {
      size_t k = size_t(position_);
      double f = position_ - double(k);
      for (int c = 0; c < 2; ++c) {
        double a = k == 0 ? previous_[c] : stereo[2 * (k - 1) + c];
        double b = stereo[2 * k + c];
        out_.push_back(int16_t(std::lround(a + (b - a) * f)));
      }
    }
    // A position of 2.5 after 2 frames becomes 0.5, halfway from `previous_` to the next block's
    // first frame.
    position_ -= n;
  }
  previous_[0] = stereo[2 * (frames - 1)];
  previous_[1] = stereo[2 * (frames - 1) + 1];
  return out_;
}

}  // namespace frontend

// The card's audio at the browser's rate: a Kaiser-windowed sinc filter read
// at any fractional position (a table of phases, interpolated between them),
// band-limited to the lower of the two rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend {

class SincResampler {
 public:
  explicit SincResampler(double outputRate);

  // Converts `frames` frames of 16-bit stereo at `inRate` and appends what
  // can be computed to left() and right(), as floats in [-1, 1]. The filter
  // looks `lookahead()` input frames ahead; at a change of `inRate` it plays
  // out what it holds first.
  void Convert(const int16_t* stereo, size_t frames, double inRate);
  // The end of the stream: the last input frames, followed by silence.
  void Finish();
  std::vector<float>& left() { return left_; }
  std::vector<float>& right() { return right_; }
  double outputRate() const { return outRate_; }
  int lookahead() const { return half_; }

 private:
  void Design(double inRate);
  void Run(size_t end);

  static constexpr int kPhases = 512;
  double outRate_;
  double inRate_ = 0;
  double step_ = 0;  // input frames per output frame
  int half_ = 0;     // taps on each side of the output's position
  // kPhases + 1 rows of 2 * half_ taps, the filter at offsets p / kPhases.
  std::vector<float> table_;
  // Input not yet used up; the next output's position in it is frame
  // `index_` plus `frac_` (kept apart so that blocks never change the sums).
  std::vector<float> inL_, inR_;
  size_t index_ = 0;
  double frac_ = 0;
  std::vector<float> left_, right_;
};

}  // namespace frontend

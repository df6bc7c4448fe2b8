// The card's audio at another rate, through libsoxr's high-quality filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace frontend {

// Brings 16-bit stereo audio whose rate may change along the way (the card's
// rate follows its number of active voices) to one output rate. Audio already
// at the output rate passes unchanged; at a change of input rate the filter
// plays out what it holds and a new one starts.
class Resampler {
 public:
  // An output rate of 0 is the card's own: the rate of the first block that
  // is not silent. The silence before it keeps its duration.
  explicit Resampler(double outputRate = 0);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // 0 while the card's own rate is not known yet.
  double outputRate() const { return outRate_; }
  // True when audio at `inRate` would pass unchanged (Convert would only copy it).
  bool PassesUnchanged(double inRate) const {
    return outRate_ != 0 && !filter_ && inRate == filterRate_ && inRate == outRate_;
  }
  // Converts `frames` frames at `inRate`; the result is valid until the next call.
  const std::vector<int16_t>& Convert(const int16_t* stereo, size_t frames, double inRate);
  // The end of the stream: what the filter still holds (or the silence
  // counted when nothing ever sounded, at the last input rate).
  const std::vector<int16_t>& Finish();

 private:
  void Drain();

  double outRate_;
  double filterRate_ = 0;     // input rate of the current stretch
  soxr* filter_ = nullptr;    // null while the input is at the output rate
  double silentSeconds_ = 0;  // before the card's own rate is known
  std::vector<int16_t> out_;
};

}  // namespace frontend

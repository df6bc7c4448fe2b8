// Audio at a changing card rate brought to one output rate.
#include "frontend/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks that the first rate given to a converter becomes its output rate and passes sample for
// sample, while a later rate is converted to it. Sine's offset counts the frames already made, so
// successive blocks join in phase.
std::vector<int16_t> Sine(double hz, double rate, size_t frames, size_t offset = 0) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] =
        int16_t(std::lround(10000 * std::sin(2 * M_PI * hz * double(i + offset) / rate)));
  return s;
}

TEST(RateConverter, PassesTheFirstRateThroughUnchanged) {
  frontend::RateConverter c;
  for (int block = 0; block < 3; ++block) {
    std::vector<int16_t> in = Sine(440, 30870, 441, 441 * block);
    EXPECT_EQ(c.Convert(in.data(), 441, 30870), in);
  }
  EXPECT_EQ(c.outputRate(), 30870);
}

TEST(RateConverter, LaterRatesKeepTheirDurationAndPitch) {
  frontend::RateConverter c;
  std::vector<int16_t> silence(2 * 630, 0);
  // Fixes the output rate at 44100; the result is dropped so that the totals cover only the tone.
  c.Convert(silence.data(), 630, 44100);
  size_t out = 0;
  std::vector<int16_t> all;
  // 441 frames at 30870 Hz last 1/70 s, so 70 blocks make one second, about 630 frames out of
  // each.
  for (int block = 0; block < 70; ++block) {
    std::vector<int16_t> in = Sine(1000, 30870, 441, 441 * block);
    const std::vector<int16_t>& o = c.Convert(in.data(), 441, 30870);
    out += o.size() / 2;
    all.insert(all.end(), o.begin(), o.end());
  }
  EXPECT_NEAR(double(out), 44100.0, 2.0);  // one second in, one second out
  int crossings = 0;
  // One upward crossing on the left channel per cycle.
  for (size_t i = 1; i < all.size() / 2; ++i)
    if (all[2 * (i - 1)] < 0 && all[2 * i] >= 0) ++crossings;
  EXPECT_NEAR(crossings, 1000, 1);
}

}  // namespace

// The measures the music checks and the show report rely on: the loudness
// of a calibrated tone, the gate that ignores silence, and which level steps
// count as clicks.
#include "loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 30870;  // the card's rate with 20 voices
const double kPi = std::acos(-1.0);

// Interleaved stereo; `left` and `right` give each channel's value at second t.
template <typename L, typename R>
std::vector<int16_t> Stereo(double seconds, L left, R right) {
  std::vector<int16_t> s(size_t(seconds * kRate) * 2);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    double t = double(i) / kRate;
    s[2 * i] = int16_t(std::lround(left(t) * 32767));
    s[2 * i + 1] = int16_t(std::lround(right(t) * 32767));
  }
  return s;
}

TEST(Loudness, ToneReadsAsCalibratedAndSilenceIsGatedOut) {
  // A 997 Hz sine at -20 dBFS in one channel reads -23 LUFS, in both -20.
  auto silent = [](double) { return 0.0; };
  auto tone = [](double t) { return 0.1 * std::sin(2 * kPi * 997 * t); };
  struct Case {
    bool both;
    double leadingSilence, lufs;
  };
  for (const Case& c : {Case{false, 0, -23.0}, Case{true, 0, -20.0}, Case{false, 2, -23.0}}) {
    SCOPED_TRACE(testing::Message() << "both " << c.both << ", silence " << c.leadingSilence);
    auto s = Stereo(
        c.leadingSilence + 4, [&](double t) { return t < c.leadingSilence ? 0.0 : tone(t); },
        [&](double t) { return c.both && t >= c.leadingSilence ? tone(t) : silent(t); });
    auto blocks = loudness::KWeightedBlocks(s.data(), s.size() / 2, 2, kRate);
    // (Windows that straddle the silence and the tone count, as meters count them.)
    EXPECT_NEAR(loudness::IntegratedLufs(blocks, 0, blocks.size()), c.lufs, 0.25);
  }
}

TEST(Loudness, BlocksKeepTheSignalsTime) {
  // 10 ms is 308.7 frames at the card's rate: a burst late in a long signal
  // still falls in the block its time names.
  for (double at : {1.0, 171.6, 355.0}) {
    SCOPED_TRACE(at);
    auto burst = [&](double t) { return t >= at && t < at + 0.05 ? 0.5 * std::sin(2 * kPi * 997 * t) : 0.0; };
    auto s = Stereo(at + 1, burst, burst);
    auto blocks = loudness::KWeightedBlocks(s.data(), s.size() / 2, 2, kRate);
    size_t first = size_t(at / loudness::kBlockSeconds);
    EXPECT_LT(loudness::Lufs(blocks[first - 1]), -70);
    EXPECT_GT(loudness::Lufs(blocks[first + 1]), -10);
    EXPECT_GT(loudness::Lufs(blocks[first + 4]), -10);
    EXPECT_LT(loudness::Lufs(blocks[first + 7]), -40);  // the filter rings a little
  }
}

TEST(Loudness, ClicksAreLevelStepsInNearSilenceOnly) {
  struct Case {
    const char* what;
    double step;    // a held level from 1 s on (full scale 1)
    double rumble;  // amplitude of a 35 Hz tone throughout
    size_t clicks;
  };
  const Case cases[] = {
      {"a held level stepping at -30 dBFS", 0.0316, 0, 1},
      {"a step below -50 dBFS", 0.0028, 0, 0},
      {"low rumble at -47 dBFS, no step", 0, 0.0045, 0},
      {"a step under music", 0.0316, 0.3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = [&](double t) { return (t >= 1 ? c.step : 0) + c.rumble * std::sin(2 * kPi * 35 * t); };
    auto s = Stereo(2, f, f);
    auto steps = loudness::QuietSteps(s.data(), s.size() / 2, 2, kRate);
    ASSERT_EQ(steps.size(), c.clicks);
    if (c.clicks) {
      EXPECT_NEAR(steps[0].seconds, 1.0, 0.02);
      EXPECT_NEAR(steps[0].dbfs, -30, 0.5);
    }
  }
}

}  // namespace

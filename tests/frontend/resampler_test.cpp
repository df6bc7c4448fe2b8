// The card's audio at other rates: unchanged at its own rate, and elsewhere
// with its tones, level and timing kept and no images or aliases.
#include "frontend/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/web_resampler.h"

namespace {

std::vector<int16_t> Tone(double hz, double rate, size_t frames, double amplitude = 16000) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
  return s;
}

// Feeds `in` in blocks of `block` frames, as the card hands them over, and
// finishes the stream.
std::vector<int16_t> Stream(frontend::Resampler& r, const std::vector<int16_t>& in, double rate,
                            size_t block) {
  std::vector<int16_t> out;
  for (size_t at = 0; at < in.size() / 2; at += block) {
    size_t n = std::min(block, in.size() / 2 - at);
    const std::vector<int16_t>& o = r.Convert(in.data() + 2 * at, n, rate);
    out.insert(out.end(), o.begin(), o.end());
  }
  const std::vector<int16_t>& o = r.Finish();
  out.insert(out.end(), o.begin(), o.end());
  return out;
}

// Level in dB (relative to full scale) at `hz` of `n` samples `stride` apart,
// through a Hann window.
template <typename Sample>
double LevelDb(const Sample* s, size_t stride, double fullScale, double rate, double hz, size_t n) {
  double re = 0, im = 0, gain = 0;
  for (size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
    double phase = 2 * M_PI * hz * double(i) / rate;
    re += w * s[stride * i] * std::cos(phase);
    im += w * s[stride * i] * std::sin(phase);
    gain += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / gain / fullScale + 1e-12);
}

// The left channel's level at `hz` over frames [from, from + n).
double LevelDb(const std::vector<int16_t>& s, double rate, double hz, size_t from, size_t n) {
  return LevelDb(s.data() + 2 * from, 2, 32768, rate, hz, n);
}
double LevelDb(const std::vector<float>& s, double rate, double hz, size_t from, size_t n) {
  return LevelDb(s.data() + from, 1, 1, rate, hz, n);
}

// `image`: where a tone's mirror about the input rate lands in the output's
// band (going up), or where a tone beyond the output's band would fold to
// (going down; the tone itself must be gone).
struct ToneCase {
  double in, out, hz, image;
  bool passes;
};

// The tone at its level (or gone, beyond the output's band) and no image,
// measured over a second from half a second in.
template <typename Sample>
void ExpectToneKept(const std::vector<int16_t>& in, const std::vector<Sample>& out, const ToneCase& c) {
  const size_t from = size_t(c.out * 0.5), n = size_t(c.out);
  const double level = LevelDb(out, c.out, c.hz, from, n);
  const double input = LevelDb(in, c.in, c.hz, size_t(c.in * 0.5), size_t(c.in));
  if (c.passes)
    EXPECT_NEAR(level, input, 0.1) << c.hz << " Hz, " << c.in << " -> " << c.out;
  else
    EXPECT_LT(level, input - 90) << c.hz << " Hz above the output's band, " << c.in << " -> " << c.out;
  EXPECT_LT(LevelDb(out, c.out, c.image, from, n), input - 90)
      << c.image << " Hz from " << c.hz << " Hz, " << c.in << " -> " << c.out;
}

TEST(Resampler, TheCardsOwnRatePassesUnchanged) {
  std::vector<int16_t> in = Tone(1000, 30870, 5000);
  for (double out : {0.0, 30870.0}) {
    frontend::Resampler r(out);
    EXPECT_EQ(Stream(r, in, 30870, 441), in) << out;
    EXPECT_EQ(r.outputRate(), 30870);
  }
}

TEST(Resampler, SilenceBeforeTheFirstSoundKeepsItsLengthAtTheCardsRate) {
  // The card starts at 44.1 kHz (14 voices) and is silent until the program
  // sets 20 voices (30.87 kHz) and plays.
  frontend::Resampler r;
  std::vector<int16_t> silence(2 * 22050, 0), out;
  const std::vector<int16_t>& a = r.Convert(silence.data(), 22050, 44100);
  out.insert(out.end(), a.begin(), a.end());
  EXPECT_EQ(r.outputRate(), 0);
  std::vector<int16_t> tone = Tone(440, 30870, 3087);
  const std::vector<int16_t>& b = r.Convert(tone.data(), 3087, 30870);
  out.insert(out.end(), b.begin(), b.end());
  EXPECT_EQ(r.outputRate(), 30870);
  std::vector<int16_t> expected(2 * 15435, 0);
  expected.insert(expected.end(), tone.begin(), tone.end());
  EXPECT_EQ(out, expected);
}

TEST(Resampler, NothingEverSoundingGivesTheSilenceAtTheLastRate) {
  frontend::Resampler r;
  std::vector<int16_t> silence(2 * 3087, 0);
  EXPECT_TRUE(r.Convert(silence.data(), 3087, 30870).empty());
  EXPECT_EQ(r.Finish().size(), 2u * 3087);
  EXPECT_EQ(r.outputRate(), 30870);
}

TEST(Resampler, KeepsTonesLevelAndLengthWithoutImagesOrAliases) {
  const ToneCase cases[] = {
      {30870, 48000, 10000, 30870 - 10000, true},  {30870, 48000, 14000, 30870 - 14000, true},
      {30870, 44100, 12000, 30870 - 12000, true},  {30870, 22050, 13000, 22050 - 13000, false},
      {44100, 30870, 18000, 30870 - 18000, false},
  };
  for (const auto& c : cases) {
    const size_t frames = size_t(c.in * 2);
    std::vector<int16_t> in = Tone(c.hz, c.in, frames);
    frontend::Resampler r(c.out);
    std::vector<int16_t> out = Stream(r, in, c.in, 441);
    EXPECT_NEAR(double(out.size() / 2), c.out * 2, 2) << c.in << " -> " << c.out;
    ExpectToneKept(in, out, c);
  }
}

TEST(Resampler, KeepsTimingAcrossARateChange) {
  // A click at a known time after a change of input rate comes out at that time.
  frontend::Resampler r(48000);
  std::vector<int16_t> first = Tone(500, 30870, 30870, 8000);
  std::vector<int16_t> second(2 * 44100, 0);
  second[2 * 22050] = second[2 * 22050 + 1] = 20000;  // 1.5 s into the stream
  std::vector<int16_t> out;
  const std::vector<int16_t>& a = r.Convert(first.data(), 30870, 30870);
  out.insert(out.end(), a.begin(), a.end());
  std::vector<int16_t> b = Stream(r, second, 44100, 512);
  out.insert(out.end(), b.begin(), b.end());
  EXPECT_NEAR(double(out.size() / 2), 2 * 48000, 2);
  size_t peak = 48000 + 4800;  // past the first stretch's tail
  for (size_t i = peak; i < out.size() / 2; ++i)
    if (std::abs(out[2 * i]) > std::abs(out[2 * peak])) peak = i;
  EXPECT_NEAR(double(peak), 1.5 * 48000, 1);
}

// The browser's filter: the same tones, levels and rejection, in any blocks.
TEST(SincResampler, KeepsTonesLevelAndLengthWithoutImagesOrAliases) {
  const ToneCase cases[] = {
      {30870, 48000, 10000, 30870 - 10000, true},  {30870, 48000, 14000, 30870 - 14000, true},
      {30870, 44100, 12000, 30870 - 12000, true},  {19293.75, 48000, 8000, 19293.75 - 8000, true},
      {30870, 22050, 13000, 22050 - 13000, false}, {44100, 30870, 18000, 30870 - 18000, false},
  };
  for (const auto& c : cases) {
    const size_t frames = size_t(c.in * 2);
    std::vector<int16_t> in = Tone(c.hz, c.in, frames);
    frontend::SincResampler r(c.out);
    for (size_t at = 0; at < frames; at += 441)
      r.Convert(in.data() + 2 * at, std::min<size_t>(441, frames - at), c.in);
    r.Finish();
    const std::vector<float>& out = r.left();
    EXPECT_NEAR(double(out.size()), c.out * 2, 1) << c.in << " -> " << c.out;
    ASSERT_EQ(r.right().size(), out.size());
    ExpectToneKept(in, out, c);
  }
}

TEST(SincResampler, BlocksAndRateChangesKeepTiming) {
  // A click 1.5 s into the stream, after a change of input rate, comes out
  // 1.5 s into the output, whatever the blocks.
  std::vector<int16_t> first = Tone(500, 30870, 30870, 8000);
  std::vector<int16_t> second(2 * 44100, 0);
  second[2 * 22050] = second[2 * 22050 + 1] = 20000;
  std::vector<float> whole;
  for (size_t block : {size_t(100000), size_t(441), size_t(1)}) {
    frontend::SincResampler r(48000);
    for (size_t at = 0; at < 30870; at += block)
      r.Convert(first.data() + 2 * at, std::min(block, 30870 - at), 30870);
    for (size_t at = 0; at < 44100; at += block)
      r.Convert(second.data() + 2 * at, std::min(block, 44100 - at), 44100);
    r.Finish();
    const std::vector<float>& out = r.left();
    EXPECT_NEAR(double(out.size()), 2 * 48000, 2) << block;
    size_t peak = 48000 + 4800;
    for (size_t i = peak; i < out.size(); ++i)
      if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
    EXPECT_NEAR(double(peak), 1.5 * 48000, 1) << block;
    if (whole.empty()) whole = out;
    EXPECT_EQ(out, whole) << "blocks of " << block;
  }
}

}  // namespace

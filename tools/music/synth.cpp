/*
 * Renders sound into float buffers and converts it to 8-bit at the end. AddAdditive sums sine
 * harmonics weighted by the partial functions, while noise and filters work one sample at a time
 * and keep their state in the object, so one filter instance serves one signal in sample order.
 * Envelopes are plain functions of time. The whole-buffer steps work in place, and values may pass
 * -1..1 until the conversion clamps them, so set the level first.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {
constexpr double kTwoPi = 6.283185307179586476925;
}

// Zero maps to zero here and would repeat for ever, which is why the constructor replaces a zero
// seed.
uint32_t Rng::NextU32() {
  uint32_t x = state_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  return x;
}

// Keeps the top 24 bits and divides by 2^24, so the result can be 0 but stays below 1.
double Rng::Uniform() { return (NextU32() >> 8) * (1.0 / 16777216.0); }

double Rng::Bipolar() { return Uniform() * 2.0 - 1.0; }

double ExpDecay(double t, double halfLife) { return std::exp2(-t / halfLife); }

double Percussive(double t, double attack, double halfLife) {
  if (t < attack) return t / attack;
  return ExpDecay(t - attack, halfLife);
}

double AttackHold(double t, double attack) { return t < attack ? t / attack : 1.0; }

double OnePoleLowpass::Run(double x, double cutoffHz, double rate) {
  // This is the exact decay over one sample, so a positive cutoff gives a factor between 0 and 1:
  // 1000 Hz at 16000 Hz gives about 0.325.
  double a = 1.0 - std::exp(-kTwoPi * cutoffHz / rate);
  y += a * (x - y);
  return y;
}

double OnePoleHighpass::Run(double x, double cutoffHz, double rate) {
  double rc = 1.0 / (kTwoPi * cutoffHz);
  double dt = 1.0 / rate;
  double a = rc / (rc + dt);
  y = a * (y + x - xPrev);
  xPrev = x;
  return y;
}

StateVariable::Out StateVariable::Run(double x, double cutoffHz, double q, double rate) {
  // Two passes per sample keep the filter stable up to a quarter of the rate.
  double f = 2.0 * std::sin(M_PI * std::min(cutoffHz, rate * 0.24) / (2.0 * rate));
  double damp = 1.0 / q;
  double high = 0;
  for (int i = 0; i < 2; ++i) {
    // The order matters: high uses the old low and band, band uses the new high, and low uses the
    // new band.
    high = x - low - damp * band;
    band += f * high;
    low += f * band;
  }
  return {low, band, high};
}

void AddAdditive(Buffer& out, double rate, double cyclesPerSample, double gain, const PartialFn& partials,
                 int maxHarmonics, double phase0) {
  // Stops at half the sample rate: 1/64 cycle per sample allows 32 harmonics.
  int top = std::min(maxHarmonics, static_cast<int>(0.5 / cyclesPerSample));
  std::vector<double> amp(top + 1);
  for (size_t n = 0; n < out.size(); ++n) {
    double t = n / rate;
    // Computed from n instead of summed, so rounding errors do not pile up over a long buffer.
    double cycles = phase0 + n * cyclesPerSample;
    double frac = cycles - std::floor(cycles);
    double s = 0;
    for (int k = 1; k <= top; ++k) {
      double a = partials(k, t);
      if (a == 0) continue;
      double ph = k * frac;
      s += a * std::sin(kTwoPi * (ph - std::floor(ph)));
    }
    out[n] += static_cast<float>(gain * s);
  }
}

double SawPartial(int k) { return 1.0 / k; }

double SquarePartial(int k) { return (k & 1) ? 1.0 / k : 0.0; }

double TrianglePartial(int k) {
  if (!(k & 1)) return 0.0;
  double a = 1.0 / (static_cast<double>(k) * k);
  // Odd harmonics alternate in sign: 1, -1/9, 1/25.
  return ((k / 2) & 1) ? -a : a;
}

double Rolloff(int k, double edge, double steepness) { return 1.0 / (1.0 + std::pow(k / edge, steepness)); }

void Mix(Buffer& dst, const Buffer& src, double gain, size_t offset) {
  if (dst.size() < offset + src.size()) dst.resize(offset + src.size(), 0.0f);
  for (size_t i = 0; i < src.size(); ++i) dst[offset + i] += static_cast<float>(src[i] * gain);
}

void ApplyGain(Buffer& b, double gain) {
  for (auto& v : b) v = static_cast<float>(v * gain);
}

double Peak(const Buffer& b) {
  double p = 0;
  for (float v : b) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

void Normalize(Buffer& b, double level) {
  double p = Peak(b);
  if (p > 0) ApplyGain(b, level / p);
}

void Saturate(Buffer& b, double drive) {
  // Dividing by tanh(drive) keeps an input of 1 at 1; drive must not be 0.
  double norm = std::tanh(drive);
  for (auto& v : b) v = static_cast<float>(std::tanh(v * drive) / norm);
}

void FadeEdges(Buffer& b, size_t in, size_t out) {
  size_t n = b.size();
  for (size_t i = 0; i < in && i < n; ++i) b[i] = static_cast<float>(b[i] * (double(i) / in));
  for (size_t i = 0; i < out && i < n; ++i)
    b[n - 1 - i] = static_cast<float>(b[n - 1 - i] * (double(i) / out));
}

void Echo(Buffer& b, double rate, double delaySeconds, double feedback, double mix) {
  size_t d = static_cast<size_t>(delaySeconds * rate);
  if (d == 0) return;
  Buffer wet(b.size(), 0.0f);
  for (size_t i = 0; i < b.size(); ++i) {
    double fb = i >= d ? wet[i - d] : 0.0;
    // Each repeat is `feedback` times the last. The buffer keeps its length, so the caller must
    // leave room for the tail.
    wet[i] = static_cast<float>(b[i] + feedback * fb);
  }
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<float>(b[i] + (wet[i] - b[i]) * mix);  // dry plus the echo tail
}

std::vector<int8_t> ToSigned8(const Buffer& b) {
  std::vector<int8_t> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    long v = std::lround(b[i] * 127.0);
    out[i] = static_cast<int8_t>(std::clamp(v, -127L, 127L));
  }
  return out;
}

std::vector<uint8_t> ToUnsigned8(const Buffer& b) {
  std::vector<uint8_t> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    long v = std::lround(b[i] * 127.0);
    // Silence becomes 128, and the output spans 1..255.
    out[i] = static_cast<uint8_t>(std::clamp(v, -127L, 127L) + 128);
  }
  return out;
}

}  // namespace synth

#include "frontend/web_resampler.h"

#include <algorithm>
#include <cmath>

namespace frontend {

namespace {

constexpr double kStopbandDb = 105;
// Transition band (passband edge to stopband edge) as a share of the lower
// rate, centred on its Nyquist frequency: from 30870 Hz tones up to 14 kHz
// pass and their images from 16.9 kHz up are gone.
constexpr double kTransition = 0.093;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

SincResampler::SincResampler(double outputRate) : outRate_(outputRate) {}

void SincResampler::Design(double inRate) {
  inRate_ = inRate;
  step_ = inRate / outRate_;
  const double lower = std::min(inRate, outRate_);
  const double cutoff = 0.5 * lower / inRate;  // cycles per input frame
  const double width = kTransition * lower / inRate;
  const int taps = int(std::ceil((kStopbandDb - 8) / (2.285 * 2 * M_PI * width))) + 1;
  const int half = (taps + 1) / 2;
  const double beta = 0.1102 * (kStopbandDb - 8.7), norm = BesselI0(beta);
  half_ = half;
  const int n = 2 * half;
  table_.assign(size_t(kPhases + 1) * n, 0);
  for (int p = 0; p <= kPhases; ++p) {
    float* row = &table_[size_t(p) * n];
    double sum = 0;
    for (int q = 0; q < n; ++q) {
      // Distance from the output's position to tap q's input frame.
      const double t = double(p) / kPhases + half - 1 - q;
      const double u = t / half;
      const double window = std::abs(u) >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - u * u)) / norm;
      const double x = 2 * cutoff * t;
      const double h = 2 * cutoff * (x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x)) * window;
      row[q] = float(h);
      sum += h;
    }
    for (int q = 0; q < n; ++q) row[q] = float(row[q] / sum);
  }
}

void SincResampler::Convert(const int16_t* stereo, size_t frames, double inRate) {
  if (inRate <= 0 || frames == 0) return;
  // At a change of rate the filter plays out what it holds and starts anew.
  if (inRate != inRate_) {
    Finish();
    Design(inRate);
  }
  if (inL_.empty()) {
    // Silence before the first frame, which is the first output's position.
    inL_.assign(size_t(half_ - 1), 0.0f);
    inR_.assign(size_t(half_ - 1), 0.0f);
    index_ = size_t(half_ - 1);
    frac_ = 0;
  }
  const size_t at = inL_.size();
  inL_.resize(at + frames);
  inR_.resize(at + frames);
  for (size_t i = 0; i < frames; ++i) {
    inL_[at + i] = stereo[2 * i] * (1.0f / 32768);
    inR_[at + i] = stereo[2 * i + 1] * (1.0f / 32768);
  }
  Run(SIZE_MAX);
}

void SincResampler::Finish() {
  if (inL_.empty()) return;
  const size_t end = inL_.size();
  inL_.resize(end + size_t(half_) + 1, 0.0f);
  inR_.resize(end + size_t(half_) + 1, 0.0f);
  Run(end);
  inL_.clear();
  inR_.clear();
  inRate_ = 0;
  half_ = 0;
}

void SincResampler::Run(size_t end) {
  const int n = 2 * half_;
  for (;;) {
    const size_t i = index_;
    if (i >= end || i + size_t(half_) >= inL_.size()) break;
    const double phase = frac_ * kPhases;
    const int p = std::min(int(phase), kPhases - 1);
    const float f = float(phase - p);
    const float* a = &table_[size_t(p) * n];
    const float* b = a + n;
    const float* l = &inL_[i + 1 - size_t(half_)];
    const float* r = &inR_[i + 1 - size_t(half_)];
    float la = 0, lb = 0, ra = 0, rb = 0;
    for (int q = 0; q < n; ++q) {
      la += a[q] * l[q];
      lb += b[q] * l[q];
      ra += a[q] * r[q];
      rb += b[q] * r[q];
    }
    left_.push_back(la + f * (lb - la));
    right_.push_back(ra + f * (rb - ra));
    frac_ += step_;
    const double whole = std::floor(frac_);
    frac_ -= whole;
    index_ += size_t(whole);
  }
  // Keep half - 1 frames before the next output's position.
  const size_t drop = std::min(index_ + 1 - size_t(half_), inL_.size());
  inL_.erase(inL_.begin(), inL_.begin() + long(drop));
  inR_.erase(inR_.begin(), inR_.begin() + long(drop));
  index_ -= drop;
}

}  // namespace frontend

/*
 * Measures loudness and clicks in 16-bit samples. KWeightedBlocks filters the signal once into one
 * power per 10 ms block, and MeanPower, IntegratedLufs and Jump then answer questions about any
 * range of those blocks. QuietSteps reads the raw samples instead, because the K filter's
 * high-pass would take away the held level it looks for.
 */
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace loudness {

namespace {

// A second-order filter with coefficients scaled so that a0 is 1. The brace lists in KFilter
// follow this field order and leave z1 and z2 at 0, so assigning one also clears the state.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double z1 = 0, z2 = 0;
  double Run(double x) {
    double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The two stages of the K filter (a high shelf near 1.7 kHz, +4 dB, and a
// high-pass near 38 Hz), designed for the signal's own rate.
void KFilter(double rate, Biquad& shelf, Biquad& highPass) {
  const double pi = 3.14159265358979323846;
  // The tangent corrects for the frequency warping of the digital filter, so the corner stays in
  // place at any sample rate.
  double k = std::tan(pi * 1681.974450955533 / rate), q = 0.7071752369554196;
  double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1 + k / q + k * k;
  shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
           2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  k = std::tan(pi * 38.13547087602444 / rate), q = 0.5003270373238773;
  a0 = 1 + k / q + k * k;
  highPass = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

// The floor stands for -240 dB and keeps zero out of the logarithm.
double Dbfs(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

}  // namespace

// Walks the chunks until it meets the samples. The format chunk must come before the data chunk,
// since it tells how to read them.
bool ReadWav(const std::filesystem::path& path, Wav& w) {
  std::ifstream in(path, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) return false;
  bool format = false;
  for (;;) {
    char id[4];
    uint32_t size = 0;
    if (!in.read(id, 4) || !in.read(reinterpret_cast<char*>(&size), 4)) return false;
    if (!std::memcmp(id, "fmt ", 4)) {
      std::vector<uint8_t> f(size);
      if (size < 16 || !in.read(reinterpret_cast<char*>(f.data()), size)) return false;
      uint16_t tag = uint16_t(f[0] | f[1] << 8), bits = uint16_t(f[14] | f[15] << 8);
      w.channels = f[2] | f[3] << 8;
      w.rate = double(f[4] | f[5] << 8 | f[6] << 16 | uint32_t(f[7]) << 24);
      format = (tag == 1 || tag == 0xFFFE) && bits == 16 && w.channels > 0 && w.rate > 0;
      if (!format) return false;
    } else if (!std::memcmp(id, "data", 4)) {
      if (!format) return false;
      w.samples.resize(size / 2);
      in.read(reinterpret_cast<char*>(w.samples.data()), std::streamsize(w.samples.size() * 2));
      // A file cut short keeps the samples that were there, so the header's size is just an upper
      // limit.
      w.samples.resize(size_t(in.gcount()) / 2);
      return true;
    } else {
      // Chunks are padded to an even length: one of 5 bytes takes 6.
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
}

std::vector<double> KWeightedBlocks(const int16_t* samples, size_t frames, int channels, double rate) {
  // Block i starts at the frame nearest i * kBlockSeconds, so blocks keep the
  // signal's time where 10 ms is no whole number of frames (30870 Hz).
  const double perBlock = std::max(1.0, rate * kBlockSeconds);
  // At 30870 Hz a block is 308.7 frames, so blocks start at 0, 309, 617 and 926 and do not drift.
  auto start = [&](size_t i) { return size_t(std::llround(double(i) * perBlock)); };
  std::vector<double> out(size_t(double(frames) / perBlock), 0.0);
  for (int c = 0; c < channels; ++c) {
    // Each channel needs fresh filters, or one channel's state would leak into the next.
    Biquad shelf, highPass;
    KFilter(rate, shelf, highPass);
    for (size_t b = 0; b < out.size(); ++b) {
      const size_t from = start(b), to = std::min(frames, start(b + 1));
      for (size_t i = from; i < to; ++i) {
        double y = highPass.Run(shelf.Run(samples[i * channels + c] / 32768.0));
        out[b] += y * y / double(to - from);
      }
    }
  }
  return out;
}

double Lufs(double power) { return -0.691 + 10 * std::log10(std::max(power, 1e-15)); }

double MeanPower(const std::vector<double>& blocks, size_t from, size_t to) {
  to = std::min(to, blocks.size());
  // An empty range counts as zero power, which Lufs turns into about -150.7.
  if (from >= to) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += blocks[i];
  return sum / double(to - from);
}

double IntegratedLufs(const std::vector<double>& blocks, size_t from, size_t to) {
  to = std::min(to, blocks.size());
  std::vector<double> windows;
  // A window is 40 blocks and moves by 10, so 50 blocks give two windows and fewer than 40 give
  // none, which ends in -70.
  for (size_t i = from; i + 40 <= to; i += 10) windows.push_back(MeanPower(blocks, i, i + 40));
  auto gatedMean = [&](double gateLufs) {
    double sum = 0;
    size_t n = 0;
    for (double w : windows)
      if (Lufs(w) > gateLufs) sum += w, ++n;
    return n ? sum / double(n) : 0.0;
  };
  // The first pass drops silence; its mean then sets the second gate 10 LU lower. Both passes
  // average power, not decibels.
  double ungated = gatedMean(-70);
  if (ungated <= 0) return -70;
  return Lufs(gatedMean(Lufs(ungated) - 10));
}

double Jump(const std::vector<double>& blocks, double at, double since) {
  size_t b = size_t(at / kBlockSeconds), from = size_t(since / kBlockSeconds);
  return Lufs(MeanPower(blocks, b, b + 15)) - Lufs(MeanPower(blocks, from, b));
}

std::vector<Step> QuietSteps(const int16_t* samples, size_t frames, int channels, double rate,
                             double quietDbfs, double minDbfs) {
  size_t block = std::max<size_t>(1, size_t(std::lround(rate * kBlockSeconds)));
  size_t blocks = frames / block;
  std::vector<Step> out;
  for (int c = 0; c < channels; ++c) {
    std::vector<double> mean(blocks), ac(blocks);
    for (size_t b = 0; b < blocks; ++b) {
      double sum = 0, square = 0;
      for (size_t i = b * block; i < (b + 1) * block; ++i) {
        double v = samples[i * channels + c] / 32768.0;
        sum += v, square += v * v;
      }
      mean[b] = sum / double(block);
      // Sound left once the mean is taken out; rounding can push the difference just below zero,
      // hence the clamp before the root.
      ac[b] = std::sqrt(std::max(0.0, square / double(block) - mean[b] * mean[b]));
    }
    // Compares the blocks on both sides of b, so a step that falls inside b is still seen at its
    // full size.
    for (size_t b = 1; b + 1 < blocks; ++b) {
      if (Dbfs(ac[b - 1]) >= quietDbfs || Dbfs(ac[b + 1]) >= quietDbfs) continue;
      // A held level steps far beyond the sound around it; low rumble moves
      // the block means too, but no further than its own swing.
      double jump = std::fabs(mean[b + 1] - mean[b - 1]);
      // With 0.001 of sound around it, a step must reach 0.008, about -42 dBFS.
      if (jump < 8 * std::max(ac[b - 1], ac[b + 1])) continue;
      double step = Dbfs(jump);
      double at = (double(b) + 0.5) * double(block) / rate;
      if (step < minDbfs) continue;
      out.push_back({at, step});
    }
  }
  // The list holds one channel after another, and the merge below needs time order.
  std::sort(out.begin(), out.end(), [](const Step& a, const Step& b) { return a.seconds < b.seconds; });
  std::vector<Step> merged;
  for (const Step& s : out) {
    // A group keeps the time of its first step, so the 50 ms are counted from there and not from
    // the latest step merged.
    if (!merged.empty() && s.seconds - merged.back().seconds < 0.05) {
      merged.back().dbfs = std::max(merged.back().dbfs, s.dbfs);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

}  // namespace loudness

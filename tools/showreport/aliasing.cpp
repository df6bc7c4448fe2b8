#include "aliasing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

#include "sound/module_format.h"

namespace aliasing {
namespace {

constexpr double kPi = 3.14159265358979323846;

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w(std::cos(2 * kPi / double(len)), -std::sin(2 * kPi / double(len)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1);
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Power spectrum of x: Hann windows of `size` points, half overlapping,
// averaged; bin b is b / size cycles a sample (b = 0..size/2).
std::vector<double> Welch(const std::vector<double>& x, size_t size) {
  std::vector<double> power(size / 2 + 1, 0);
  size_t windows = 0;
  for (size_t start = 0; windows == 0 || start + size <= x.size(); start += size / 2) {
    std::vector<std::complex<double>> a(size);
    for (size_t i = 0; i < size; ++i) {
      double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(size));
      a[i] = start + i < x.size() ? x[start + i] * w : 0.0;
    }
    Fft(a);
    for (size_t b = 0; b <= size / 2; ++b) power[b] += std::norm(a[b]) * (b == 0 || b == size / 2 ? 1 : 2);
    ++windows;
    if (start + size >= x.size()) break;
  }
  for (double& p : power) p /= double(windows);
  return power;
}

// Amplitude response of linear interpolation at nu cycles a sample.
double Triangle(double nu) {
  if (std::fabs(nu) < 1e-12) return 1;
  double s = std::sin(kPi * nu) / (kPi * nu);
  return s * s;
}

// The card's playback step for a period, as the player sets it (register
// value / 1024 sample points per output sample).
double Step(int period) {
  if (period < 108) return 0;
  uint32_t f = (3579364u / uint32_t(period)) * 100u;
  return double(f / 3030u + (f % 3030u >= 1515u ? 1u : 0u)) / 1024;
}

}  // namespace

ModuleFold FoldedEnergy(const std::vector<uint8_t>& file) {
  ModuleFold out;
  // The player's own reading of the file (sound/module_format.h).
  if (file.size() < sizeof(mod::Header31)) return out;
  const mod::Image image = mod::ParseFile(file);
  const mod::Header& h = image.header;
  if (!h.layout31()) return out;
  const int channels = h.channels, songLength = h.songLength;
  const size_t patternBytes = size_t(64) * channels * 4;
  size_t data = image.patternOffset + h.PatternBytes();
  struct Sample {
    size_t start = 0, length = 0;
    int volume = 0;
    std::string name;
  } samples[32];
  for (int s = 1; s <= 31; ++s) {
    const mod::SampleHeader& header = h.samples[s - 1];
    samples[s].name.assign(header.name, sizeof header.name);
    samples[s].name.erase(std::find(samples[s].name.begin(), samples[s].name.end(), '\0'),
                          samples[s].name.end());
    samples[s].length = image.samples[s - 1].fileBytes;
    samples[s].volume = std::min<int>(header.volume, 64);
    samples[s].start = image.sampleOffset[s - 1];
    data = samples[s].start + samples[s].length;
  }
  if (data > file.size()) return out;
  // Strikes: a period with the channel's sample (the one given last).
  std::map<std::pair<int, int>, int> strikes;  // (sample, period) -> count
  for (int o = 0; o < songLength && o < 128; ++o) {
    size_t p = image.patternOffset + size_t(h.orders[o]) * patternBytes;
    std::vector<int> current(size_t(channels), 0);
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < channels; ++ch) {
        const uint8_t* c = &file[p + (size_t(row) * channels + ch) * 4];
        int sample = (c[0] & 0xF0) | c[2] >> 4, period = (c[0] & 0x0F) << 8 | c[1];
        if (sample) current[size_t(ch)] = sample;
        if (period && current[size_t(ch)] && current[size_t(ch)] <= 31)
          ++strikes[{current[size_t(ch)], period}];
      }
  }
  std::map<int, std::vector<double>> spectra;
  std::map<int, double> foldedOf, wantedOf;  // energy summed over a sample's strikes
  double allFolded = 0, allWanted = 0;
  for (const auto& [key, count] : strikes) {
    auto [s, period] = key;
    const Sample& sm = samples[s];
    double step = Step(period);
    if (sm.length < 4 || step <= 0) continue;
    auto& power = spectra[s];
    if (power.empty()) {
      std::vector<double> x(sm.length);
      for (size_t i = 0; i < sm.length; ++i) x[i] = int8_t(file[sm.start + i]) / 128.0;
      power = Welch(x, 2048);
    }
    // The card reads `step` points per output sample: a sample frequency nu
    // (cycles a point) sounds at nu * step cycles an output sample. Played
    // as it should, it is where nu * step < 1/2; its images around every
    // whole number of cycles a point, and any part above the card's Nyquist
    // frequency, land elsewhere.
    double folded = 0, wanted = 0;
    const size_t size = (power.size() - 1) * 2;
    for (size_t b = 0; b < power.size(); ++b) {
      double nu = double(b) / double(size), base = Triangle(nu);
      (nu * step < 0.5 ? wanted : folded) += power[b] * base * base;
      for (int k = 1; k <= 8; ++k) {
        double lo = Triangle(k - nu), hi = Triangle(k + nu);
        folded += power[b] * (lo * lo + hi * hi);
      }
    }
    double weight = double(count) * sm.volume * sm.volume;
    allFolded += folded * weight;
    allWanted += wanted * weight;
    auto it = std::find_if(out.samples.begin(), out.samples.end(),
                           [&](const SampleFold& f) { return f.number == s; });
    if (it == out.samples.end()) {
      out.samples.push_back({s, sm.name, 0, period, period, 0});
      it = out.samples.end() - 1;
    }
    it->strikes += count;
    it->lowestPeriod = std::min(it->lowestPeriod, period);
    it->highestPeriod = std::max(it->highestPeriod, period);
    foldedOf[s] += folded * count;
    wantedOf[s] += wanted * count;
  }
  for (SampleFold& f : out.samples)
    f.foldedDb = 10 * std::log10(std::max(foldedOf[f.number], 1e-20) / std::max(wantedOf[f.number], 1e-20));
  std::sort(out.samples.begin(), out.samples.end(),
            [](const SampleFold& a, const SampleFold& b) { return a.number < b.number; });
  out.foldedDb = 10 * std::log10(std::max(allFolded, 1e-20) / std::max(allWanted, 1e-20));
  out.ok = true;
  return out;
}

double EnergyAboveDb(const int16_t* samples, size_t from, size_t to, int channels, double rate, double hz) {
  if (to <= from || channels <= 0) return -200;
  std::vector<double> x(to - from);
  for (size_t i = from; i < to; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += samples[i * size_t(channels) + size_t(c)];
    x[i - from] = sum / (32768.0 * channels);
  }
  const size_t size = 4096;
  std::vector<double> power = Welch(x, size);
  double above = 0, all = 0;
  for (size_t b = 0; b < power.size(); ++b) {
    all += power[b];
    if (double(b) * rate / double(size) >= hz) above += power[b];
  }
  return 10 * std::log10(std::max(above, 1e-30) / std::max(all, 1e-30));
}

}  // namespace aliasing

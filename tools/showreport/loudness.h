// Loudness and click measures of a 16-bit PCM signal: K-weighted power in
// short blocks, gated integrated loudness in LUFS, and the steps a held
// level makes where the music is near silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace loudness {

constexpr double kBlockSeconds = 0.01;

// A 16-bit PCM WAV file's samples, interleaved.
struct Wav {
  int channels = 0;
  double rate = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};
// False unless the file is a 16-bit PCM WAV.
bool ReadWav(const std::filesystem::path& path, Wav& w);

// Mean K-weighted power of every 10 ms block, summed over the channels
// (interleaved samples, full scale 32768 = 1.0); block i begins at second
// i * kBlockSeconds.
std::vector<double> KWeightedBlocks(const int16_t* samples, size_t frames, int channels, double rate);

// Loudness of a mean power, in LUFS (or LU differences between two).
double Lufs(double power);

// Mean power of blocks [from, to).
double MeanPower(const std::vector<double>& blocks, size_t from, size_t to);

// Integrated loudness of blocks [from, to): 400 ms windows every 100 ms,
// the -70 LUFS absolute gate and the -10 LU relative gate.
double IntegratedLufs(const std::vector<double>& blocks, size_t from, size_t to);

// A row's accent: the loudness of the 150 ms from second `at` against the
// mean of [since, at), in LU.
double Jump(const std::vector<double>& blocks, double at, double since);

struct Step {
  double seconds;  // where the level steps
  double dbfs;     // size of the step against full scale
};

// Steps of the signal's mean between the 10 ms blocks on either side of a
// block, where both of those blocks hold less than `quietDbfs` of sound
// about their mean (near silence) and the step is at least eight times that
// sound (a level, not a low tone); steps of at least `minDbfs` are listed,
// the largest of any channel within 50 ms.
std::vector<Step> QuietSteps(const int16_t* samples, size_t frames, int channels, double rate,
                             double quietDbfs = -45, double minDbfs = -50);

}  // namespace loudness

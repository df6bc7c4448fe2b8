// In-memory tracker module and its serialisation as a 31-sample MOD file
// ("M.K.", "6CHN" or "8CHN").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kRows = 64;
constexpr int kNotes = 36;  // C-1 .. B-3
constexpr uint8_t kNoNote = 0xFF;

// Finetune-0 periods of notes C-1 .. B-3.
extern const uint16_t kPeriods[kNotes];

// Playback rate of a finetune-0 sample at period p, as trackers reckon it.
double RateOfPeriod(int period);

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // even length, under 64 KB
  uint8_t volume = 64;
  uint32_t loopStart = 0;   // bytes, even
  uint32_t loopLength = 0;  // bytes, even; 0 = plays once
};

struct Cell {
  uint8_t sample = 0;      // 1..31, 0 = none
  uint8_t note = kNoNote;  // 0..35
  uint8_t effect = 0;
  uint8_t param = 0;
  bool HasEffect() const { return effect != 0 || param != 0; }
};

struct Pattern {
  int channels = 4;
  int length = kRows;       // rows played before the break that ends a short pattern
  std::vector<Cell> cells;  // kRows * channels
  Cell& At(int channel, int row) { return cells[row * channels + channel]; }
  const Cell& At(int channel, int row) const { return cells[row * channels + channel]; }
};

struct Module {
  std::string title;
  int channels = 4;
  std::vector<Sample> samples;  // sample 1 is samples[0]
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;
  uint8_t restart = 0;

  int AddSample(Sample s);  // returns its number (1-based)
  // Scales every sample's default volume and every volume command (Cxx) by
  // `db` decibels (the card's volume is close to linear in these steps),
  // at most 64: sets the module's level against the show's other modules.
  void ScaleVolumes(double db);
  // Places the pattern breaks that end short patterns; checks the limits.
  void Finish();
};

std::vector<uint8_t> WriteMod(const Module& m);

// Aborts the builder with a message (used for composition mistakes).
[[noreturn]] void Fail(const std::string& what);

}  // namespace music

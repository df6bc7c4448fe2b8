// Reads a 31-sample MOD file back and walks its song the way our player
// does: a 1193-count timebase (about 1000.15 Hz), ticks from a 32-bit phase
// accumulator at floor(2 * tempo / 5) per second, rows every `speed` ticks,
// pattern breaks and position jumps, the restart position after the last order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace music {

struct ModInfo {
  int channels = 0;
  int songLength = 0;
  int restart = 0;
  uint8_t orders[128] = {};
  int patternCount = 0;
  std::vector<uint8_t> patternData;
  struct SampleHeader {
    uint32_t length = 0, loopStart = 0, loopLength = 0;
    uint8_t volume = 0, finetune = 0;
  };
  SampleHeader samples[31];
  size_t sampleBytes = 0;  // sum of the sample lengths
};

// Parses the header; nullopt unless it is a well-formed 31-sample module.
std::optional<ModInfo> ParseMod(const std::vector<uint8_t>& file);

struct RowRead {
  double seconds;  // time of the tick that read the row, from the start of play
  int order;       // order index of the pattern
  int row;
  int orderCounter;  // published position right after the row (what the waits compare)
  int rowCounter;
};

// All rows read within the first `seconds` of play.
std::vector<RowRead> Timeline(const ModInfo& m, double seconds);

// The first moment MusicReached(order, row) holds, with the row read then.
std::optional<RowRead> FirstReached(const std::vector<RowRead>& t, int order, int row);

// Time at which the song first starts over at its restart position (the
// length of one pass), or nullopt if it does not within the timeline.
std::optional<double> LoopTime(const std::vector<RowRead>& t, const ModInfo& m);

}  // namespace music

// Shared by the music checks: the built files and the cue table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mod_timeline.h"
#include "support/test_machine.h"

namespace musictest {

inline std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream f(kivtest::DataDir() / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline const char* const kModules[] = {"cyborg.mod", "faces.mod",   "alarm.mod",
                                       "break.mod",  "burning.mod", "abspann.mod"};
inline const char* const kEffects[] = {"atom1.snd", "tuer.snd", "shoot.snd"};

struct Cue {
  const char* module;
  int order, row;
};
// Every position the script and the scenes wait for.
inline const Cue kCues[] = {
    {"cyborg.mod", 2, 0}, {"cyborg.mod", 2, 30}, {"cyborg.mod", 3, 0},  {"cyborg.mod", 3, 30},
    {"cyborg.mod", 4, 0}, {"cyborg.mod", 4, 57}, {"cyborg.mod", 5, 40}, {"faces.mod", 7, 0},
    {"faces.mod", 9, 0},  {"faces.mod", 23, 0},  {"faces.mod", 27, 0},
};

// Where a module falls silent on purpose, before the show stops it: rows
// from `fromRow` of the pattern at `order` on, to the end of that pattern.
struct Silence {
  const char* module;
  int order, fromRow;
};
inline const Silence kComposedSilences[] = {
    {"faces.mod", 29, 52}, {"faces.mod", 30, 0}, {"break.mod", 16, 8},
    {"alarm.mod", 0, 28},  {"alarm.mod", 1, 0},
};

// True when [from, to) seconds of play overlap one of the module's composed
// silences, as its row timeline (shifted by `offset` seconds) places them.
inline bool InComposedSilence(const std::string& module, const std::vector<music::RowRead>& t, double from,
                              double to, double offset = 0) {
  for (size_t i = 0; i + 1 < t.size(); ++i)
    for (const Silence& s : kComposedSilences)
      if (module == s.module && t[i].order == s.order && t[i].row >= s.fromRow &&
          t[i].seconds + offset < to && t[i + 1].seconds + offset > from)
        return true;
  return false;
}

}  // namespace musictest

// Shared by the music checks: the built files and the cue table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace musictest

// The kiv command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace frontend {

struct Screenshot {
  double seconds;
  std::string file;
};

struct ScriptedKey {
  double seconds;
  uint8_t scanCode;
};

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  std::vector<Screenshot> screenshots;
  double stopAt = -1;        // seconds; < 0: no stop
  double startAt = 0;        // seconds
  std::string startAtScene;  // a scene's name instead of a time
  std::vector<ScriptedKey> keys;
  bool keysGiven = false;
  std::filesystem::path dataDir = ".";
  std::string record;  // video file
  std::string wav;
  int wavRate = 0;  // 0: the card's own rate
  std::string framesDir;
  int every = 1;
  std::string trace;
  bool stats = false;
  int scale = 3;
  bool fullscreen = false;
  bool progress = true;
  pc::MachineConfig machine;  // CPU profile, card, clock, memory manager
  bool clockGiven = false;
};

// Parses argv. On a bad option or value returns false with `error` set to one
// line naming it.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
const char* UsageText();
// A key name for --keys (ESC, ENTER, SPACE, A..Z, 0..9, F1..F10) to its scan code, 0 if unknown.
uint8_t ScanCodeForKeyName(const std::string& name);
// "SS.s", "MM:SS(.s)" or "HH:MM:SS(.s)" to seconds; false if malformed.
bool ParseTime(const std::string& text, double& seconds);

}  // namespace frontend

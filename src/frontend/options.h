// The kiv command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "output/picture.h"
#include "platform/machine.h"

namespace frontend {

struct Screenshot {
  double seconds;
  std::string file;
};

// --clip START-END FILE: an animated picture of a span.
struct Clip {
  double start = 0, end = 0;  // seconds, start < end
  std::string file;           // .gif, .webp or .apng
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
  // --data was given (else the data is looked for: frontend/data_dir.h).
  bool dataGiven = false;
  std::string record;  // video file
  // The video's size (even sides; a size that is not 4:3 holds the picture
  // between black bars), frames per second and encoder.
  int videoWidth = 1440, videoHeight = 1080;
  int fps = 70;
  bool lossless = false;
  Clip clip;  // no file: none
  std::string wav;
  int wavRate = 0;  // 0: the card's own rate
  std::string framesDir;
  int every = 1;
  // Size of the --frames and --screenshot pictures (and of the video); 0 x 0:
  // each mode's own pixels.
  int frameWidth = 640, frameHeight = 480;
  std::string trace;
  bool stats = false;
  bool inspect = false;  // the inspector beside the show
  int scale = 3;
  bool fullscreen = false;
  int volume = 100;  // the window's sound, 0 to 100 (never the files')
  // The window scales with `filter` (sharp by default); the PNGs and the
  // video only when it was given (nearest by default: exact colours).
  output::Filter filter = output::Filter::kSharp;
  bool filterGiven = false;
  output::Filter fileFilter() const { return filterGiven ? filter : output::Filter::kNearest; }
  bool progress = true;
  // Not an option: the seconds the card mixes again before the presentation
  // of a start or seek to a time, after leaving the part before unmixed
  // (pc::GusCard::HearFrom); a test makes it too short to find the line
  // out's state, and the run then starts over mixing everything.
  double unheardWarmup = 3;
  pc::MachineConfig machine;  // CPU profile, card, clock, memory manager
  bool clockGiven = false;
};

// Parses argv. On a bad option or value returns false with `error` set to one
// line naming it.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
const char* UsageText();
// A key name for --keys (ESC, ENTER, SPACE, A..Z, 0..9, F1..F10) to its scan code, 0 if unknown.
uint8_t ScanCodeForKeyName(const std::string& name);
// The longest time an option takes: a day.
constexpr double kMaxSeconds = 86400;
constexpr int kMinFrameSide = 16, kMaxFrameSide = 4096;

// "SS.s", "MM:SS(.s)" or "HH:MM:SS(.s)" to seconds, with minutes and seconds
// below 60 and at most a day in all; false otherwise.
bool ParseTime(const std::string& text, double& seconds);
// "HH:MM:SS" or "HH:MM", a time of day, to seconds since midnight.
bool ParseClock(const std::string& text, uint32_t& secondsOfDay);
// "T:FILE": the time is the longest leading run of colon fields that reads as
// one, the file everything after it ("5:pipe:1" is the file pipe:1 at 5 s).
bool ParseScreenshot(const std::string& text, Screenshot& shot);
// Seconds for a message: "39.1 s".
std::string TimeText(double seconds);
// --video: "sd", "hd", "4k" or "WxH" with even sides.
bool ParseVideoSize(const std::string& text, int& width, int& height);
// --clip's span: "START-END", each a time, START before END.
bool ParseSpan(const std::string& text, double& start, double& end);
// "WxH" or "native" (0 x 0).
bool ParseFrameSize(const std::string& text, int& width, int& height);

}  // namespace frontend

// The inspector: a picture of what the machine holds while the show runs,
// beside the show itself. It only reads: the VGA's memory, registers and
// DAC, the card's voices, the module's pattern in DOS memory, and what the
// trace said about scenes, music waits and rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/trace.h"

namespace frontend {

// What the trace has told so far.
struct ShowState {
  std::string scene;     // the scene started last
  bool inScene = false;  // until it ends: the script then runs between scenes
  int step = 0;          // scenes started
  uint64_t sceneStartTick = 0, sceneFrames = 0;
  std::string mode;
  int waitOrder = -1, waitRow = -1;  // the music position the script waits for
  bool waiting = false;              // false once the wait ended
  bool waitTimedOut = false;
  int order = -1, row = -1;  // the row the player read last
  uint32_t rowAddress = 0;   // its first cell in DOS memory
  int channels = 0;

  void OnTrace(const pc::TraceEvent& event, const pc::Machine& machine);
};

// One voice as the inspector shows it.
struct VoiceView {
  int voice = 0;
  double hz = 0;
  std::string note;     // "C-2", "F#3"
  int volume = 0;       // 12-bit logarithmic level
  int pan = 0;          // 0 left .. 15 right
  double position = 0;  // 0..1 between the start and the end address
};

struct PatternCell {
  int period = 0, sample = 0, effect = 0, param = 0;
};

// The panels' contents, taken from the machine and the trace.
struct Panels {
  double seconds = 0;
  uint64_t retrace = 0;
  double sceneFps = 0;
  std::vector<std::string> header;  // text lines at the top
  std::vector<VoiceView> voices;    // running voices
  int firstRow = 0;                 // the pattern rows shown: firstRow, firstRow + 1, ...
  int highlightedRow = -1;          // the row the player read last (-1: no module)
  int channels = 0;
  std::vector<std::vector<PatternCell>> rows;
};

Panels ReadPanels(const pc::Machine& machine, const ShowState& state);
// The pattern panel's line for row `r` of `panels.rows`: the row number and
// each channel's note, sample and effect, in at most `columns` characters
// (eight channels drop the spaces inside a cell to fit).
std::string PatternLine(const Panels& panels, size_t r, int columns);

// Text of a note period (428: "C-2"), "---" for none.
std::string NoteName(int semitone);
std::string PeriodNote(int period);
// The effect's name ("vol slide", "speed"); empty for effect 0 with no parameter.
std::string EffectName(int effect, int param);

class Inspector {
 public:
  static constexpr int kWidth = 1280, kHeight = 960;
  // The layout.
  static constexpr int kShowX = 0, kShowY = 0, kShowW = 640, kShowH = 480;
  static constexpr int kPagesX = 0, kPagesY = 500;  // 2 x 2 pages of 320 x 200
  static constexpr int kRightX = 656;
  static constexpr int kPaletteY = 80, kPaletteCell = 12;
  static constexpr int kVoicesY = 290, kLine = 10;
  static constexpr int kPatternY = 640;
  static constexpr int kPatternRowsAround = 8;
  static constexpr int kKeysY = 910;  // the front end's keys

  // Draws the panels and `show` (scaled to 640x480) into `out` (kWidth x kHeight).
  void Render(const pc::Machine& machine, const ShowState& state, const pc::Frame& show, pc::Frame& out);

 private:
  pc::Frame scaled_;
};

}  // namespace frontend

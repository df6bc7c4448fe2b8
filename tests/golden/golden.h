// A compact record of one whole-show run on a fixed clock, and the first place
// where a run departs from a recorded one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vga_device.h"

namespace golden {

// One stretch of the show: from a scene's start to the next scene's start (the
// script's fades and loads between scenes belong to the scene before). The
// first stretch, "start-up", runs from power-on to the first scene.
struct SceneRecord {
  std::string name;
  double start = 0, end = 0;  // virtual seconds of the scene's start and end events
  uint64_t frames = 0;        // frames the scene reported drawing
  uint64_t rows = 0;          // pattern rows the player read in the stretch
  uint64_t rowDigest = 0;     // of each row's order, row and time on the player's clock
  uint64_t audioFrames = 0;   // stereo sample frames the card produced in the stretch
  uint64_t audioHash = 0;     // of those samples at the card's own rate
};

// The picture the monitor showed at the start of one retrace.
struct FrameRecord {
  uint64_t retrace = 0;
  double time = 0;
  std::string display;  // text, linear or planar and the picture's size, e.g. "planar 320x400"
  uint64_t hash = 0;
  std::string scene;  // the stretch it lies in
  // The picture itself, from a run asked for these retraces (not in the text).
  std::shared_ptr<const pc::IndexedFrame> picture;
};

// The registers that shape the picture, from a retrace on (a change is
// recorded when it is first shown).
struct DisplayRecord {
  uint64_t retrace = 0;
  double time = 0;
  std::vector<uint8_t> registers;  // in the order of DisplayRegisterNames()
};
const std::vector<std::string>& DisplayRegisterNames();

struct Record {
  double end = 0;  // when the program ended
  uint64_t retraces = 0;
  int exitCode = 0;
  uint64_t closing = 0;  // the picture left on the screen at the end
  std::vector<SceneRecord> scenes;
  std::vector<FrameRecord> frames;
  std::vector<DisplayRecord> displays;
  // One hash per whole second of virtual time, to say where a difference begins.
  std::vector<uint32_t> audioSeconds, rowSeconds;
};

// Runs the show on a fresh machine: clock 12:00:00, default CPU profile, ESC
// after the credits' first round. Hashes the pictures at the given retraces
// and keeps them, or, with `pickFrames`, chooses one or two per scene and at
// least one of each display mode (their hashes only).
Record RunShow(const std::filesystem::path& dataDir, const std::vector<uint64_t>& frameRetraces,
               bool pickFrames);

std::string Format(const Record& record);
// False with a reason when the text is not a record.
bool Parse(const std::string& text, Record& record, std::string& error);

// The differences of `now` from `recorded`, earliest in virtual time first;
// empty when the runs agree.
std::vector<std::string> Differences(const Record& recorded, const Record& now);
// The virtual time of the first difference, if any.
std::optional<double> FirstDifferenceAt(const Record& recorded, const Record& now);
// The first difference and a few after it, for a test message or the terminal.
std::string Report(const std::vector<std::string>& differences);

// The kept pictures of a record, beside show.golden: one palette PNG at the
// display's own size per frame line, named by its retrace.
std::filesystem::path PicturePath(const std::filesystem::path& dir, uint64_t retrace);
// Writes the pictures of `record` (from a run that kept them) into `dir`,
// replacing the PNGs there; false with a reason when one cannot be written.
bool WritePictures(const Record& record, const std::filesystem::path& dir, std::string& error);
// For each frame of `now` that differs from the recorded one: its picture as
// out/RETRACE-actual.png beside the kept one copied as out/RETRACE-expected.png.
// Returns a line for each pair written.
std::vector<std::string> WriteDifferingPictures(const Record& recorded, const Record& now,
                                                const std::filesystem::path& kept,
                                                const std::filesystem::path& out);
// The command that shows the show in a window from shortly before virtual
// time `t` to shortly after, on the golden run's clock.
std::string ShowCommand(double t, const std::filesystem::path& dataDir);
// All of it for a run that differs: the report, the pictures written and the
// command; "the run matches the record" when it does not differ.
std::string ReportWithPictures(const Record& recorded, const Record& now, const std::filesystem::path& kept,
                               const std::filesystem::path& out, const std::filesystem::path& dataDir);

}  // namespace golden

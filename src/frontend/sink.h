// The outputs of a run (screenshots, frames, sound file, video, trace,
// statistics) as sinks: each is checked before the run, sees every retrace,
// audio block and trace event, and is finished (or aborted) whatever ends
// the run, so that its files say truthfully what they hold. The runner holds
// a list of them and names none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/picture.h"
#include "platform/machine.h"
#include "platform/trace.h"

namespace frontend {

struct Options;

// A file or folder an output writes.
struct OutputFile {
  using Holds = std::function<bool(const std::string& name)>;
  OutputFile(std::string option, std::filesystem::path path, bool folder = false, Holds holds = {})
      : option(std::move(option)), path(std::move(path)), folder(folder), holds(std::move(holds)) {}
  std::string option;  // "--wav"
  std::filesystem::path path;
  bool folder;  // a folder it fills (--frames)
  // For a folder: whether it writes a file of that name there.
  Holds holds;
};

// Why a run must not start: one line and the exit code (2: the options ask
// for something that cannot be; 1: a file cannot be written).
struct Problem {
  int code = 0;
  std::string message;
};

// A scene of the run, as the trace reports it.
struct SceneStat {
  std::string name;
  uint64_t startTick = 0, endTick = 0;
  uint64_t startRetrace = 0, endRetrace = 0;
  uint64_t drawn = 0;  // frames the scene reported drawing
};

// The picture of one retrace in the forms the outputs write, each made at
// most once (and only when asked for).
class Pictures {
 public:
  // Lays a picture out beside the inspector (at the inspector's own size).
  using Inspect = std::function<void(const pc::Frame& shown, pc::Frame& out)>;
  // frameWidth x frameHeight: the size of the pictures files hold (0 x 0:
  // each mode's own); with `inspectFiles` they hold the inspector's layout.
  // `filter` scales them to a size that is not a whole multiple.
  Pictures(int frameWidth, int frameHeight, bool inspectFiles, Inspect inspect,
           output::Filter filter = output::Filter::kNearest);
  // A new retrace (or the screen at the run's end) on `vga`.
  void Reset(const pc::Vga& vga);
  // Renders the indices now (for several readers), or leaves them to the
  // first reader, who may read them where they lie.
  void Prepare(bool copy);
  // The VGA's indices and colours.
  const pc::IndexedFrame& Indexed();
  // The indices as Indexed() holds them, but with the pixels read where
  // they lie in video memory when nothing asked for a copy before.
  struct Shown {
    const pc::IndexedFrame& frame;  // the size and the colours (the pixels when copied)
    const uint8_t* pixels;
  };
  Shown InPlace();
  // The monitor's picture in RGB at the mode's own size.
  const pc::Frame& Rgb();
  // Rgb() beside the inspector.
  const pc::Frame& Inspected();
  // The picture as files hold it: scaled to the frame size, or Inspected().
  const pc::Frame& Picture();
  // Whether files hold the VGA's indices (not the inspector's layout, nor
  // the sharp filter's blends of their colours).
  bool indexedFiles();
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }

 private:
  const pc::Vga* vga_ = nullptr;
  int frameWidth_, frameHeight_;
  bool inspectFiles_;
  Inspect inspect_;
  output::Filter filter_;
  enum class Indices { kNone, kInPlace, kCopy } indices_ = Indices::kNone;
  const uint8_t* shown_ = nullptr;
  bool rgb_ = false, scaled_ = false, inspected_ = false;
  pc::IndexedFrame indexed_;
  pc::Frame rgbFrame_, scaledFrame_, inspectedFrame_;
};

// What a sink sees at a retrace.
struct Retrace {
  pc::Machine& machine;
  bool presenting;  // shown (false while the run goes on unseen up to a start point)
  Pictures& pictures;
};

// How the run ended, for the sinks' Finish.
struct RunEnd {
  pc::Machine& machine;
  Pictures& screen;          // what the screen shows at the end
  bool presented = false;    // at least one retrace was presented
  double presentStart = 0;   // virtual seconds of the first presented retrace
  bool interrupted = false;  // a signal, or the display lost
  bool cutShort = false;     // by that or a failure, before the program's end or the stop time
  const std::vector<SceneStat>& scenes;
  // Host figures: the run's wall time and the process's processor time at
  // its end; the wall time since the first presented retrace (< 0: none was)
  // and the processor time then.
  double hostSeconds = 0, cpuSeconds = -1, presentedHostSeconds = -1, presentCpuSeconds = 0;
};

class Sink {
 public:
  // What a sink needs of a retrace's picture.
  enum class Need { kNothing, kInPlace, kCopy };

  virtual ~Sink() = default;
  // The files it writes, for the checks made for all outputs together.
  virtual std::vector<OutputFile> Files() const { return {}; }
  // True when it holds what is presented (a sound file, a video, frames):
  // it stays empty when nothing is.
  virtual bool HoldsThePresentation() const { return false; }
  // Before the run: its own options, then (once its files have been found
  // writable) opening what it writes. False with `problem` set: the run
  // must not start.
  virtual bool Check(const Options& options, Problem& problem) { return true; }
  virtual bool Open(Problem& problem) { return true; }
  // At every retrace: first what it needs of the picture, then the retrace.
  virtual Need Needs(const pc::Machine& machine, bool presenting) { return Need::kNothing; }
  // True when it takes the card's audio (without a listener the card skips mixing).
  virtual bool HearsAudio() const { return false; }
  virtual void OnRetrace(Retrace& retrace) {}
  // The card's audio from the start of the presentation on, without gaps;
  // `startSeconds` is the virtual time of the block's first frame.
  virtual void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double startSeconds) {}
  virtual void OnTrace(const pc::TraceEvent& event, const pc::Machine& machine) {}
  // Failures found on the way (a thread or a process of its own).
  virtual void Poll() {}
  // The run has ended: its files completed with what they hold.
  virtual void Finish(const RunEnd& end) {}
  // The run never started (another output's check failed): what it made is removed.
  virtual void Abort() {}

  // The first write that failed, as "cannot write FILE: REASON".
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

 protected:
  void Fail(const std::string& file, const std::string& reason) {
    if (failure_.empty()) failure_ = "cannot write " + file + ": " + reason;
  }
  // The failure said again, more fully (once it is known what was kept).
  void Refail(const std::string& file, const std::string& reason) {
    failure_ = "cannot write " + file + ": " + reason;
  }

 private:
  std::string failure_;
};

using Sinks = std::vector<std::unique_ptr<Sink>>;

// True from the retrace whose frame is on the screen at `seconds` on (the
// one a display scanning at that time shows): the next retrace comes later.
inline bool OnScreenBy(const pc::Machine& machine, double seconds) {
  return double(machine.nextRetraceAt()) > seconds * double(pc::kTimerHz) * double(pc::kSubTicksPerTick);
}

}  // namespace frontend

// Runs the show on a fresh machine with the outputs the options ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/inspector.h"
#include "frontend/options.h"
#include "frontend/sink.h"
#include "frontend/window.h"
#include "platform/machine.h"
#include "platform/trace.h"

namespace frontend {

class Runner : public pc::FrameSink, public pc::AudioSink, public pc::TraceSink {
 public:
  // With the outputs the options ask for (frontend/sinks.h).
  explicit Runner(Options options);
  // With these outputs.
  Runner(Options options, Sinks sinks);
  ~Runner() override;
  // Runs the show; returns the process exit code.
  int Run(void (*program)());

  void OnRetrace(pc::Machine& machine) override;
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override;
  void OnTrace(const pc::TraceEvent& event) override;

  // The scenes of the run so far.
  const std::vector<SceneStat>& scenes() const { return scenes_; }
  // Where the viewer's controls come from without a window (tests): asked at
  // every presented retrace.
  void SetControls(std::function<ViewerControls(const pc::Machine&)> controls) {
    controls_ = std::move(controls);
  }

 private:
  void Progress(bool final);
  // Checks the outputs asked for and opens them; false with the exit code
  // when the run must not start (the line saying why is printed).
  bool PrepareOutputs(int& code);
  // The first failure of an output ends the run; it is reported once, at the end.
  void CheckOutputs();
  // The viewer's controls at a presented retrace: pause, step, inspector,
  // and seeking, which ends the machine's run to start it again unseen.
  void HandleControls(pc::Machine& m);
  void StartOver(double seconds, int sceneStep);
  // The failures said and the exit code of a run that has ended.
  int Verdict(int code, bool nothingShown);
  // Completes the outputs of the run that has ended (the program's exit
  // code `code`) and returns the run's exit code.
  int Conclude(int code);
  // A seek back from the closing page: the show starts over.
  void SeekFromTheEnd(const ViewerControls& c);
  // The window's display is gone: the outputs finished, the process ends.
  [[noreturn]] void EndWithoutDisplay();
  const pc::Frame& Viewed();  // what the window shows

  Options options_;
  Sinks sinks_;
  bool audioHeard_ = false;  // a sink takes the card's audio
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Window> window_;
  std::vector<SceneStat> scenes_;
  Pictures pictures_;
  ShowState show_;
  Inspector inspector_;
  bool inspectorShown_ = false, paused_ = false;
  int stepsLeft_ = 0;     // retraces to step while paused
  int presentStep_ = -1;  // presentation begins at this scene step's start (-1: by time or scene name)
  std::function<ViewerControls(const pc::Machine&)> controls_;
  bool failed_ = false;
  std::vector<std::pair<const Sink*, std::string>> failures_;  // each failed output's, in the order they came
  bool presenting_ = true;
  uint64_t presentFrom_ = 0;  // tick from which retraces are presented
  double seekTarget_ = -1;    // a seek's time, presented from the frame on the screen then (< 0: none)
  bool mixAll_ = false;       // the card mixes the part before the presentation too
  double presentStart_ = 0;   // virtual seconds of the first presented retrace
  double audioClock_ = -1;    // virtual seconds of the next presented audio frame
  uint64_t escDeadline_ = UINT64_MAX;
  bool escSent_ = false;
  double hostStart_ = 0, lastProgress_ = 0;
  double presentHost_ = -1, presentCpu_ = 0;  // when the first frame was presented
  bool progressShown_ = false;
  bool programEnded_ = true;  // by itself, not stopped
  // How the program's run ended, taken when it did (before the closing page).
  double hostEnd_ = 0, cpuEnd_ = -1;
  bool interrupted_ = false, cutShort_ = false;
  bool closingPage_ = false;  // the window holds the closing page
  int programCode_ = 0;       // the program's exit code
  bool stdoutIsAnOutput_ = false;
  bool finished_ = false;  // the outputs are complete
  int exitCode_ = 0;
  std::vector<int> fifos_;  // kept open until the run ends, for their readers
};

// The show's virtual length on a CPU profile (nullptr: the default one), about.
double ShowSeconds(const pc::CpuProfile* cpu);
double HostSeconds();
// User and system CPU time of this process so far.
double ProcessCpuSeconds();

}  // namespace frontend

// Runs the show on a fresh machine with the outputs the options ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/inspector.h"
#include "frontend/options.h"
#include "frontend/recorder.h"
#include "frontend/resampler.h"
#include "frontend/window.h"
#include "output/frame_files.h"
#include "output/wav_writer.h"
#include "platform/machine.h"
#include "platform/trace.h"

namespace frontend {

struct SceneStat {
  std::string name;
  uint64_t startTick = 0, endTick = 0;
  uint64_t startRetrace = 0, endRetrace = 0;
  uint64_t drawn = 0;  // frames the scene reported drawing
};

class Runner : public pc::FrameSink, public pc::AudioSink, public pc::TraceSink {
 public:
  explicit Runner(Options options);
  ~Runner() override;
  // Runs the show; returns the process exit code.
  int Run(void (*program)());

  void OnRetrace(pc::Machine& machine) override;
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override;
  void OnTrace(const pc::TraceEvent& event) override;

  const std::vector<SceneStat>& scenes() const { return scenes_; }
  // Where the viewer's controls come from without a window (tests): asked at
  // every presented retrace.
  void SetControls(std::function<ViewerControls(const pc::Machine&)> controls) {
    controls_ = std::move(controls);
  }
  // cpuSeconds: the process's CPU time at the end of the run (none when negative).
  std::string StatsText(double hostSeconds, double cpuSeconds = -1) const;

 private:
  bool presenting() const { return presenting_; }
  void Progress(bool final);
  void WriteWav(const std::vector<int16_t>& stereo);
  // Checks the outputs asked for and opens them; false with the exit code
  // when the run must not start (the line saying why is printed).
  bool PrepareOutputs(int& code);
  // Completes the sound file, the video and the trace.
  void FinishOutputs();
  // The first failing write ends the run; it is reported once, at the end.
  void Fail(const std::string& file, const std::string& reason);
  // The current frame as the pictures are written: scaled to the frame size.
  const pc::Frame& Picture();
  void WritePicture(const std::filesystem::path& file);
  void WriteFrameFile(const std::filesystem::path& file);
  // The viewer's controls at a presented retrace: pause, step, inspector,
  // and seeking, which ends the machine's run to start it again unseen.
  void HandleControls(pc::Machine& m);
  void StartOver(double seconds, int sceneStep);
  const pc::Frame& Inspected();

  Options options_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Recorder> recorder_;
  output::WavWriter wav_;
  std::unique_ptr<Resampler> wavRate_;
  std::FILE* trace_ = nullptr;
  std::vector<bool> shotsDone_;
  std::vector<SceneStat> scenes_;
  // The retrace's picture as the VGA gives it, and in RGB when asked for (Shown()).
  pc::IndexedFrame indexed_;
  pc::Frame frame_, picture_;
  bool rgbFresh_ = false;  // frame_ holds indexed_
  const pc::Frame& Shown();
  // --frames: the pool and the job of the last picture, which collects the
  // names of the frames that repeat it until a different one comes.
  std::unique_ptr<output::FrameFileWriter> frameFiles_;
  std::unique_ptr<output::FrameFileWriter::Job> openJob_;
  void FinishFrameFiles();
  void CheckFrameFiles();
  ShowState show_;
  Inspector inspector_;
  pc::Frame inspected_;
  bool inspectedFresh_ = false;
  bool inspectorShown_ = false, paused_ = false;
  int presentStep_ = -1;  // presentation begins at this scene step's start (-1: by time or scene name)
  std::function<ViewerControls(const pc::Machine&)> controls_;
  bool pictureFresh_ = false;     // picture_ holds frame_ scaled
  uint64_t recordedVersion_ = 0;  // the VGA's picture when the recorder last had a look
  bool failed_ = false, traceFailed_ = false, pastTheEnd_ = false;
  std::string failure_;
  bool presenting_ = true;
  uint64_t presentFrom_ = 0;  // tick from which retraces are presented
  double presentStart_ = 0;   // virtual seconds of the first presented retrace
  double audioClock_ = -1;    // virtual seconds of the next presented audio frame
  uint64_t escDeadline_ = UINT64_MAX;
  bool escSent_ = false;
  double hostStart_ = 0, lastProgress_ = 0;
  double presentHost_ = -1, presentCpu_ = 0;  // when the first frame was presented
  bool progressShown_ = false;
  bool programEnded_ = true;  // by itself, not stopped
  std::string error_;
};

// The show's virtual length on a CPU profile (nullptr: the default one), about.
double ShowSeconds(const pc::CpuProfile* cpu);
double HostSeconds();
// User and system CPU time of this process so far.
double ProcessCpuSeconds();

}  // namespace frontend

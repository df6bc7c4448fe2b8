#include "frontend/runner.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "driver/driver.h"
#include "frontend/cp437.h"
#include "frontend/output_files.h"
#include "output/picture.h"
#include "output/png_writer.h"

namespace frontend {

namespace {
// The signal that asked the run to end (SIGINT, SIGTERM), 0 while none did.
volatile std::sig_atomic_t g_signal = 0;
void OnStopSignal(int sig) { g_signal = sig; }

// Until the run has ended, SIGINT and SIGTERM end it in order (outputs
// completed, temporary files removed); the exit code says which came.
class StopSignals {
 public:
  StopSignals() {
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// How long a headless run lets the credits run when the scroller never
// reports a full round.
constexpr double kCreditsFallbackSeconds = 240;
// How long the window shows the last screen when nobody dismisses it.
constexpr double kClosingSeconds = 15;
// How far past its usual length a headless show may run (other clocks and keys).
constexpr double kShowLengthMargin = 1.1;

// Ends the machine's run so that the show starts again, unseen up to a time
// or to a scene step's start. Runs are deterministic on a fixed clock: a run
// started over shows at T what a run from the start shows at T.
struct SeekRequested {
  double seconds;
  int sceneStep;  // >= 1: the step's start instead of a time
};
}  // namespace

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double HostSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Runner::Runner(Options options) : options_(std::move(options)) {}

Runner::~Runner() {
  pc::SetTraceSink(nullptr);
  if (trace_) std::fclose(trace_);
}

void Runner::Fail(const std::string& file, const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  failure_ = "cannot write " + file + ": " + reason;
}

bool Runner::PrepareOutputs(int& code) {
  const Options& o = options_;
  auto bad = [&](const std::string& why) {
    std::fprintf(stderr, "kiv: %s\n", why.c_str());
    code = 2;
    return false;
  };
  auto cannot = [&](const std::string& why) {
    std::fprintf(stderr, "kiv: %s\n", why.c_str());
    code = 1;
    return false;
  };
  const bool stop = o.stopAt >= 0;
  for (const Screenshot& s : o.screenshots)
    if (stop && s.seconds > o.stopAt)
      return bad("--screenshot at " + TimeText(s.seconds) + " comes after --stop-at " + TimeText(o.stopAt) +
                 ": " + s.file + " would never be written");
  const bool recording = !o.wav.empty() || !o.record.empty() || !o.framesDir.empty();
  if (recording && stop && o.startAtScene.empty() && o.startAt >= o.stopAt)
    return bad("--start-at " + TimeText(o.startAt) + " is not before --stop-at " + TimeText(o.stopAt) +
               ": nothing would be written");
  // Headless, the credits end after their first round, so the show's length
  // is known to within a few seconds: a start well past it would write
  // nothing (one just past it is found when the show ends). A screenshot
  // past the end shows the last screen.
  if (o.headless) {
    const double end = ShowSeconds(o.machine.cpu) * kShowLengthMargin;
    if (recording && o.startAtScene.empty() && o.startAt > end)
      return bad("--start-at " + TimeText(o.startAt) + " is past the show's end (about " +
                 TimeText(ShowSeconds(o.machine.cpu)) + "): nothing would be written");
  }
  if (!o.record.empty() && o.frameWidth > 0 && (o.frameWidth % 2 || o.frameHeight % 2))
    return bad("--record needs an even --frame-size, not " + std::to_string(o.frameWidth) + "x" +
               std::to_string(o.frameHeight));
  // Two outputs into one file would overwrite each other.
  std::vector<std::pair<std::string, std::string>> files;  // option, file
  if (!o.record.empty()) files.push_back({"--record", o.record});
  if (!o.wav.empty()) files.push_back({"--wav", o.wav});
  if (!o.trace.empty()) files.push_back({"--trace", o.trace});
  for (const Screenshot& s : o.screenshots) files.push_back({"--screenshot", s.file});
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      std::error_code ec;
      auto canonical = [&](const std::string& f) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(f, ec), ec);
      };
      if (canonical(files[i].second) == canonical(files[j].second))
        return bad(files[j].first + " and " + files[i].first + " both write " + files[i].second);
    }

  std::string reason;
  if (!o.framesDir.empty() && !MakeFolder(o.framesDir, reason))
    return cannot("cannot make the folder " + o.framesDir + ": " + reason);
  for (const auto& [option, file] : files)
    if (!CanWriteFile(file, reason)) return cannot("cannot write " + file + ": " + reason);
  if (!o.trace.empty()) {
    trace_ = std::fopen(o.trace.c_str(), "w");
    if (!trace_) return cannot("cannot write " + o.trace + ": " + std::strerror(errno));
  }
  if (!o.record.empty()) {
    recorder_ = std::make_unique<Recorder>();
    const bool native = o.frameWidth == 0;
    if (!recorder_->Open(o.record, native ? output::kPictureWidth : o.frameWidth,
                         native ? output::kPictureHeight : o.frameHeight, error_))
      return cannot("cannot record " + o.record + ": " + error_);
  }
  return true;
}

const pc::Frame& Runner::Picture() {
  if (options_.inspect) return Inspected();  // the inspector's layout at its own size
  if (options_.frameWidth == 0) return Shown();
  if (!pictureFresh_) {
    output::ScaleFrame(Shown(), options_.frameWidth, options_.frameHeight, picture_);
    pictureFresh_ = true;
  }
  return picture_;
}

const pc::Frame& Runner::Shown() {
  if (!rgbFresh_) pc::ToRgb(indexed_, frame_);
  rgbFresh_ = true;
  return frame_;
}

const pc::Frame& Runner::Inspected() {
  if (!inspectedFresh_) inspector_.Render(*machine_, show_, Shown(), inspected_);
  inspectedFresh_ = true;
  return inspected_;
}

void Runner::StartOver(double seconds, int sceneStep) {
  presenting_ = false;
  presentStep_ = sceneStep;
  presentFrom_ = sceneStep >= 1 ? UINT64_MAX : pc::SecondsToTicks(std::max(0.0, seconds));
  options_.startAtScene.clear();
  show_ = {};
  scenes_.clear();
  audioClock_ = -1;
  escDeadline_ = UINT64_MAX;
  escSent_ = false;
  programEnded_ = true;
  if (window_) window_->Restart();
}

void Runner::HandleControls(pc::Machine& m) {
  bool restart = paused_;
  for (;;) {
    const ViewerControls c = window_ ? window_->TakeControls() : controls_ ? controls_(m) : ViewerControls{};
    if (c.toggleInspector) inspectorShown_ = !inspectorShown_;
    if (c.togglePause) paused_ = !paused_;
    // The credits are the last scene: there is no next one to go to.
    const bool pastTheLast = c.sceneJump > 0 && show_.scene == kCreditsSceneName;
    if ((c.sceneJump != 0 && !pastTheLast) || c.seekSeconds != 0) {
      // Not past the show's end, where nothing would be shown.
      const double end = std::max(0.0, ShowSeconds(options_.machine.cpu) - 1);
      const double target = std::clamp(m.seconds() + c.seekSeconds, 0.0, end);
      const int step = c.sceneJump != 0 && !pastTheLast ? std::max(1, show_.step + c.sceneJump) : -1;
      // Ahead the run goes on unseen; back it starts over.
      if (step >= 1 ? step <= show_.step : target < m.seconds()) throw SeekRequested{target, step};
      presenting_ = false;
      presentStep_ = step;
      presentFrom_ = step >= 1 ? UINT64_MAX : pc::SecondsToTicks(target);
      audioClock_ = -1;
      if (window_) window_->Restart();
      return;
    }
    if (!paused_ || c.steps > 0) break;
    restart = true;
    if (!window_) continue;
    window_->Idle(inspectorShown_ ? Inspected() : Shown());
    if (g_signal || window_->quitRequested()) throw pc::StopRequested{m.ticks()};
  }
  if (restart && window_) window_->Restart();
}

void Runner::WritePicture(const std::filesystem::path& file) {
  std::string reason;
  if (!output::WritePng(file, Picture(), &reason)) Fail(file.string(), reason);
}

void Runner::WriteFrameFile(const std::filesystem::path& file) {
  const bool indexed = !options_.inspect;
  if (indexed && openJob_ && output::SamePicture(openJob_->picture, indexed_)) {
    openJob_->files.push_back(file);
    return;
  }
  if (!frameFiles_) {
    const int threads = output::FrameFileWriter::DefaultThreads();
    frameFiles_ = std::make_unique<output::FrameFileWriter>(threads, 2 * threads + 2);
  }
  if (openJob_) frameFiles_->Submit(std::move(openJob_));
  openJob_ = frameFiles_->Take();
  openJob_->indexed = indexed;
  if (indexed) {
    openJob_->picture.width = indexed_.width;
    openJob_->picture.height = indexed_.height;
    openJob_->picture.pixels.assign(indexed_.pixels.begin(), indexed_.pixels.end());
    std::memcpy(openJob_->picture.palette, indexed_.palette, sizeof indexed_.palette);
    openJob_->picture.colours = indexed_.colours;
    openJob_->width = options_.frameWidth;
    openJob_->height = options_.frameHeight;
  } else {
    const pc::Frame& picture = Picture();
    openJob_->rgb.width = picture.width;
    openJob_->rgb.height = picture.height;
    openJob_->rgb.rgb.assign(picture.rgb.begin(), picture.rgb.end());
  }
  openJob_->files.push_back(file);
}

void Runner::FinishFrameFiles() {
  if (!frameFiles_) return;
  if (openJob_) frameFiles_->Submit(std::move(openJob_));
  frameFiles_->Finish();
  CheckFrameFiles();
}

void Runner::CheckFrameFiles() {
  if (!frameFiles_ || !frameFiles_->failed()) return;
  std::string file, reason;
  frameFiles_->Failure(file, reason);
  Fail(file, reason);
}

int Runner::Run(void (*program)()) {
  pc::MachineConfig config = options_.machine;
  config.dataDir = options_.dataDir;
  if (!options_.clockGiven) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    config.timeOfDaySeconds = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }
  if (config.programFilePath.empty()) {
    std::error_code ec;
    config.programFilePath = std::filesystem::read_symlink("/proc/self/exe", ec);
  }

  StopSignals signals;
  int code = 0;
  if (!PrepareOutputs(code)) return code;

  if (!options_.headless) {
    std::string why;
    window_ = OpenWindow(options_, why);
    if (!window_)
      std::fprintf(stderr, "kiv: %s; running headless\n", why.c_str());
    else if (!window_->soundError().empty())
      std::fprintf(stderr, "kiv: no sound (%s); playing without it\n", window_->soundError().c_str());
  }
  if (!options_.wav.empty()) wavRate_ = std::make_unique<Resampler>(options_.wavRate);
  shotsDone_.assign(options_.screenshots.size(), false);
  presenting_ = options_.startAtScene.empty() && options_.startAt <= 0;
  // Presentation begins at the first retrace at or after the start point; a
  // scene's start sets it when it comes.
  presentFrom_ = options_.startAtScene.empty() ? pc::SecondsToTicks(options_.startAt) : UINT64_MAX;

  hostStart_ = HostSeconds();
  inspectorShown_ = options_.inspect;
  for (bool again = true; again;) {
    again = false;
    machine_.reset();
    machine_ = std::make_unique<pc::Machine>(config);
    machine_->SetFrameSink(this);
    // Without a listener the card skips mixing (its voices still move exactly).
    if (wavRate_ || recorder_ || window_) machine_->SetAudioSink(this);
    pc::SetTraceSink(this);
    for (const ScriptedKey& k : options_.keys) {
      uint64_t t = pc::SecondsToTicks(k.seconds);
      machine_->QueueKey(t, k.scanCode);
      machine_->QueueKey(t + pc::kTimerHz / 20, uint8_t(k.scanCode | 0x80));
    }
    if (options_.stopAt >= 0) machine_->SetStopAt(pc::SecondsToTicks(options_.stopAt));
    try {
      program();
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    } catch (const pc::StopRequested&) {
      programEnded_ = false;
    } catch (const SeekRequested& seek) {
      StartOver(seek.seconds, seek.sceneStep);
      again = true;
    }
  }
  machine_->SetStopAt(UINT64_MAX);
  double host = HostSeconds() - hostStart_;
  double cpu = ProcessCpuSeconds();
  if (progressShown_) Progress(true);
  if (window_ && !g_signal && !window_->quitRequested()) window_->Drain();

  for (SceneStat& s : scenes_)
    if (s.endTick == 0) {
      s.endTick = machine_->ticks();
      s.endRetrace = machine_->frameCount();
    }
  // The last picture stays on the screen after the program ends: screenshots
  // asked for later show it.
  bool rendered = false;
  for (size_t i = 0; i < options_.screenshots.size(); ++i) {
    if (shotsDone_[i] || (options_.stopAt >= 0 && options_.screenshots[i].seconds > options_.stopAt))
      continue;
    if (!rendered) {
      machine_->vga.RenderIndexed(indexed_);
      rgbFresh_ = pictureFresh_ = false;
      rendered = true;
    }
    WritePicture(options_.screenshots[i].file);
    shotsDone_[i] = true;
  }
  if (wavRate_) WriteWav(wavRate_->Finish());
  FinishOutputs();
  // What the program wrote to the console, a line for each line it wrote
  // (the screen breaks them at 80 columns, a terminal need not).
  std::string shown = ConsoleTextUtf8(machine_->bios.consoleLog());
  if (!g_signal) {
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (options_.stats) std::fputs(StatsText(host, cpu).c_str(), stderr);
  // The window shows what the screen shows at the end until the viewer is done with it.
  if (window_ && programEnded_ && !g_signal && !window_->quitRequested()) {
    machine_->vga.Render(frame_);
    rgbFresh_ = true;
    window_->Hold(frame_, kClosingSeconds);
  }
  pc::SetTraceSink(nullptr);
  if (failed_) {
    std::fprintf(stderr, "kiv: %s\n", failure_.c_str());
    return 1;
  }
  if (pastTheEnd_) {
    std::fprintf(
        stderr, "kiv: --start-at %s is past the show's end at %s: nothing was written\n",
        options_.startAtScene.empty() ? TimeText(options_.startAt).c_str() : options_.startAtScene.c_str(),
        TimeText(machine_->seconds()).c_str());
    return 2;
  }
  if (g_signal) return 128 + g_signal;
  return code;
}

void Runner::FinishOutputs() {
  pc::SetTraceSink(nullptr);
  FinishFrameFiles();
  const bool presented = presentHost_ >= 0;
  pastTheEnd_ = !presented && !g_signal && !failed_ &&
                (!options_.wav.empty() || !options_.record.empty() || !options_.framesDir.empty());
  // A machine without a sound card still gets its (empty) sound file.
  if (presented && !options_.wav.empty() && !wav_.isOpen() && !wav_.failed()) {
    const double rate = wavRate_ && wavRate_->outputRate() > 0 ? wavRate_->outputRate() : 44100;
    wav_.Open(options_.wav, uint32_t(std::lround(rate)));
  }
  if ((wav_.isOpen() || wav_.failed()) && !wav_.Close()) Fail(options_.wav, wav_.error());
  if (recorder_) {
    std::string why;
    if (!presented) {
      recorder_.reset();
    } else if (recorder_->Finish(why)) {
      std::fprintf(stderr, "kiv: recorded %s\n", options_.record.c_str());
    } else {
      Fail(options_.record, why);
    }
  }
  if (trace_) {
    const bool ok = !std::ferror(trace_);
    const int err = errno;
    if (std::fclose(trace_) != 0 || !ok) Fail(options_.trace, std::strerror(ok ? errno : err));
    trace_ = nullptr;
  }
}

void Runner::OnRetrace(pc::Machine& m) {
  if (recorder_ && recorder_->failed()) Fail(options_.record, recorder_->reason());
  CheckFrameFiles();
  if (g_signal || failed_ || (window_ && window_->quitRequested())) throw pc::StopRequested{m.ticks()};
  uint64_t t = m.ticks();
  if (!presenting_ && t >= presentFrom_) {
    presenting_ = true;
    presentStart_ = m.seconds();
  }
  if (presenting_ && presentHost_ < 0) {
    presentHost_ = HostSeconds();
    presentCpu_ = ProcessCpuSeconds();
  }

  bool needFrame = false;
  for (size_t i = 0; i < options_.screenshots.size(); ++i)
    if (!shotsDone_[i] && t >= pc::SecondsToTicks(options_.screenshots[i].seconds)) needFrame = true;
  bool frameFile = presenting_ && !options_.framesDir.empty() && (m.frameCount() % options_.every) == 0;
  // The recorder alone compares the picture with the one before where it
  // lies in video memory: it needs no copy.
  const bool recorderOnly = presenting_ && recorder_ && !needFrame && !window_ && !frameFile;
  if (presenting_ && (window_ || recorder_ || frameFile)) needFrame = true;
  pictureFresh_ = inspectedFresh_ = false;
  // Nothing the picture is made of has changed since the recorder's last
  // look at it: the recorder repeats its frame without another.
  bool repeat = false;
  if (recorderOnly) {
    const uint64_t version = m.vga.PictureVersion();
    repeat = version == recordedVersion_;
    recordedVersion_ = version;
  }
  const uint8_t* shown = nullptr;
  if (needFrame && !repeat) {
    if (recorderOnly)
      shown = m.vga.RenderShown(indexed_);
    else
      m.vga.RenderIndexed(indexed_);
    rgbFresh_ = false;
  }

  for (size_t i = 0; i < options_.screenshots.size(); ++i) {
    if (shotsDone_[i] || t < pc::SecondsToTicks(options_.screenshots[i].seconds)) continue;
    WritePicture(options_.screenshots[i].file);
    shotsDone_[i] = true;
  }
  if (presenting_) {
    if (frameFile) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%06llu.png", static_cast<unsigned long long>(m.frameCount()));
      WriteFrameFile(std::filesystem::path(options_.framesDir) / name);
    }
    if (repeat)
      recorder_->AddRepeat();
    else if (recorder_)
      recorder_->AddFrame(indexed_, shown);
    if (window_) window_->OnRetrace(m, inspectorShown_ ? Inspected() : Shown());
    if (window_ || controls_) HandleControls(m);
  } else if (window_) {
    window_->Skipping(m.seconds());
  }
  if (!escSent_ && t >= escDeadline_) {
    escSent_ = true;
    m.QueueKey(t, 0x01);
    m.QueueKey(t + pc::kTimerHz / 20, 0x81);
  }
  if (options_.progress && !window_ && (m.frameCount() & 15) == 0 && isatty(2)) {
    double now = HostSeconds();
    if (now - lastProgress_ >= 0.25) {
      lastProgress_ = now;
      Progress(false);
    }
  }
}

// The show's virtual length on each CPU profile, for the progress line: the
// credits end after their first round. Faster machines finish the unpaced
// scenes sooner.
double ShowSeconds(const pc::CpuProfile* cpu) {
  static const struct {
    const char* name;
    double seconds;
  } lengths[] = {{"386dx40", 528}, {"486dx2-66", 358}, {"pentium100", 339}};
  const std::string_view name = cpu ? cpu->name : "486dx2-66";
  for (const auto& l : lengths)
    if (name == l.name) return l.seconds;
  return 358;
}

void Runner::Progress(bool final) {
  const double host = HostSeconds() - hostStart_;
  const double virt = machine_->seconds();
  double length = ShowSeconds(options_.machine.cpu);
  if (options_.stopAt >= 0 && options_.stopAt < length) length = options_.stopAt;
  if (final && programEnded_) length = virt;
  const int percent = length > 0 ? int(std::min(100.0, 100.0 * virt / length)) : 100;
  const std::string scene = scenes_.empty() ? "" : scenes_.back().name;
  std::fprintf(stderr, "\r  %7.1f s of %.0f s %3d%%  %-21s %6.1fx real time%s", virt, length, percent,
               scene.c_str(), host > 0 ? virt / host : 0.0, final ? "\n" : "");
  progressShown_ = !final;
}

void Runner::OnAudio(const int16_t* in, size_t inFrames, double inRate) {
  if (!presenting_ || inFrames == 0 || inRate <= 0) return;
  // The card hands over what it rendered since its last block: the first
  // block presented may begin before the presentation does.
  if (audioClock_ < 0) {
    audioClock_ = std::max(0.0, machine_->seconds() - double(inFrames) / inRate);
    const double early = presentStart_ - audioClock_;
    if (early > 0) {
      const size_t drop = std::min(inFrames, size_t(std::lround(early * inRate)));
      in += 2 * drop;
      inFrames -= drop;
      audioClock_ += double(drop) / inRate;
    }
  }
  const double blockStart = audioClock_;
  audioClock_ += double(inFrames) / inRate;
  if (inFrames == 0) return;
  if (wavRate_) WriteWav(wavRate_->Convert(in, inFrames, inRate));
  if (recorder_) recorder_->AddAudio(in, inFrames, inRate);
  if (window_) window_->OnAudio(in, inFrames, inRate, blockStart);
}

void Runner::WriteWav(const std::vector<int16_t>& stereo) {
  if (stereo.empty() || options_.wav.empty() || wav_.failed()) return;
  if (!wav_.isOpen()) wav_.Open(options_.wav, uint32_t(std::lround(wavRate_->outputRate())));
  wav_.Write(stereo.data(), stereo.size() / 2);
  if (wav_.failed()) Fail(options_.wav, wav_.error());
}

void Runner::OnTrace(const pc::TraceEvent& e) {
  pc::Machine& m = *machine_;
  if (trace_ && !traceFailed_) {
    std::fprintf(trace_, "%.6f %s %s\n", m.seconds(), pc::TraceCategory(e.kind), pc::TraceText(e).c_str());
    if (std::ferror(trace_)) {
      traceFailed_ = true;
      Fail(options_.trace, std::strerror(errno));
    }
  }
  show_.OnTrace(e, m);
  if (e.kind == pc::TraceKind::kSceneStart && !presenting_ && show_.step == presentStep_)
    presentFrom_ = m.ticks();
  switch (e.kind) {
    case pc::TraceKind::kSceneStart:
      scenes_.push_back({std::string(e.name), m.ticks(), 0, m.frameCount(), 0, 0});
      if (!presenting_ && e.name == options_.startAtScene) presentFrom_ = m.ticks();
      if (window_) window_->OnScene(scenes_.back().name);
      if (e.name == kCreditsSceneName && !window_)
        escDeadline_ = m.ticks() + pc::SecondsToTicks(kCreditsFallbackSeconds);
      break;
    case pc::TraceKind::kSceneEnd:
      for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it)
        if (it->name == e.name && it->endTick == 0) {
          it->endTick = m.ticks();
          it->endRetrace = m.frameCount();
          break;
        }
      break;
    case pc::TraceKind::kFrame:
      if (!scenes_.empty() && scenes_.back().endTick == 0) ++scenes_.back().drawn;
      break;
    case pc::TraceKind::kCreditsRound:
      // A headless run that nobody can end: once the credits have gone round,
      // ESC (scripted keys that ended them sooner leave nothing to end).
      if (!window_) escDeadline_ = std::min(escDeadline_, m.ticks());
      break;
    default:
      break;
  }
}

std::string Runner::StatsText(double hostSeconds, double cpuSeconds) const {
  std::string out = "scene                     virtual s  retraces   frames    fps\n";
  char line[160];
  for (const SceneStat& s : scenes_) {
    double secs = double(s.endTick - s.startTick) / pc::kTimerHz;
    std::snprintf(line, sizeof line, "%-24s %10.2f %9llu %8llu %6.1f\n", s.name.c_str(), secs,
                  static_cast<unsigned long long>(s.endRetrace - s.startRetrace),
                  static_cast<unsigned long long>(s.drawn), secs > 0 ? s.drawn / secs : 0.0);
    out += line;
  }
  double virt = machine_ ? machine_->seconds() : 0;
  std::snprintf(line, sizeof line, "total: %.2f s virtual, %llu retraces, %.2f s host (%.1fx real time)\n",
                virt, static_cast<unsigned long long>(machine_ ? machine_->frameCount() : 0), hostSeconds,
                hostSeconds > 0 ? virt / hostSeconds : 0.0);
  out += line;
  if (cpuSeconds >= 0 && presentHost_ >= 0) {
    // All of this process's threads (the window's and the recorder's too),
    // from the first frame presented on.
    double cpu = cpuSeconds - presentCpu_, span = hostStart_ + hostSeconds - presentHost_;
    std::snprintf(line, sizeof line,
                  "cpu: %.2f s in this process over %.2f s presented (%.1f%% of one core)\n", cpu, span,
                  span > 0 ? 100.0 * cpu / span : 0.0);
    out += line;
  }
  return out;
}

}  // namespace frontend

#include "frontend/runner.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "driver/driver.h"
#include "driver/show.h"
#include "frontend/cp437.h"
#include "frontend/display_loss.h"
#include "frontend/output_files.h"
#include "frontend/viewer.h"
#include "platform/bios.h"
#include "platform/gus_card.h"

namespace frontend {

namespace {
// The signal that asked the run to end (SIGINT, SIGTERM, SIGHUP), 0 while none did.
volatile std::sig_atomic_t g_signal = 0;
void OnStopSignal(int sig) { g_signal = sig; }

// Until the run has ended, SIGINT, SIGTERM and SIGHUP end it in order (outputs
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
    sigaction(SIGHUP, &sa, &oldHup_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
  }

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{}, oldHup_{};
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
// Ends the machine's run so that it starts again as it did, the card mixing
// the part before the presentation as well.
struct MixEverything {};
}  // namespace

bool StopSignalled() { return g_signal != 0; }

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

Runner::Runner(Options options, Sinks sinks)
    : options_(std::move(options)),
      sinks_(std::move(sinks)),
      pictures_(
          options_.frameWidth, options_.frameHeight, options_.inspect,
          [this](const pc::Frame& shown, pc::Frame& out) { inspector_.Render(*machine_, show_, shown, out); },
          options_.fileFilter()) {
  for (const auto& sink : sinks_) audioHeard_ = audioHeard_ || sink->HearsAudio();
}

Runner::~Runner() {
  SetDisplayLostHandler(nullptr);
  pc::SetTraceSink(nullptr);
  for (int fd : fifos_) ::close(fd);
}

bool Runner::PrepareOutputs(int& code) {
  const Options& o = options_;
  Problem problem;
  std::vector<std::filesystem::path> made;  // folders made for the outputs, the deepest first
  auto refuse = [&](int c, const std::string& why) {
    std::fprintf(stderr, "kiv: %s\n", why.c_str());
    code = c;
    for (const auto& sink : sinks_) sink->Abort();
    // The run never starts: the folders made for it go (only while empty).
    std::error_code ec;
    for (const std::filesystem::path& folder : made) std::filesystem::remove(folder, ec);
    return false;
  };
  bool holding = false;  // an output holds what is presented
  for (const auto& sink : sinks_) holding = holding || sink->HoldsThePresentation();
  for (const auto& sink : sinks_)
    if (!sink->Check(o, problem)) return refuse(problem.code, problem.message);
  const bool stop = o.stopAt >= 0;
  if (stop && o.startAtScene.empty() && o.startAt >= o.stopAt)
    return refuse(2, "--start-at " + TimeText(o.startAt) + " is not before --stop-at " + TimeText(o.stopAt) +
                         (holding ? ": nothing would be written" : ": nothing would be shown"));
  // Headless, the credits end after their first round, so the show's length
  // is known to within a few seconds: a start well past it would write
  // nothing (one just past it is found when the show ends). A screenshot
  // past the end shows the last screen. The window's credits wait for ESC,
  // but a start past the show's end would only run them unseen for long.
  {
    const double end = ShowSeconds(o.machine.cpu) * kShowLengthMargin;
    if ((holding || !o.headless) && o.startAtScene.empty() && o.startAt > end)
      return refuse(2, "--start-at " + TimeText(o.startAt) + " is past the show's end (about " +
                           TimeText(ShowSeconds(o.machine.cpu)) + "): nothing would be " +
                           (holding ? "written" : "shown"));
  }
  // Two outputs into one file would overwrite each other, an output into
  // one of the show's data files would overwrite it, and a file in a folder
  // of frames may be one of them: all compared by what they are, not by name.
  std::vector<OutputFile> files;
  for (const auto& sink : sinks_)
    for (OutputFile& f : sink->Files()) files.push_back(std::move(f));
  std::vector<std::filesystem::path> data;
  std::error_code ec;
  const std::vector<std::string> names = show::DataFiles();
  for (const auto& e : std::filesystem::directory_iterator(o.dataDir, ec)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (std::find(names.begin(), names.end(), name) != names.end()) data.push_back(e.path());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const OutputFile& f = files[i];
    for (size_t j = 0; j < i && !f.folder; ++j)
      if (!files[j].folder && SameFile(f.path, files[j].path))
        return refuse(2, files[j].option + " and " + f.option + " both write " + f.path.string());
    for (const OutputFile& d : files) {
      std::filesystem::path parent = f.path.parent_path();
      if (parent.empty()) parent = ".";
      if (!f.folder && d.folder && d.holds && d.holds(f.path.filename().string()) && SameFile(parent, d.path))
        return refuse(2, f.option + " " + f.path.string() + " is one of the frames " + d.option + " writes");
    }
    for (const std::filesystem::path& file : data)
      if (!f.folder && SameFile(f.path, file))
        return refuse(2, f.option + " " + f.path.string() + " is the show's data file " + file.string());
  }

  std::string reason;
  for (const OutputFile& f : files)
    if (f.folder && !MakeFolder(f.path, reason, &made))
      return refuse(1, "cannot make the folder " + f.path.string() + ": " + reason);
  for (const OutputFile& f : files) {
    int fifo = -1;
    if (!f.folder && !CanWriteFile(f.path, reason, &fifo))
      return refuse(1, "cannot write " + f.path.string() + ": " + reason);
    if (fifo >= 0) fifos_.push_back(fifo);
  }
  for (const auto& sink : sinks_)
    if (!sink->Open(problem)) return refuse(problem.code, problem.message);
  // An output into kiv's own standard output (--record /dev/stdout) keeps
  // it: the program's console text does not go there too.
  struct stat out {
  }, st{};
  if (::fstat(1, &out) == 0)
    for (const OutputFile& f : files)
      if (!f.folder && ::stat(f.path.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
        stdoutIsAnOutput_ = true;
  return true;
}

const pc::Frame& Runner::Viewed() {
  if (!inspectorShown_) return pictures_.Rgb();
  if (!window_ || !window_->InspectorApart()) return pictures_.Inspected();
  window_->OnInspector(pictures_.Inspected());
  return pictures_.Rgb();
}

void Runner::StartOver(double seconds, int sceneStep) {
  presenting_ = false;
  presentStep_ = sceneStep;
  presentFrom_ = sceneStep >= 1 ? UINT64_MAX : pc::SecondsToTicks(std::max(0.0, seconds));
  seekTarget_ = sceneStep >= 1 ? -1 : std::max(0.0, seconds);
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
    // Steps asked for while paused are run one retrace each, however many
    // come at once.
    stepsLeft_ = paused_ ? stepsLeft_ + c.steps : 0;
    // The credits are the last scene: there is no next one to go to.
    const bool pastTheLast =
        c.sceneJump > 0 && show_.scene == show::SceneOf(show::SceneId::kCreditsScroller).name;
    // Not past the show's end, where nothing would be shown; and never the
    // other way (the credits go on past the show's usual end: a seek ahead
    // there stays where it is).
    const double end = std::max(0.0, ShowSeconds(options_.machine.cpu) - 1);
    const double target = std::clamp(m.seconds() + c.seekSeconds, 0.0, std::max(end, m.seconds()));
    const bool seek = c.seekSeconds < 0 ? target < m.seconds() : target > m.seconds();
    if ((c.sceneJump != 0 && !pastTheLast) || seek) {
      const int step = c.sceneJump != 0 && !pastTheLast ? std::max(1, show_.step + c.sceneJump) : -1;
      if (window_)
        window_->SkipTarget(step >= 1 ? (c.sceneJump > 0 ? "the next scene" : "the previous scene")
                                      : MinutesText(target));
      // Ahead the run goes on unseen; back it starts over.
      if (step >= 1 ? step <= show_.step : target < m.seconds()) throw SeekRequested{target, step};
      presenting_ = false;
      presentStep_ = step;
      presentFrom_ = step >= 1 ? UINT64_MAX : pc::SecondsToTicks(target);
      seekTarget_ = step >= 1 ? -1 : target;
      audioClock_ = -1;
      if (window_) window_->Restart();
      return;
    }
    if (!paused_) break;
    if (stepsLeft_ > 0) {
      --stepsLeft_;
      break;
    }
    restart = true;
    if (!window_) continue;
    window_->Idle(Viewed());
    if (g_signal || window_->quitRequested()) throw pc::StopRequested{m.ticks()};
  }
  if (restart && window_) window_->Restart();
}

void Runner::CheckOutputs() {
  for (const auto& sink : sinks_) {
    sink->Poll();
    if (!sink->failed()) continue;
    failed_ = true;
    auto it = std::find_if(failures_.begin(), failures_.end(),
                           [&](const auto& f) { return f.first == sink.get(); });
    if (it == failures_.end())
      failures_.push_back({sink.get(), sink->failure()});
    else
      it->second = sink->failure();  // said more fully once it finished
  }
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
    SetDisplayLostHandler([this] { EndWithoutDisplay(); });
    window_ = OpenWindow(options_, why);
    if (!window_)
      std::fprintf(stderr, "kiv: %s; running headless\n", why.c_str());
    else if (!window_->soundError().empty())
      std::fprintf(stderr, "kiv: no sound (%s); playing without it\n", window_->soundError().c_str());
  }
  presenting_ = options_.startAtScene.empty() && options_.startAt <= 0;
  // Presentation begins at the first retrace at or after the start point; a
  // scene's start sets it when it comes.
  presentFrom_ = options_.startAtScene.empty() ? pc::SecondsToTicks(options_.startAt) : UINT64_MAX;

  hostStart_ = HostSeconds();
  inspectorShown_ = options_.inspect;
  if (window_ && !presenting_)
    window_->SkipTarget(options_.startAtScene.empty() ? MinutesText(options_.startAt)
                                                      : options_.startAtScene);
  for (bool again = true; again;) {
    again = false;
    machine_.reset();
    machine_ = std::make_unique<pc::Machine>(config);
    machine_->SetFrameSink(this);
    // Without a listener the card skips mixing (its voices still move exactly),
    // and so it does up to a few seconds before a time the presentation
    // begins at: nobody hears that part.
    if (audioHeard_ || window_) machine_->SetAudioSink(this);
    if (machine_->audioSink() && machine_->gus() && !presenting_ && presentFrom_ != UINT64_MAX && !mixAll_)
      machine_->gus()->HearFrom(pc::TicksToSub(presentFrom_),
                                pc::TicksToSub(pc::SecondsToTicks(options_.unheardWarmup)));
    mixAll_ = false;
    const uint64_t presentFrom = presentFrom_;
    const double seekTarget = seekTarget_;
    const int presentStep = presentStep_;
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
      continue;
    } catch (const MixEverything&) {
      // The same start again, with the card's output mixed all along.
      StartOver(0, -1);
      presentFrom_ = presentFrom;
      seekTarget_ = seekTarget;
      presentStep_ = presentStep;
      mixAll_ = true;
      again = true;
      continue;
    }
    machine_->SetStopAt(UINT64_MAX);
    pc::SetTraceSink(nullptr);
    hostEnd_ = HostSeconds() - hostStart_;
    cpuEnd_ = ProcessCpuSeconds();
    if (progressShown_) Progress(true);
    if (window_ && !g_signal && !window_->quitRequested()) window_->Drain();
    interrupted_ = g_signal != 0;
    cutShort_ = g_signal || failed_ || (window_ && window_->quitRequested());
    // What the program wrote to the console, a line for each line it wrote
    // (the screen breaks them at 80 columns, a terminal need not).
    std::string shown = ConsoleTextUtf8(machine_->bios.consoleLog());
    if (!g_signal && !stdoutIsAnOutput_) {
      std::fwrite(shown.data(), 1, shown.size(), stdout);
      if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    // The window shows what the screen shows at the end until the viewer is
    // done with it. The outputs stay open meanwhile: a seek back from the
    // page goes on with the show, as a seek back during it does.
    if (window_ && programEnded_ && !g_signal && !window_->quitRequested()) {
      pictures_.Reset(machine_->vga);
      programCode_ = code;
      closingPage_ = true;
      const bool back = window_->Hold(pictures_.Rgb(), kClosingSeconds);
      closingPage_ = false;
      if (back && !g_signal && !window_->quitRequested()) {
        SeekFromTheEnd(window_->TakeControls());
        again = true;
      }
    }
  }
  return Conclude(code);
}

void Runner::SeekFromTheEnd(const ViewerControls& c) {
  // The page comes after the last scene: PgUp goes to the last scene's start.
  const int step = c.sceneJump < 0 ? std::max(1, show_.step + 1 + c.sceneJump) : -1;
  const double target = std::max(0.0, machine_->seconds() + std::min(0.0, c.seekSeconds));
  window_->SkipTarget(step >= 1 ? (c.sceneJump < -1 ? "the previous scene" : "the last scene")
                                : MinutesText(target));
  StartOver(target, step);
}

int Runner::Conclude(int code) {
  for (SceneStat& s : scenes_)
    if (s.endTick == 0) {
      s.endTick = machine_->ticks();
      s.endRetrace = machine_->frameCount();
    }
  const bool presented = presentHost_ >= 0;
  // Nothing presented: the start lies past the show's end, or the run
  // stopped before the scene it was to start at.
  const bool nothingShown = !presented && !cutShort_;
  pictures_.Reset(machine_->vga);
  RunEnd end{*machine_, pictures_, presented, presentStart_, interrupted_, cutShort_, scenes_};
  end.hostSeconds = hostEnd_;
  end.cpuSeconds = cpuEnd_;
  if (presented) {
    end.presentedHostSeconds = hostStart_ + hostEnd_ - presentHost_;
    end.presentCpuSeconds = presentCpu_;
  }
  for (const auto& sink : sinks_) sink->Finish(end);
  CheckOutputs();
  // SIGINT or SIGTERM on the closing page ends it at once, with the signal's
  // exit code (the outputs complete).
  code = exitCode_ = Verdict(code, nothingShown);
  finished_ = true;
  return code;
}

int Runner::Verdict(int code, bool nothingShown) {
  for (const auto& [sink, failure] : failures_) std::fprintf(stderr, "kiv: %s\n", failure.c_str());
  if (g_signal) return 128 + g_signal;
  if (failed_) return 1;
  if (nothingShown) {
    const std::string start =
        options_.startAtScene.empty() ? TimeText(options_.startAt) : options_.startAtScene;
    if (programEnded_)
      std::fprintf(stderr, "kiv: --start-at %s is past the show's end at %s: nothing was presented\n",
                   start.c_str(), TimeText(machine_->seconds()).c_str());
    else
      std::fprintf(stderr, "kiv: --start-at %s does not begin before --stop-at %s: nothing was presented\n",
                   start.c_str(), TimeText(options_.stopAt).c_str());
    return 2;
  }
  return code;
}

void Runner::EndWithoutDisplay() {
  int code = 129;
  if (finished_) {
    code = exitCode_;
  } else if (closingPage_) {
    // On the closing page the run had ended: its outputs are completed as
    // when the page ends.
    closingPage_ = false;
    code = Conclude(programCode_);
  } else {
    // Inside the window's library, which cannot go on: the outputs are
    // completed with what they hold, as on SIGHUP, and the process ends.
    std::fprintf(stderr, "kiv: the display went away at %s: the outputs hold the run until then\n",
                 TimeText(machine_->seconds()).c_str());
    pc::SetTraceSink(nullptr);
    for (SceneStat& s : scenes_)
      if (s.endTick == 0) {
        s.endTick = machine_->ticks();
        s.endRetrace = machine_->frameCount();
      }
    pictures_.Reset(machine_->vga);
    RunEnd end{*machine_, pictures_, presentHost_ >= 0, presentStart_, true, true, scenes_};
    end.hostSeconds = HostSeconds() - hostStart_;
    for (const auto& sink : sinks_) sink->Finish(end);
    CheckOutputs();
    for (const auto& [sink, failure] : failures_) std::fprintf(stderr, "kiv: %s\n", failure.c_str());
  }
  failures_.clear();
  sinks_.clear();  // their temporary files go with them
  std::fflush(nullptr);
  _exit(code);
}

void Runner::OnRetrace(pc::Machine& m) {
  CheckOutputs();
  if (g_signal || failed_ || (window_ && window_->quitRequested())) throw pc::StopRequested{m.ticks()};
  uint64_t t = m.ticks();
  // A seek to a time shows from the frame on the screen at that time, the
  // one a screenshot at that time writes.
  if (!presenting_ && (t >= presentFrom_ || (seekTarget_ >= 0 && OnScreenBy(m, seekTarget_)))) {
    // The sound presented from here (its first block may begin a frame
    // earlier) must be a card's that mixed everything: if the line out has
    // not found its state since the card mixed again, the run starts over.
    const pc::GusCard* gus = m.gus();
    if (gus && gus->exactFrom() > m.now() - std::min(m.now(), pc::Machine::RetraceStart(1)))
      throw MixEverything{};
    seekTarget_ = -1;
    presenting_ = true;
    presentStart_ = m.seconds();
  }
  if (presenting_ && presentHost_ < 0) {
    presentHost_ = HostSeconds();
    presentCpu_ = ProcessCpuSeconds();
  }

  // The picture is made once, for all that need it (only where it lies in
  // video memory when a single reader wants no copy).
  pictures_.Reset(m.vga);
  int readers = presenting_ && window_ ? 1 : 0;
  bool copy = readers > 0;
  for (const auto& sink : sinks_) {
    const Sink::Need need = sink->Needs(m, presenting_);
    if (need == Sink::Need::kNothing) continue;
    copy = copy || need == Sink::Need::kCopy || ++readers > 1;
  }
  pictures_.Prepare(copy);
  Retrace retrace{m, presenting_, pictures_};
  for (const auto& sink : sinks_) sink->OnRetrace(retrace);
  if (presenting_) {
    if (window_) window_->OnRetrace(m, Viewed());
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

// The show's virtual length on the CPU profile, for the progress line.
double ShowSeconds(const pc::CpuProfile* cpu) { return show::LengthSeconds(cpu ? cpu->name : "486dx2-66"); }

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
  for (const auto& sink : sinks_) sink->OnAudio(in, inFrames, inRate, blockStart);
  if (window_) window_->OnAudio(in, inFrames, inRate, blockStart);
}

void Runner::OnTrace(const pc::TraceEvent& e) {
  pc::Machine& m = *machine_;
  for (const auto& sink : sinks_) sink->OnTrace(e, m);
  show_.OnTrace(e, m);
  if (e.kind == pc::TraceKind::kSceneStart && !presenting_ && show_.step == presentStep_)
    presentFrom_ = m.ticks();
  switch (e.kind) {
    case pc::TraceKind::kSceneStart:
      scenes_.push_back({std::string(e.name), m.ticks(), 0, m.frameCount(), 0, 0});
      if (!presenting_ && e.name == options_.startAtScene) presentFrom_ = m.ticks();
      if (window_) window_->OnScene(scenes_.back().name);
      if (e.name == show::SceneOf(show::SceneId::kCreditsScroller).name &&
          (!window_ || window_->EndsCredits()))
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
      if (!window_ || window_->EndsCredits()) escDeadline_ = std::min(escDeadline_, m.ticks());
      break;
    default:
      break;
  }
}

}  // namespace frontend

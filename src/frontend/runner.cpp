#include "frontend/runner.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "driver/driver.h"
#include "frontend/cp437.h"
#include "output/png_writer.h"

namespace frontend {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
void OnSigint(int) { g_interrupted = 1; }

// How long a headless run lets the credits run when the scroller never
// reports a full round.
constexpr double kCreditsFallbackSeconds = 240;
// How long the window shows the last screen when nobody dismisses it.
constexpr double kClosingSeconds = 15;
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

  if (!options_.headless) {
    std::string why;
    window_ = OpenWindow(options_, why);
    if (!window_)
      std::fprintf(stderr, "kiv: %s; running headless\n", why.c_str());
    else if (!window_->soundError().empty())
      std::fprintf(stderr, "kiv: no sound (%s); playing without it\n", window_->soundError().c_str());
  }
  if (!options_.record.empty()) {
    recorder_ = std::make_unique<Recorder>();
    if (!recorder_->Open(options_.record, error_)) {
      std::fprintf(stderr, "kiv: %s\n", error_.c_str());
      return 1;
    }
  }
  if (!options_.framesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.framesDir, ec);
  }
  if (!options_.trace.empty()) {
    trace_ = std::fopen(options_.trace.c_str(), "w");
    if (!trace_) {
      std::fprintf(stderr, "kiv: cannot write %s\n", options_.trace.c_str());
      return 1;
    }
  }
  if (!options_.wav.empty()) wavRate_ = std::make_unique<Resampler>(options_.wavRate);
  shotsDone_.assign(options_.screenshots.size(), false);
  presenting_ = options_.startAtScene.empty() && options_.startAt <= 0;
  // Presentation begins at the first retrace at or after the start point; a
  // scene's start sets it when it comes.
  presentFrom_ = options_.startAtScene.empty() ? pc::SecondsToTicks(options_.startAt) : UINT64_MAX;

  machine_ = std::make_unique<pc::Machine>(config);
  machine_->SetFrameSink(this);
  machine_->SetAudioSink(this);
  pc::SetTraceSink(this);
  for (const ScriptedKey& k : options_.keys) {
    uint64_t t = pc::SecondsToTicks(k.seconds);
    machine_->QueueKey(t, k.scanCode);
    machine_->QueueKey(t + pc::kTimerHz / 20, uint8_t(k.scanCode | 0x80));
  }
  if (options_.stopAt >= 0) machine_->SetStopAt(pc::SecondsToTicks(options_.stopAt));

  std::signal(SIGINT, OnSigint);
  hostStart_ = HostSeconds();
  int code = 0;
  try {
    program();
  } catch (const pc::ProgramExit& e) {
    code = e.code;
  } catch (const pc::StopRequested&) {
    programEnded_ = false;
  }
  std::signal(SIGINT, SIG_DFL);
  machine_->SetStopAt(UINT64_MAX);
  double host = HostSeconds() - hostStart_;
  double cpu = ProcessCpuSeconds();
  if (progressShown_) Progress(true);
  if (window_ && !g_interrupted && !window_->quitRequested()) window_->Drain();

  for (SceneStat& s : scenes_)
    if (s.endTick == 0) {
      s.endTick = machine_->ticks();
      s.endRetrace = machine_->frameCount();
    }
  // The last picture stays on the screen after the program ends: screenshots
  // asked for later show it.
  for (size_t i = 0; i < options_.screenshots.size(); ++i) {
    if (shotsDone_[i] || (options_.stopAt >= 0 && options_.screenshots[i].seconds > options_.stopAt))
      continue;
    machine_->vga.Render(frame_);
    if (!output::WritePng(options_.screenshots[i].file, frame_))
      std::fprintf(stderr, "kiv: cannot write %s\n", options_.screenshots[i].file.c_str());
    shotsDone_[i] = true;
  }
  if (wavRate_) WriteWav(wavRate_->Finish());
  if (wav_.isOpen() && !wav_.Close()) std::fprintf(stderr, "kiv: cannot write %s\n", options_.wav.c_str());
  if (recorder_) {
    if (recorder_->Finish(error_))
      std::fprintf(stderr, "kiv: recorded %s\n", options_.record.c_str());
    else
      std::fprintf(stderr, "kiv: %s\n", error_.c_str());
  }
  // What the program wrote to the console, a line for each line it wrote
  // (the screen breaks them at 80 columns, a terminal need not).
  std::string shown = ConsoleTextUtf8(machine_->bios.consoleLog());
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  if (options_.stats) std::fputs(StatsText(host, cpu).c_str(), stderr);
  // The window shows what the screen shows at the end until the viewer is done with it.
  if (window_ && programEnded_ && !g_interrupted && !window_->quitRequested()) {
    machine_->vga.Render(frame_);
    window_->Hold(frame_, kClosingSeconds);
  }
  pc::SetTraceSink(nullptr);
  return code;
}

void Runner::OnRetrace(pc::Machine& m) {
  if (g_interrupted || (window_ && window_->quitRequested())) throw pc::StopRequested{m.ticks()};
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
  if (presenting_ && (window_ || recorder_ || frameFile)) needFrame = true;
  if (needFrame) m.vga.Render(frame_);

  for (size_t i = 0; i < options_.screenshots.size(); ++i) {
    if (shotsDone_[i] || t < pc::SecondsToTicks(options_.screenshots[i].seconds)) continue;
    if (!output::WritePng(options_.screenshots[i].file, frame_))
      std::fprintf(stderr, "kiv: cannot write %s\n", options_.screenshots[i].file.c_str());
    shotsDone_[i] = true;
  }
  if (presenting_) {
    if (frameFile) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%06llu.png", static_cast<unsigned long long>(m.frameCount()));
      output::WritePng(std::filesystem::path(options_.framesDir) / name, frame_);
    }
    if (recorder_) recorder_->AddFrame(frame_);
    if (window_) window_->OnRetrace(m, frame_);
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
  if (stereo.empty() || options_.wav.empty()) return;
  if (!wav_.isOpen() && !wav_.Open(options_.wav, uint32_t(std::lround(wavRate_->outputRate())))) {
    std::fprintf(stderr, "kiv: cannot write %s\n", options_.wav.c_str());
    options_.wav.clear();
    return;
  }
  wav_.Write(stereo.data(), stereo.size() / 2);
}

void Runner::OnTrace(const pc::TraceEvent& e) {
  pc::Machine& m = *machine_;
  if (trace_)
    std::fprintf(trace_, "%.6f %s %s\n", m.seconds(), pc::TraceCategory(e.kind), pc::TraceText(e).c_str());
  switch (e.kind) {
    case pc::TraceKind::kSceneStart:
      scenes_.push_back({std::string(e.name), m.ticks(), 0, m.frameCount(), 0, 0});
      if (!presenting_ && e.name == options_.startAtScene) presentFrom_ = m.ticks();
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

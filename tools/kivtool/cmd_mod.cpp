// kivtool mod info|timeline|render FILE ...: looks at a MOD file through the
// program's own loader and player, running on an emulated machine whose
// current directory is the file's directory.
//
//   mod info FILE                         layout, orders, patterns, samples, effects used
//   mod timeline FILE [--seconds S]       one line "ORDER ROW SECONDS" per row read, the
//                                         seconds counted from the start of playing
//   mod render FILE OUT.wav [--seconds S] the player on the card model, as a WAV file
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kivtool.h"
#include "output/wav_writer.h"
#include "platform/dos.h"
#include "platform/gus_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "sound/demo_sound.h"
#include "sound/module.h"
#include "sound/player.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDefaultSeconds = 60.0;

// The module as the emulated DOS sees it: its own directory when its name is
// a DOS name, otherwise a scratch directory holding a link under a short name.
class ModuleFile {
 public:
  explicit ModuleFile(const fs::path& file) {
    fs::path absolute = fs::absolute(file);
    std::string name = absolute.filename().string();
    if (pc::Dos::ValidName(name)) {
      dir_ = absolute.parent_path();
      name_ = name;
      return;
    }
    scratch_ = fs::temp_directory_path() / ("kivtool-mod-" + std::to_string(getpid()));
    fs::create_directories(scratch_);
    name_ = "MODULE.MOD";
    std::error_code ec;
    fs::remove(scratch_ / name_, ec);
    fs::create_symlink(absolute, scratch_ / name_, ec);
    if (ec) fs::copy_file(absolute, scratch_ / name_, fs::copy_options::overwrite_existing);
    dir_ = scratch_;
  }
  ~ModuleFile() {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }
  const fs::path& dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  fs::path dir_, scratch_;
  std::string name_;
};

pc::MachineConfig ConfigFor(const ModuleFile& file) {
  pc::MachineConfig c;
  c.dataDir = file.dir();
  c.timeOfDaySeconds = 12 * 3600;
  return c;
}

bool ParseSeconds(int argc, char** argv, int first, double& seconds) {
  for (int i = first; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
      if (seconds <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

const char* const kUsage =
    "usage: kivtool mod info FILE\n"
    "       kivtool mod timeline FILE [--seconds S]   ORDER ROW SECONDS per row read, from the start of "
    "playing\n"
    "       kivtool mod render FILE OUT.wav [--seconds S]\n"
    "S defaults to 60 seconds of virtual time.\n";

// ------------------------------------------------------------------ info --

std::string EffectName(uint8_t effect, uint8_t param) {
  char text[8];
  if (effect == 0xE)
    std::snprintf(text, sizeof text, "E%X", param >> 4);
  else
    std::snprintf(text, sizeof text, "%X", effect);
  return text;
}

int Info(const ModuleFile& file) {
  pc::Machine machine(ConfigFor(file));
  SoundInit();
  SoundReset();
  uint8_t code = LoadModule(file.name());
  if (code != kModuleOk) {
    std::fprintf(stderr, "kivtool mod: %s does not load (code %u)\n", file.name().c_str(), code);
    return 1;
  }
  const SongState& song = Song();
  std::printf("signature   %s\n", song.signature[0] ? song.signature : "(none: 15 samples)");
  std::printf("channels    %u\n", song.channelCount);
  std::printf("master      %u\n", Player().musicMasterVolume);
  std::printf("orders      %u, restart %u:", song.songLength, song.restartPosition);
  for (int i = 0; i < song.songLength; ++i) std::printf(" %u", song.orderTable[i]);
  std::printf("\npatterns    %u\n", song.patternCount);
  uint32_t total = 0;
  std::printf("samples     #  length  loopStart  loopLength  volume  finetune  dram\n");
  for (int s = 1; s <= song.sampleCount; ++s) {
    const SampleInfo& info = song.samples[s];
    if (info.length == 0) continue;
    total += info.length + 1u;
    std::printf("           %2d  %6u  %9u  %10u  %6u  %8u  %05Xh\n", s, info.length, info.loopStart,
                info.loopLength, info.volume, info.finetune, info.dramAddress);
  }
  std::printf("card bytes  %u\n", total);
  std::set<std::string> used;
  const uint8_t* data = MemPtr(song.patternSegment);
  for (uint32_t at = 0; at < PatternBytes(); at += 4) {
    uint8_t effect = data[at + 2] & 0x0F, param = data[at + 3];
    if (effect == 0 && param == 0) continue;
    used.insert(EffectName(effect, param));
  }
  std::printf("effects    ");
  for (const std::string& e : used) std::printf(" %s", e.c_str());
  std::printf("\n");
  bool loopOrDelay = used.count("E6") || used.count("EE");
  std::printf("E6x/EEx     %s\n", loopOrDelay ? "used (not played by this player)" : "none");
  return 0;
}

// -------------------------------------------------------------- timeline --

class RowTimes : public pc::TraceSink {
 public:
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind == pc::TraceKind::kRow) rows.push_back({e.order, e.row, pc::Current().now()});
  }
  struct Row {
    int order, row;
    uint64_t at;
  };
  std::vector<Row> rows;
};

double SubTicksToSeconds(uint64_t sub) { return double(sub) / double(pc::kSubTicksPerTick) / pc::kTimerHz; }

int Timeline(const ModuleFile& file, double seconds) {
  pc::Machine machine(ConfigFor(file));
  SoundInit();
  SoundReset();
  RowTimes times;
  pc::SetTraceSink(&times);
  MusicStart(file.name());
  if (!Song().moduleLoaded) {
    pc::SetTraceSink(nullptr);
    std::fprintf(stderr, "kivtool mod: %s does not load\n", file.name().c_str());
    return 1;
  }
  const uint64_t start = machine.now();
  machine.IdleUntil(machine.ticks() + pc::SecondsToTicks(seconds));
  pc::SetTraceSink(nullptr);
  for (const RowTimes::Row& r : times.rows)
    std::printf("%d %d %.6f\n", r.order, r.row, SubTicksToSeconds(r.at - start));
  return 0;
}

// ---------------------------------------------------------------- render --

// Streams the card's output into a WAV file as it comes. A thread of its own
// writes it, so that the file system's work overlaps the rendering; at most
// kQueued chunks wait for it, so memory stays the same at any length.
class WavSink : public pc::AudioSink {
 public:
  explicit WavSink(output::WavWriter& wav) : wav_(wav), writer_([this] { WriteChunks(); }) {
    chunk_.reserve(kChunkSamples + 2 * 8192);
  }
  ~WavSink() override { Finish(); }
  void OnAudio(const int16_t* stereo, size_t frames, double) override {
    chunk_.insert(chunk_.end(), stereo, stereo + 2 * frames);
    if (chunk_.size() >= kChunkSamples) Hand();
  }
  // Hands over what is left and waits until it is written.
  void Finish() {
    if (!writer_.joinable()) return;
    Hand();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kChunkSamples = 2 * 65536;
  static constexpr size_t kQueued = 8;  // 2 MB: rides out the writer waiting for a core

  void Hand() {
    if (chunk_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(chunk_));
    chunk_.clear();
    if (!spare_.empty()) {
      chunk_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      chunk_.reserve(kChunkSamples + 2 * 8192);  // a chunk ends at most one hand-over past kChunkSamples
    }
    changed_.notify_all();
  }
  void WriteChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;
      std::vector<int16_t> chunk = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      wav_.Write(chunk.data(), chunk.size() / 2);
      if (wav_.failed()) failed_ = true;
      chunk.clear();
      lock.lock();
      spare_.push_back(std::move(chunk));
      changed_.notify_all();
    }
  }

  output::WavWriter& wav_;
  std::vector<int16_t> chunk_;  // being filled
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> queue_;   // full, to be written in order
  std::vector<std::vector<int16_t>> spare_;  // written, to be filled again
  bool done_ = false;
  std::atomic<bool> failed_{false};
  std::thread writer_;  // last: starts once the rest is there
};

// The header's sizes are written last, so the output must let us go back to
// its start: a file or a device that seeks, not a pipe, socket or terminal.
bool Rewindable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return true;
  if (!S_ISCHR(st.st_mode)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return true;  // the write's own error says why
  bool seeks = lseek(fd, 0, SEEK_CUR) >= 0;
  close(fd);
  return seeks;
}

int Render(const ModuleFile& file, const std::string& out, double seconds) {
  if (!Rewindable(out)) {
    std::fprintf(stderr, "kivtool mod: cannot write %s: a WAV file's sizes are written last, give a file\n",
                 out.c_str());
    return 1;
  }
  pc::Machine machine(ConfigFor(file));
  SoundInit();
  SoundReset();
  MusicStart(file.name());
  if (!Song().moduleLoaded) {
    std::fprintf(stderr, "kivtool mod: %s does not load\n", file.name().c_str());
    return 1;
  }
  // The output starts with the music.
  machine.SyncDevices();
  const uint32_t rate = uint32_t(std::lround(machine.gus()->outputRate()));
  output::WavWriter wav;
  auto fail = [&] {
    std::fprintf(stderr, "kivtool mod: cannot write %s: %s\n", out.c_str(), wav.error().c_str());
    return 1;
  };
  if (!wav.Open(out, rate)) return fail();
  {
    WavSink sink(wav);
    machine.SetAudioSink(&sink);
    // In slices, so that a failed write ends the render.
    const uint64_t end = machine.ticks() + pc::SecondsToTicks(seconds);
    const uint64_t slice = pc::SecondsToTicks(10);
    while (machine.ticks() < end && !sink.failed()) {
      machine.IdleUntil(std::min(end, machine.ticks() + slice));
      machine.SyncDevices();
    }
    machine.SetAudioSink(nullptr);
    sink.Finish();
  }
  const uint64_t frames = wav.frames();
  if (!wav.Close()) return fail();
  std::printf("%s: %llu frames at %u Hz\n", out.c_str(), static_cast<unsigned long long>(frames), rate);
  return 0;
}

int Mod(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string sub = argv[1];
  fs::path path = argv[2];
  if (!fs::is_regular_file(path)) {
    std::fprintf(stderr, "kivtool mod: no file %s\n", path.c_str());
    return 1;
  }
  double seconds = kDefaultSeconds;
  if (sub == "info" && argc == 3) {
    ModuleFile file(path);
    return Info(file);
  }
  if (sub == "timeline" && ParseSeconds(argc, argv, 3, seconds)) {
    ModuleFile file(path);
    return Timeline(file, seconds);
  }
  if (sub == "render" && argc >= 4 && ParseSeconds(argc, argv, 4, seconds)) {
    ModuleFile file(path);
    return Render(file, argv[3], seconds);
  }
  std::fputs(kUsage, stderr);
  return 2;
}

KivtoolCommand command("mod", "mod info|timeline|render FILE ... (see kivtool mod)", Mod);

}  // namespace

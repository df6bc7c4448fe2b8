// kivtool mod info|timeline|render FILE ...: looks at a MOD file through the
// program's own loader and player, running on an emulated machine whose
// current directory is the file's directory.
//
//   mod info FILE                         layout, orders, patterns, samples, effects used
//   mod timeline FILE [--seconds S]       one line "ORDER ROW SECONDS" per row read, the
//                                         seconds counted from the start of playing
//   mod render FILE OUT.wav [--seconds S] the player on the card model, as a WAV file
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
#include <fstream>
#include <iterator>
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
#include "sound/module_format.h"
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
    std::error_code ec;
    scratch_ = fs::temp_directory_path(ec) / ("kivtool-mod-" + std::to_string(getpid()));
    fs::create_directories(scratch_, ec);
    name_ = "MODULE.MOD";
    fs::remove(scratch_ / name_, ec);
    fs::create_symlink(absolute, scratch_ / name_, ec);
    if (ec) fs::copy_file(absolute, scratch_ / name_, fs::copy_options::overwrite_existing, ec);
    dir_ = scratch_;  // when this failed, the loader's own open fails and says so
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

// Times as kiv takes them, at most a day.
constexpr double kMostSeconds = 86400;

const char* const kHelp =
    "usage: kivtool mod info FILE\n"
    "       kivtool mod timeline FILE [--seconds S]   ORDER ROW SECONDS per row read, from the start of "
    "playing\n"
    "       kivtool mod render FILE OUT.wav [--seconds S]\n"
    "The module through the show's own loader and player on the emulated card. S is seconds\n"
    "(90.5), MM:SS or HH:MM:SS of virtual time, default 60, at most a day (a WAV file holds\n"
    "at most 34781 seconds at the card's 30870 Hz). A file that is not a module is refused:\n"
    "without a signature at byte 1080 (M.K., FLT4, 6CHN, 8CHN, OCTA) it must read as a\n"
    "15-sample module: volumes 0..64, finetunes 0..15, a song of 1..128 orders of patterns\n"
    "below 128, all of them in the file, and notes that name samples 1..15 and periods of\n"
    "the player's table.\n";

// ------------------------------------------------------------ plausible --

// Why the file is not a module the player reads, or empty when it is one.
// A signature at byte 1080 makes a module; without one the loader reads
// the 15-sample layout, which takes any bytes, so its header and patterns
// must look like a module's.
std::string NotAModule(const std::vector<uint8_t>& b) {
  if (b.size() < sizeof(mod::Header15))
    return "it is " + std::to_string(b.size()) + " bytes long, less than a module's header";
  const mod::Image image = mod::ParseFile(b);
  const mod::Header& h = image.header;
  if (h.layout31()) return {};
  std::string at = " (no signature at byte 1080, so it would be a 15-sample module)";
  for (int s = 0; s < 15; ++s) {
    const mod::SampleHeader& sample = h.samples[s];
    if (sample.volume > 64)
      return "sample " + std::to_string(s + 1) + " has volume " + std::to_string(sample.volume) + at;
    if (sample.finetune > 15)
      return "sample " + std::to_string(s + 1) + " has finetune " + std::to_string(sample.finetune) + at;
  }
  const mod::SongTable& song = reinterpret_cast<const mod::Header15*>(b.data())->song;
  if (song.length == 0 || song.length > 128)
    return "its song has " + std::to_string(song.length) + " orders" + at;
  for (int i = 0; i < 128; ++i)
    if (song.orders[i] > 127)
      return "order " + std::to_string(i) + " names pattern " + std::to_string(song.orders[i]) + at;
  if (image.patternOffset + h.PatternBytes() > b.size())
    return "its " + std::to_string(h.patternCount) + " patterns need " +
           std::to_string(image.patternOffset + h.PatternBytes()) + " bytes, the file has " +
           std::to_string(b.size()) + at;
  const uint16_t* periods = &PeriodTable[0][0];
  const auto [lowest, highest] = std::minmax_element(periods, periods + 16 * 36);
  for (uint32_t cell = 0; cell < h.PatternBytes() / 4; ++cell) {
    const uint8_t* c = b.data() + image.patternOffset + 4 * cell;
    const int sample = (c[0] & 0xF0) | c[2] >> 4, period = (c[0] & 0x0F) << 8 | c[1];
    const std::string where = "pattern " + std::to_string(cell / 256) + " row " +
                              std::to_string(cell / 4 % 64) + " channel " + std::to_string(cell % 4);
    if (sample > 15) return where + " names sample " + std::to_string(sample) + at;
    if (period != 0 && (period < *lowest || period > *highest))
      return where + " holds period " + std::to_string(period) + at;
  }
  return {};
}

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
    std::fprintf(stderr, "kivtool mod: %s does not load (code %u)\n", file.name().c_str(), unsigned(code));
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

int Render(const ModuleFile& file, const std::string& out, double seconds) {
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
  // A WAV file's sizes are 32 bits: its data at most 4 GB less the header's
  // 36 bytes, whole seconds with one to spare for the rounding of the end.
  const uint64_t mostFrames = (0xFFFFFFFFull - 36) / 4;
  const uint64_t mostSeconds = mostFrames / rate - 1;
  if (seconds > double(mostSeconds)) {
    std::fprintf(stderr,
                 "kivtool mod: --seconds %.10g is past a WAV file's size limit: at most %llu s at %u Hz "
                 "(see kivtool mod --help)\n",
                 seconds, static_cast<unsigned long long>(mostSeconds), rate);
    return 2;
  }
  if (!kivtool::Rewindable(out))
    return kivtool::Failure("mod",
                            "cannot write " + out + ": a WAV file's sizes are written last, give a file");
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
  if (argc < 2) return kivtool::BadUsage("mod", "give info, timeline or render");
  const std::string sub = argv[1];
  if (sub != "info" && sub != "timeline" && sub != "render")
    return kivtool::BadUsage("mod", "unknown mod command " + sub + " (info, timeline or render)");
  std::vector<const char*> names;  // FILE [OUT.wav]
  double seconds = kDefaultSeconds;
  bool secondsGiven = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && sub != "info") {
      if (secondsGiven) return kivtool::BadUsage("mod", "--seconds given twice");
      if (i + 1 >= argc || !kivtool::ParseTime(argv[i + 1], kMostSeconds, seconds))
        return kivtool::BadUsage("mod", std::string("bad value for --seconds") +
                                            (i + 1 < argc ? std::string(" '") + argv[i + 1] + "'" : "") +
                                            " (more than 0, at most a day: seconds, MM:SS or HH:MM:SS)");
      secondsGiven = true;
      ++i;
    } else if (kivtool::IsOption(argv[i])) {
      return kivtool::BadUsage("mod", "unknown option " + std::string(argv[i]) + " for mod " + sub);
    } else {
      names.push_back(argv[i]);
    }
  }
  const size_t wanted = sub == "render" ? 2 : 1;
  if (names.size() != wanted)
    return kivtool::BadUsage("mod",
                             "mod " + sub + (wanted == 2 ? " takes FILE and OUT.wav" : " takes one FILE"));
  const fs::path path = names[0];
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return kivtool::Failure("mod", "no file " + path.string());
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return kivtool::Failure("mod", "cannot read " + path.string());
  }
  if (std::string why = NotAModule(bytes); !why.empty())
    return kivtool::Failure("mod", path.string() + " is not a module: " + why);
  if (sub == "render" && kivtool::SameFile(names[1], path.string()))
    return kivtool::BadUsage("mod", std::string("OUT.wav ") + names[1] + " is the module itself");
  ModuleFile file(path);
  if (sub == "info") return Info(file);
  if (sub == "timeline") return Timeline(file, seconds);
  return Render(file, names[1], seconds);
}

KivtoolCommand command("mod", "mod info|timeline|render FILE ...   a module through the show's player", kHelp,
                       Mod);

}  // namespace

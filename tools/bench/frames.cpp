// Benchmarks of the picture outputs through the kiv front end:
//   PNG compression settings on frames of the show (time and size a frame),
//   the recorder's own time a frame making them at the video's sd, hd and 4k sizes,
//   --frames --every 1 against plain headless (wall time, paired rounds),
//   --record --video sd: kiv's own CPU time (its --stats line, ffmpeg not counted)
//   against plain headless's.
// Each case runs --runs times (default 5) after a warm-up, the cases in turn;
// medians with the spread (lowest to highest) are printed.
// Usage: kiv_bench_frames [--runs N] [--seconds S] [--skip-settings] [--skip-frames] [--skip-record]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/recorder.h"
#include "output/frame_files.h"
#include "output/picture.h"
#include "output/png_writer.h"

namespace {

namespace fs = std::filesystem;

// The steady clock counts from an arbitrary point, so only the difference of two calls means
// anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The values stay in the order they were measured. Ratios pairs two of these by index, so nothing
// here may sort them in place.
struct Figures {
  std::vector<double> values;
  double Median() const {
    // Sorts a copy. An even count takes the mean of the middle two: 4, 1, 3, 2 gives (2 + 3) / 2 =
    // 2.5; no values give 0.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::string Text(const char* unit) const {
    char s[96];
    // With no values both iterators equal end(), so the call below tests for empty before it
    // dereferences them.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    std::snprintf(s, sizeof s, "%.3f %s (%.3f-%.3f)", Median(), unit, values.empty() ? 0 : *lo,
                  values.empty() ? 0 : *hi);
    return s;
  }
};

// Divides run i of a by run i of b, so a slow spell of the host that hits both runs of a round
// largely cancels out. A pair whose divisor is zero or negative is left out, and values past the
// shorter list are ignored.
Figures Ratios(const Figures& a, const Figures& b) {
  Figures r;
  for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
    if (b.values[i] > 0) r.values.push_back(a.values[i] / b.values[i]);
  return r;
}

// kiv's own CPU seconds from its --stats line "cpu: X s in this process ...".
double StatsCpu(const fs::path& stats) {
  // Stays -1 when the file can't be opened or has no line starting with "cpu: "; with several such
  // lines the last one counts. atof stops at the first character after the number, so "cpu: 1.25 s
  // in" gives 1.25.
  double cpu = -1;
  if (std::FILE* f = std::fopen(stats.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f))
      if (!std::strncmp(line, "cpu: ", 5)) cpu = std::atof(line + 5);
    std::fclose(f);
  }
  return cpu;
}

// The show's frames every `every` retraces as palette pictures (read back
// from kiv's own PNGs at their native size).
std::vector<pc::IndexedFrame> SampleFrames(const std::string& kiv, const fs::path& dir, int every) {
  // The listing below takes every file in the directory, so leftovers of an earlier run must be
  // gone before kiv writes.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string cmd = kiv + " --headless --frame-size native --every " + std::to_string(every) + " --frames " +
                    dir.string() + " >/dev/null 2>&1";
  std::vector<pc::IndexedFrame> frames;
  if (std::system(cmd.c_str()) != 0) return frames;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  // directory_iterator gives entries in no particular order; sorting the paths makes the sample's
  // order the same on every run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    pc::Frame rgb;
    if (!output::ReadPng(file, rgb)) continue;
    pc::IndexedFrame f;
    f.width = rgb.width;
    f.height = rgb.height;
    f.pixels.resize(size_t(f.width) * f.height);
    // Rebuilds a palette by numbering colours as they first appear. index.size() is read before
    // the insertion, so a new colour gets the next free number: the first 0, the second 1. A 257th
    // colour gets 256, which no byte can hold; that clears fits, ends the loop and drops the
    // picture.
    std::map<uint32_t, int> index;
    bool fits = true;
    for (size_t i = 0; i < f.pixels.size() && fits; ++i) {
      const uint8_t* p = &rgb.rgb[3 * i];
      auto [it, added] = index.try_emplace(uint32_t(p[0] << 16 | p[1] << 8 | p[2]), int(index.size()));
      if (added && it->second < 256) std::memcpy(f.palette + 3 * it->second, p, 3);
      fits = it->second < 256;
      f.pixels[i] = uint8_t(it->second);
    }
    f.colours = int(index.size());
    if (fits) frames.push_back(std::move(f));
  }
  fs::remove_all(dir);
  return frames;
}

// User plus system time over all threads of this process. RUSAGE_SELF leaves out child processes.
double ProcessCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  return secs(r.ru_utime) + secs(r.ru_stime);
}

// The recorder's own processor time a frame (ffmpeg's not counted) at each
// of the video's sizes, where kiv scales every frame and converts it to
// YUV 4:2:0: the sampled frames in turn, each held for two retraces as the
// show's scenes often do, no sound.
void CompareRecordSizes(const std::vector<pc::IndexedFrame>& frames, const fs::path& tmp, int runs) {
  if (frames.empty() || !frontend::Recorder::Available()) return;
  const int count = 1400;  // 20 s of video
  std::printf("--record's frames, %d of them, kiv's own processor time:\n", count);
  const struct {
    const char* name;
    int width, height;
  } sizes[] = {{"sd 640x480", 640, 480}, {"hd 1440x1080", 1440, 1080}, {"4k 2880x2160", 2880, 2160}};
  const std::string video = (tmp / "kiv-bench-record.mp4").string();
  for (const auto& size : sizes) {
    Figures cpu, wall;
    for (int r = 0; r <= runs; ++r) {
      frontend::Recorder recorder;
      frontend::VideoFormat format;
      format.width = size.width;
      format.height = size.height;
      format.audio = false;
      std::string error;
      if (!recorder.Open(video, format, error)) {
        std::printf("  %s: %s\n", size.name, error.c_str());
        return;
      }
      const double c0 = ProcessCpu(), t0 = Now();
      for (int n = 0; n < count; n += 2) recorder.AddFrame(frames[size_t(n / 2) % frames.size()], nullptr, 2);
      const double c1 = ProcessCpu();
      recorder.Finish(error);
      if (r == 0) continue;  // the warm-up
      cpu.values.push_back(1e6 * (c1 - c0) / count);
      wall.values.push_back(Now() - t0);
    }
    std::printf("  %-24s %s a frame; %s for the whole\n", size.name, cpu.Text("us").c_str(),
                wall.Text("s").c_str());
  }
  fs::remove(video);
}

void CompareSettings(const std::vector<pc::IndexedFrame>& frames) {
  std::printf("PNG settings on %zu frames of the show (every 35th), 640x480 palette pictures:\n",
              frames.size());
  // The averages below divide by the number of frames, so an empty sample must stop here.
  if (frames.empty()) return;
  const struct {
    const char* name;
    output::PngSettings s;
  } settings[] = {{"runs coder (our own)", {1, output::PngSettings::kRuns}},
                  {"level 1, default", {1, output::PngSettings::kDefault}},
                  {"level 1, filtered", {1, output::PngSettings::kFiltered}},
                  {"level 1, rle", {1, output::PngSettings::kRle}},
                  {"level 1, huffman only", {1, output::PngSettings::kHuffmanOnly}},
                  {"level 2, filtered", {2, output::PngSettings::kFiltered}},
                  {"level 3, filtered", {3, output::PngSettings::kFiltered}},
                  {"level 6, filtered", {6, output::PngSettings::kFiltered}},
                  {"level 9, rle", {9, output::PngSettings::kRle}}};
  // Default-constructed settings stand for what kiv uses; the row with the same level and strategy
  // gets the mark, so it follows a change of the defaults.
  const output::PngSettings chosen;
  for (const auto& c : settings) {
    output::PngEncoder encoder(c.s);
    Figures ms;
    size_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
      // Starts again each round, so the size printed is that of the last round and not the sum of
      // three.
      bytes = 0;
      const double t0 = Now();
      for (const pc::IndexedFrame& f : frames) {
        encoder.Encode(f, 640, 480);
        bytes += encoder.bytes().size();
      }
      ms.values.push_back(1000 * (Now() - t0) / double(frames.size()));
    }
    const bool isChosen = c.s.level == chosen.level && c.s.strategy == chosen.strategy;
    std::printf("  %-22s %s a frame, %6.1f KB a frame%s\n", c.name, ms.Text("ms").c_str(),
                double(bytes) / 1024 / double(frames.size()), isChosen ? "  (kiv's)" : "");
  }
  // The same pictures as RGB PNGs (as they were written before palette pictures).
  output::PngEncoder rgbEncoder;
  Figures ms;
  size_t bytes = 0;
  pc::Frame rgb, scaled;
  // One pass only, so the median, lowest and highest printed are the same number. The time
  // includes the conversion to RGB and the scaling as well as the encoding.
  const double t0 = Now();
  for (const pc::IndexedFrame& f : frames) {
    pc::ToRgb(f, rgb);
    output::ScaleFrame(rgb, 640, 480, scaled);
    rgbEncoder.Encode(scaled);
    bytes += rgbEncoder.bytes().size();
  }
  ms.values.push_back(1000 * (Now() - t0) / double(frames.size()));
  std::printf("  %-22s %s a frame, %6.1f KB a frame\n", "RGB, runs coder", ms.Text("ms").c_str(),
              double(bytes) / 1024 / double(frames.size()));
}

struct Case {
  std::string name;
  std::function<double()> run;  // one measured run: its figure
  Figures figures;
};

// The first pass is the warm-up and its figures are dropped. After that each case adds one value a
// round, which makes the index in its figures the round number that Ratios relies on.
void RunRounds(std::vector<Case>& cases, int runs) {
  for (Case& c : cases) c.run();
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < cases.size(); ++i) {
      // Each round starts one case later: with four cases, round 1 runs 1, 2, 3, 0.
      Case& c = cases[(i + size_t(r)) % cases.size()];
      c.figures.values.push_back(c.run());
    }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string stop;
  bool settings = true, frames = true, record = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      stop = std::string(" --stop-at ") + argv[++i];
    else if (!std::strcmp(argv[i], "--skip-settings"))
      settings = false;
    else if (!std::strcmp(argv[i], "--skip-frames"))
      frames = false;
    else if (!std::strcmp(argv[i], "--skip-record"))
      record = false;
  }
  const fs::path kivPath = fs::canonical("/proc/self/exe").parent_path() / "kiv";
  const std::string kiv = "cd " + std::string(KIV_DATA_DIR) + " && " + kivPath.string() +
                          " --no-progress --clock 12:00:00" + stop;
  const fs::path tmp = fs::temp_directory_path();
  if (settings || record) {
    const std::vector<pc::IndexedFrame> sample = SampleFrames(kiv, tmp / "kiv-bench-sample", 35);
    if (settings) CompareSettings(sample);
    if (record) CompareRecordSizes(sample, tmp, runs);
  }

  const fs::path framesDir = tmp / "kiv-bench-frames", stats = tmp / "kiv-bench-frames.stats";
  const std::string video = (tmp / "kiv-bench-frames.mp4").string();
  auto wall = [](const std::string& cmd) {
    const double t0 = Now();
    const int status = std::system(cmd.c_str());
    const double t = Now() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
  };
  auto cpu = [&](const std::string& cmd) {
    std::system((cmd + " --stats 2>" + stats.string() + " >/dev/null").c_str());
    return StatsCpu(stats);
  };
  std::vector<Case> cases;
  const std::string quiet = " >/dev/null 2>&1";
  if (frames) {
    cases.push_back({"headless", [&] { return wall(kiv + " --headless" + quiet); }, {}});
    cases.push_back({"--frames --every 1",
                     [&] {
                       fs::remove_all(framesDir);
                       fs::create_directories(framesDir);
                       return wall(kiv + " --headless --every 1 --frames " + framesDir.string() + quiet);
                     },
                     {}});
  }
  if (record) {
    cases.push_back({"headless cpu", [&] { return cpu(kiv + " --headless"); }, {}});
    cases.push_back(
        {"--record cpu (kiv)", [&] { return cpu(kiv + " --headless --video sd --record " + video); }, {}});
  }
  RunRounds(cases, runs);
  for (const Case& c : cases)
    std::printf("%-22s %s over %d runs\n", c.name.c_str(), c.figures.Text("s").c_str(), runs);
  if (frames) {
    std::printf("--frames --every 1: %s the time of headless (paired), %d encoding threads\n",
                Ratios(cases[1].figures, cases[0].figures).Text("x").c_str(),
                output::FrameFileWriter::DefaultThreads());
    size_t files = 0, links = 0;
    for (const auto& e : fs::directory_iterator(framesDir)) {
      ++files;
      links += fs::hard_link_count(e.path()) > 1;
    }
    std::printf("  %zu files, %zu of them hard links\n", files, links);
  }
  if (record) {
    const size_t at = frames ? 2 : 0;
    std::printf("--record: kiv's own cpu %s that of headless (paired)\n",
                Ratios(cases[at + 1].figures, cases[at].figures).Text("x").c_str());
  }
  fs::remove_all(framesDir);
  fs::remove(stats);
  fs::remove(video);
  return 0;
}

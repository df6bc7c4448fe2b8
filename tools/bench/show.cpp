// Benchmarks of the whole show through the kiv front end:
//   headless without outputs (multiple of real time),
//   headless with --wav and with --record (multiples of real time),
//   windowed playback under Xvfb at 70 frames per second: the share of one
//   core the kiv process itself uses (its --stats line), and that of the
//   whole tree with Xvfb's own drawing.
// The headless cases run in alternating rounds after one warm-up round, each
// case --runs times (default 5); each prints its median and spread (lowest
// to highest). Given --reference BINARY (another build of kiv), plain headless
// runs alternate with that binary's on the same data and the ratio of the
// medians is printed, with the spread of the paired ratios.
// Usage: kiv_bench_show [--seconds S] [--runs N] [--reference BINARY]
//                       [--skip-frames] [--skip-record] [--skip-window]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Timing {
  double wall, cpu;
  int code;
};

Timing TimeCommand(const std::string& cmd) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  auto t0 = std::chrono::steady_clock::now();
  int status = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
  return {std::chrono::duration<double>(t1 - t0).count(), cpu, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The share of one core from kiv's --stats line "cpu: ... (P% of one core)".
double CpuShare(const std::string& statsFile) {
  double share = -1;
  if (std::FILE* f = std::fopen(statsFile.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f))
      if (!std::strncmp(line, "cpu: ", 5))
        if (const char* open = std::strrchr(line, '(')) share = std::atof(open + 1);
    std::fclose(f);
  }
  return share;
}

struct Spread {
  double median, low, high;
};

Spread Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// One command measured in rounds alongside others.
struct Case {
  std::string name, command;
  std::vector<Timing> runs;
  std::vector<double> Wall() const {
    std::vector<double> w;
    for (const Timing& t : runs) w.push_back(t.wall);
    return w;
  }
  std::vector<double> Cpu() const {
    std::vector<double> c;
    for (const Timing& t : runs) c.push_back(t.cpu);
    return c;
  }
};

// A warm-up round, then `runs` rounds of every case in turn (the order turns
// each round, so that no case always follows the same one).
void RunRounds(std::vector<Case>& cases, int runs) {
  for (Case& c : cases) TimeCommand(c.command);
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < cases.size(); ++i) {
      Case& c = cases[(i + size_t(r)) % cases.size()];
      c.runs.push_back(TimeCommand(c.command));
    }
}

void PrintCase(const Case& c, double virt) {
  Spread w = Summary(c.Wall()), cpu = Summary(c.Cpu());
  int failed = 0;
  for (const Timing& t : c.runs) failed += t.code != 0;
  std::printf("%-22s %.3f s median (%.3f-%.3f) over %zu runs, %.0fx real time; cpu %.3f s (%.3f-%.3f)%s\n",
              c.name.c_str(), w.median, w.low, w.high, c.runs.size(), w.median > 0 ? virt / w.median : 0,
              cpu.median, cpu.low, cpu.high, failed ? " (some runs failed)" : "");
}

// Median and spread of the paired ratios a[i] / b[i].
Spread PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return r.empty() ? Spread{0, 0, 0} : Summary(r);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;  // 0: the whole show
  int runs = 5;
  std::string reference;
  bool frames = true, record = true, window = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--reference") && i + 1 < argc)
      reference = fs::absolute(argv[++i]).string();
    else if (!std::strcmp(argv[i], "--skip-frames"))
      frames = false;
    else if (!std::strcmp(argv[i], "--skip-record"))
      record = false;
    else if (!std::strcmp(argv[i], "--skip-window"))
      window = false;
  }
  fs::path kiv = fs::canonical("/proc/self/exe").parent_path() / "kiv";
  std::string options = " --no-progress --clock 12:00:00";
  std::string base = "cd " + std::string(KIV_DATA_DIR) + " && " + kiv.string() + options;
  std::string stop = seconds > 0 ? " --stop-at " + std::to_string(seconds) : "";
  fs::path tmp = fs::temp_directory_path();
  std::string trace = (tmp / "kiv-bench.trace").string();

  TimeCommand(base + " --headless --trace " + trace + stop + " >/dev/null");
  // The virtual length of the run is the time of the trace's last line.
  double virt = seconds;
  if (std::FILE* f = std::fopen(trace.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) virt = std::max(virt, std::atof(line));
    std::fclose(f);
  }
  std::printf("the show: %.1f s virtual\n", virt);

  std::string quiet = " >/dev/null 2>&1";
  std::vector<Case> cases = {{"headless", base + " --headless" + stop + quiet, {}}};
  if (!reference.empty())
    cases.push_back(
        {"reference headless",
         "cd " + std::string(KIV_DATA_DIR) + " && " + reference + options + " --headless" + stop + quiet,
         {}});
  std::string wav = (tmp / "kiv-bench.wav").string();
  cases.push_back({"--wav", base + " --headless --wav " + wav + stop + quiet, {}});
  fs::path framesDir = tmp / "kiv-bench-frames";
  if (frames) {
    fs::create_directories(framesDir);
    cases.push_back({"--frames --every 1",
                     base + " --headless --frames " + framesDir.string() + " --every 1" + stop + quiet,
                     {}});
  }
  std::string video = (tmp / "kiv-bench.mp4").string();
  if (record) cases.push_back({"--record", base + " --headless --record " + video + stop + quiet, {}});
  RunRounds(cases, runs);
  for (const Case& c : cases) PrintCase(c, virt);
  const std::vector<double> headless = cases[0].Wall();
  for (const Case& c : cases) {
    if (&c == &cases[0]) continue;
    Spread r = PairedRatio(c.Wall(), headless);
    std::printf("%-22s %.2fx the time of headless (paired %.2f-%.2f)%s\n", c.name.c_str(), r.median, r.low,
                r.high, c.name == "reference headless" ? ": ours is that many times as fast" : "");
    if (c.name == "reference headless") {
      // Processor time leaves out the waits for a core on a loaded machine.
      Spread cpu = PairedRatio(c.Cpu(), cases[0].Cpu());
      std::printf("%-22s %.2fx the cpu time of headless (paired %.2f-%.2f)\n", c.name.c_str(), cpu.median,
                  cpu.low, cpu.high);
    }
  }
  if (record) {
    // ffmpeg runs under kiv: the CPU figure counts both; the encoder's share
    // is what a --record run adds beyond kiv's own work.
    Spread cpu = PairedRatio(cases.back().Cpu(), cases[0].Cpu());
    std::printf("--record cpu (kiv and ffmpeg) %.2fx headless's (paired %.2f-%.2f)\n", cpu.median, cpu.low,
                cpu.high);
  }
  fs::remove(wav);
  fs::remove(video);
  fs::remove_all(framesDir);
  if (window && std::system("command -v xvfb-run >/dev/null") == 0) {
    // Ten seconds of the titles (a picture that rarely changes) and ten of
    // the lens (a new picture at every retrace).
    const struct {
      const char* what;
      double from, to;
    } spans[] = {{"titles", 0, 10}, {"lens", 32, 42}};
    std::string stats = (fs::temp_directory_path() / "kiv-bench.stats").string();
    for (const auto& span : spans) {
      std::string range = " --stop-at " + std::to_string(span.to);
      if (span.from > 0) range += " --start-at " + std::to_string(span.from);
      Timing x = TimeCommand("SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' sh -c '" + base +
                             " --stats" + range + " 2>" + stats + "' >/dev/null 2>&1");
      std::printf(
          "windowed playback, %s (Xvfb, dummy audio): %.1f s in %.2f s wall: kiv %.1f%% of one core, "
          "%.1f%% with Xvfb's drawing (exit %d)\n",
          span.what, span.to - span.from, x.wall, CpuShare(stats), x.wall > 0 ? 100.0 * x.cpu / x.wall : 0,
          x.code);
    }
    fs::remove(stats);
  }
  fs::remove(trace);
  return 0;
}

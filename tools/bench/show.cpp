// Benchmarks of the whole show through the kiv front end:
//   headless without outputs (multiple of real time),
//   headless with --wav and with --record (multiples of real time),
//   windowed playback under Xvfb at 70 frames per second: the share of one
//   core the kiv process itself uses (its --stats line), and that of the
//   whole tree with Xvfb's own drawing.
// Usage: kiv_bench_show [--seconds S] [--skip-record] [--skip-window]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;  // 0: the whole show
  bool record = true, window = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--skip-record"))
      record = false;
    else if (!std::strcmp(argv[i], "--skip-window"))
      window = false;
  }
  fs::path kiv = fs::canonical("/proc/self/exe").parent_path() / "kiv";
  std::string base = "cd " + std::string(KIV_DATA_DIR) + " && " + kiv.string() + " --no-progress";
  std::string stop = seconds > 0 ? " --stop-at " + std::to_string(seconds) : "";
  std::string trace = (fs::temp_directory_path() / "kiv-bench.trace").string();

  Timing t = TimeCommand(base + " --headless --trace " + trace + stop + " >/dev/null");
  // The virtual length of the run is the time of the trace's last line.
  double virt = seconds;
  if (std::FILE* f = std::fopen(trace.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) virt = std::max(virt, std::atof(line));
    std::fclose(f);
  }
  std::printf("show headless: %.1f s virtual in %.2f s host: %.1fx real time (exit %d)\n", virt, t.wall,
              t.wall > 0 ? virt / t.wall : 0, t.code);

  if (record) {
    std::string wav = (fs::temp_directory_path() / "kiv-bench.wav").string();
    Timing w = TimeCommand(base + " --headless --wav " + wav + stop + " >/dev/null 2>&1");
    std::printf("show --wav: %.1f s virtual in %.2f s host: %.1fx real time (exit %d)\n", virt, w.wall,
                w.wall > 0 ? virt / w.wall : 0, w.code);
    fs::remove(wav);
    std::string video = (fs::temp_directory_path() / "kiv-bench.mp4").string();
    Timing r = TimeCommand(base + " --headless --record " + video + stop + " >/dev/null 2>&1");
    std::printf("show --record: %.1f s virtual in %.2f s host: %.1fx real time (exit %d)\n", virt, r.wall,
                r.wall > 0 ? virt / r.wall : 0, r.code);
    fs::remove(video);
  }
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

// `kivtool mod render` (our player on the card model) against
// `openmpt123 --filter 2` (linear interpolation, as the card) on each of the
// show's modules, at the card's rate for 20 voices and for the same length.
// Per module: one warm-up run of each, then --runs rounds (default 5) of both
// in turn, the order swapped every round; prints each side's median wall time
// with its spread (lowest to highest), the ratio of the medians and the
// spread of the per-round ratios, then the same for the processor time of all
// threads (kivtool writes its file on a thread of its own). Then the peak
// memory of one short and one long render (--long-seconds, default 30
// minutes), so memory against length. S defaults to 30 minutes too.
//
//   kiv_bench_mod_render [--seconds S] [--runs N] [--long-seconds L] [MODULE...]
//
// Without MODULE it takes every .mod of the built data.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 30870;  // the card's output rate with 20 active voices

struct Run {
  double wall = -1;   // seconds; negative when the command failed
  double cpu = 0;     // user and system seconds over all threads
  double peakMB = 0;  // maximum resident set
};

// Runs argv[0] (looked up on PATH) with its output to /dev/null.
Run RunCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  pid_t pid;
  auto start = std::chrono::steady_clock::now();
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.wall = wall;
  auto secs = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
  run.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.peakMB = usage.ru_maxrss / 1024.0;
  return run;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread Summary(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string Channels(const fs::path& module) {
  char sig[5] = {};
  std::ifstream f(module, std::ios::binary);
  f.seekg(1080);
  f.read(sig, 4);
  if (!std::strcmp(sig, "M.K.") || !std::strcmp(sig, "FLT4") || !std::strcmp(sig, "4CHN")) return "4";
  if (sig[1] == 'C' && sig[2] == 'H' && sig[3] == 'N') return std::string(1, sig[0]);
  if (!std::strcmp(sig, "OCTA") || !std::strcmp(sig, "CD81")) return "8";
  return "?";
}

std::vector<std::string> Ours(const fs::path& kivtool, const fs::path& module, const fs::path& out,
                              double seconds) {
  return {kivtool.string(),       "mod", "render", module.string(), out.string(), "--seconds",
          std::to_string(seconds)};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1800, longSeconds = 1800;
  int runs = 5;
  std::vector<fs::path> modules;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--long-seconds") && i + 1 < argc)
      longSeconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      modules.push_back(argv[i]);
  }
  if (seconds <= 0 || longSeconds <= 0) {
    std::fprintf(stderr,
                 "usage: kiv_bench_mod_render [--seconds S] [--runs N] [--long-seconds L] [MODULE...]\n");
    return 2;
  }
  std::error_code ec;
  if (modules.empty()) {
    for (const auto& e : fs::directory_iterator(KIV_DATA_DIR, ec))
      if (e.path().extension() == ".mod") modules.push_back(e.path());
    std::sort(modules.begin(), modules.end());
  }
  if (modules.empty()) {
    std::printf("mod_render: no module found in %s (build the data)\n", KIV_DATA_DIR);
    return 0;
  }
  const fs::path kivtool = fs::canonical("/proc/self/exe").parent_path() / "kivtool";
  // Both write into memory where there is a RAM file system, so that the
  // disk's write-back does not enter the times.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path scratch = base / ("kiv-bench-mod-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const bool havePeer = RunCommand({"openmpt123", "--version"}).wall >= 0;

  std::printf(
      "mod_render: %g s of music at %d Hz, %d rounds after a warm-up, wall time median (lowest-highest)\n",
      seconds, kRate, runs);
  if (!havePeer) std::printf("  openmpt123 not available: our times only\n");
  std::vector<double> allRatios;
  for (const fs::path& module : modules) {
    // openmpt123 writes its output beside its input: give it a copy of its own.
    const fs::path peerInput = scratch / ("peer" + module.extension().string());
    fs::copy_file(module, peerInput, fs::copy_options::overwrite_existing, ec);
    const std::vector<std::string> ours = Ours(kivtool, module, scratch / "ours.wav", seconds);
    const std::vector<std::string> peer = {"openmpt123",
                                           "--quiet",
                                           "--render",
                                           "--force",
                                           "--no-float",
                                           "--filter",
                                           "2",
                                           "--repeat",
                                           "-1",
                                           "--samplerate",
                                           std::to_string(kRate),
                                           "--end-time",
                                           std::to_string(seconds),
                                           peerInput.string()};
    // Each writes a new file: the time to free the last run's output is no part of it.
    auto runOurs = [&] {
      fs::remove(scratch / "ours.wav", ec);
      return RunCommand(ours);
    };
    auto runPeer = [&] {
      fs::remove(peerInput.string() + ".wav", ec);
      return havePeer ? RunCommand(peer) : Run{};
    };
    runOurs();
    runPeer();
    std::vector<double> tOurs, tPeer, ratios, cOurs, cPeer;
    bool failed = false;
    for (int r = 0; r < runs; ++r) {
      Run a, b;
      if (r % 2 == 0) {
        a = runOurs();
        b = runPeer();
      } else {
        b = runPeer();
        a = runOurs();
      }
      failed |= a.wall < 0 || (havePeer && b.wall < 0);
      if (a.wall > 0) tOurs.push_back(a.wall), cOurs.push_back(a.cpu);
      if (b.wall > 0) tPeer.push_back(b.wall), cPeer.push_back(b.cpu);
      if (a.wall > 0 && b.wall > 0) ratios.push_back(b.wall / a.wall);
    }
    Spread o = Summary(tOurs), p = Summary(tPeer), q = Summary(ratios);
    std::printf("  %-12s %s ch  kivtool %.3f s (%.3f-%.3f)", module.filename().c_str(),
                Channels(module).c_str(), o.median, o.low, o.high);
    if (havePeer && !tPeer.empty() && o.median > 0)
      std::printf("  openmpt123 %.3f s (%.3f-%.3f)  ratio %.2f (rounds %.2f-%.2f)", p.median, p.low, p.high,
                  p.median / o.median, q.low, q.high);
    std::printf("%s\n", failed ? "  (some runs failed)" : "");
    Spread co = Summary(cOurs), cp = Summary(cPeer);
    if (havePeer && !cPeer.empty() && co.median > 0)
      std::printf("  %-12s       cpu     %.3f s (%.3f-%.3f)  openmpt123 %.3f s (%.3f-%.3f)  ratio %.2f\n", "",
                  co.median, co.low, co.high, cp.median, cp.low, cp.high, cp.median / co.median);
    allRatios.insert(allRatios.end(), ratios.begin(), ratios.end());
  }
  if (!allRatios.empty()) {
    Spread all = Summary(allRatios);
    std::printf("  all rounds: openmpt123 / kivtool %.2f median (%.2f-%.2f)\n", all.median, all.low,
                all.high);
  }

  // Peak memory against length, on the first module.
  const double shortSeconds = std::min(60.0, longSeconds);
  Run brief = RunCommand(Ours(kivtool, modules.front(), scratch / "ours.wav", shortSeconds));
  Run full = RunCommand(Ours(kivtool, modules.front(), scratch / "ours.wav", longSeconds));
  std::printf("  peak memory (%s): %.1f MB for %g s, %.1f MB for %g s (%.0f MB of output)%s\n",
              modules.front().filename().c_str(), brief.peakMB, shortSeconds, full.peakMB, longSeconds,
              fs::file_size(scratch / "ours.wav", ec) / 1e6,
              brief.wall < 0 || full.wall < 0 ? " (failed)" : "");
  fs::remove_all(scratch, ec);
  return 0;
}

// Seek latency: the host time from a seek asked for at a retrace to the first
// retrace presented at the target, headless without outputs (the window adds
// only its restart). A seek ahead runs on unseen; a seek back starts the show
// over and runs it unseen to the target.
// Also with the card mixing its sound (for a WAV), as it does for a window.
// Usage: kiv_bench_seek
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "frontend/runner.h"

namespace {

struct Case {
  const char* name;
  double at;
  frontend::ViewerControls controls;
};

double Latency(const Case& c, bool sound, double& reached) {
  frontend::Options o;
  o.headless = true;
  o.progress = false;
  o.dataDir = KIV_DATA_DIR;
  o.clockGiven = true;
  o.machine.timeOfDaySeconds = 12 * 3600;
  // The card mixes only for a listener; the window is one.
  if (sound) o.wav = (std::filesystem::temp_directory_path() / "kiv-bench-seek.wav").string();
  frontend::Runner runner(o);
  double asked = -1, latency = -1;
  runner.SetControls([&](const pc::Machine& m) {
    if (asked < 0 && m.seconds() >= c.at) {
      asked = frontend::HostSeconds();
      return c.controls;
    }
    if (asked >= 0 && latency < 0) {
      latency = frontend::HostSeconds() - asked;
      reached = m.seconds();
      throw pc::StopRequested{m.ticks()};
    }
    return frontend::ViewerControls{};
  });
  runner.Run(&RunDemo);
  return latency;
}

}  // namespace

int main() {
  const Case cases[] = {
      {"ahead 5 s", 100, {.seekSeconds = 5}},     {"ahead 30 s", 100, {.seekSeconds = 30}},
      {"ahead 30 s", 300, {.seekSeconds = 30}},   {"back 5 s", 65, {.seekSeconds = -5}},
      {"back 5 s", 185, {.seekSeconds = -5}},     {"back 5 s", 305, {.seekSeconds = -5}},
      {"back 5 s", 355, {.seekSeconds = -5}},     {"back 30 s", 355, {.seekSeconds = -30}},
      {"next scene", 10, {.sceneJump = 1}},       {"next scene", 250, {.sceneJump = 1}},
      {"previous scene", 340, {.sceneJump = -1}},
  };
  std::printf("%-16s %8s %10s %12s %14s\n", "seek", "from s", "to s", "latency s", "with sound s");
  double worst = 0;
  for (const Case& c : cases) {
    double reached = 0;
    const double quiet = Latency(c, false, reached), mixed = Latency(c, true, reached);
    worst = std::max({worst, quiet, mixed});
    std::printf("%-16s %8.1f %10.2f %12.3f %14.3f\n", c.name, c.at, reached, quiet, mixed);
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / "kiv-bench-seek.wav");
  std::printf("worst: %.3f s (target: any point of the show within 2 s)\n", worst);
  return 0;
}

// --stats: on exit, each scene's virtual duration, retraces, frames drawn and frame rate.
#include <cstdio>

#include "frontend/sinks.h"

namespace frontend {

namespace {

class StatsSink : public Sink {
 public:
  void Finish(const RunEnd& end) override { std::fputs(StatsText(end).c_str(), stderr); }
};

}  // namespace

std::string StatsText(const RunEnd& end) {
  std::string out = "scene                     virtual s  retraces   frames    fps\n";
  char line[160];
  for (const SceneStat& s : end.scenes) {
    double secs = double(s.endTick - s.startTick) / pc::kTimerHz;
    std::snprintf(line, sizeof line, "%-24s %10.2f %9llu %8llu %6.1f\n", s.name.c_str(), secs,
                  static_cast<unsigned long long>(s.endRetrace - s.startRetrace),
                  static_cast<unsigned long long>(s.drawn), secs > 0 ? s.drawn / secs : 0.0);
    out += line;
  }
  const double virt = end.machine.seconds(), host = end.hostSeconds;
  std::snprintf(line, sizeof line, "total: %.2f s virtual, %llu retraces, %.2f s host (%.1fx real time)\n",
                virt, static_cast<unsigned long long>(end.machine.frameCount()), host,
                host > 0 ? virt / host : 0.0);
  out += line;
  if (end.cpuSeconds >= 0 && end.presentedHostSeconds >= 0) {
    // All of this process's threads (the window's and the recorder's too),
    // from the first frame presented on.
    const double cpu = end.cpuSeconds - end.presentCpuSeconds, span = end.presentedHostSeconds;
    std::snprintf(line, sizeof line,
                  "cpu: %.2f s in this process over %.2f s presented (%.1f%% of one core)\n", cpu, span,
                  span > 0 ? 100.0 * cpu / span : 0.0);
    out += line;
  }
  return out;
}

std::unique_ptr<Sink> MakeStatsSink(const Options&) { return std::make_unique<StatsSink>(); }

}  // namespace frontend

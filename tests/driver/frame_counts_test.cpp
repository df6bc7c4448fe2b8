// The show's retrace waits over the whole run, on every CPU profile that
// passes the start-up checks: each WaitRetrace returns at the first retrace
// after it begins (so each WaitFrames(n), n of them in a row, takes n
// retraces), and each fade of n > 0 frames a step takes 65 x n retraces.
//
// The waits are read off Input Status 1: the program reads 3DAh nowhere but
// in WaitRetrace (wait while the retrace bit is set, then until it is set),
// so each read that sees the bit after one that did not ends one call, and
// the read after it begins the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/machine.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "support/test_machine.h"

namespace {

// The retraces begun by sub-tick t (frame 0 starts at power-on without one).
uint64_t RetracesBy(uint64_t t) {
  uint64_t f =
      uint64_t((unsigned __int128)t * pc::kRetraceHz / (uint64_t(pc::kTimerHz) * pc::kSubTicksPerTick));
  while (pc::Machine::RetraceStart(f + 1) <= t) ++f;
  while (f > 0 && pc::Machine::RetraceStart(f) > t) --f;
  return f;
}

struct StatusRead {
  uint64_t t;
  bool retrace;
};

// Watches Input Status 1 on the way to the VGA, follows the fades, and
// presses ESC once the credits have gone round, as a headless run does.
class Watch : public pc::PortDevice, public pc::FrameSink, public pc::TraceSink {
 public:
  explicit Watch(pc::Machine& m) : m_(m) {
    m.MapPorts(vgareg::port::kInputStatus1, vgareg::port::kInputStatus1, this);
  }
  uint8_t In8(uint16_t port) override {
    const uint8_t v = m_.vga.In8(port);
    reads.push_back({m_.now(), (v & vgareg::status::kVerticalRetrace) != 0});
    return v;
  }
  void Out8(uint16_t port, uint8_t value) override { m_.vga.Out8(port, value); }
  void OnRetrace(pc::Machine& m) override {
    if (!esc_) return;
    m.QueueKey(m.ticks(), 0x01);
    m.QueueKey(m.ticks() + pc::kTimerHz / 20, 0x81);
    esc_ = false;
  }
  void OnTrace(const pc::TraceEvent& e) override {
    switch (e.kind) {
      case pc::TraceKind::kFadeOutStart:
      case pc::TraceKind::kFadeInStart:
        fades.push_back({m_.now(), 0, e.kind == pc::TraceKind::kFadeOutStart, scene_});
        break;
      case pc::TraceKind::kFadeOutEnd:
      case pc::TraceKind::kFadeInEnd:
        if (!fades.empty()) fades.back().end = m_.now();
        break;
      case pc::TraceKind::kSceneStart:
        scene_ = std::string(e.name);
        ++scenes;
        break;
      case pc::TraceKind::kCreditsRound:
        esc_ = true;
        break;
      default:
        break;
    }
  }

  struct Fade {
    uint64_t start, end;
    bool out;
    std::string after;  // the scene that began last
  };
  std::vector<StatusRead> reads;
  std::vector<Fade> fades;
  int scenes = 0;

 private:
  pc::Machine& m_;
  std::string scene_ = "start-up";
  bool esc_ = false;
};

struct Call {
  uint64_t begin, end;  // the sub-ticks of its first and its last read
};

// The WaitRetrace calls in a run's reads of Input Status 1.
std::vector<Call> Calls(const std::vector<StatusRead>& reads) {
  std::vector<Call> calls;
  size_t first = 0;
  for (size_t i = 1; i < reads.size(); ++i) {
    if (reads[i].retrace && !reads[i - 1].retrace && i > first) {
      calls.push_back({reads[first].t, reads[i].t});
      first = i + 1;
    }
  }
  return calls;
}

std::string Seconds(uint64_t t) {
  char s[32];
  std::snprintf(s, sizeof s, "%.6f s", double(t) / double(pc::kSubTicksPerTick) / pc::kTimerHz);
  return s;
}

TEST(FrameCounts, EveryRetraceWaitAndFadeTakesItsCountOnEveryProfile) {
  int profilesRun = 0;
  for (const pc::CpuProfile& cpu : pc::CpuProfiles()) {
    SCOPED_TRACE(cpu.name);
    pc::MachineConfig config = kivtest::DefaultConfig();
    config.cpu = &cpu;
    config.timeOfDaySeconds = 12 * 3600;
    pc::Machine machine(config);
    Watch watch(machine);
    machine.SetFrameSink(&watch);
    pc::SetTraceSink(&watch);
    const int code = kivtest::RunProgram(machine, RunDemo);
    pc::SetTraceSink(nullptr);
    machine.SetFrameSink(nullptr);
    EXPECT_EQ(code, 0);
    if (watch.scenes == 0) {
      std::printf("%-10s  refused by the start-up checks: not run\n", cpu.name);
      continue;
    }
    ++profilesRun;
    EXPECT_EQ(watch.scenes, 15);

    const std::vector<Call> calls = Calls(watch.reads);
    int late = 0;
    for (const Call& c : calls) {
      const uint64_t took = RetracesBy(c.end) - RetracesBy(c.begin);
      if (took != 1 && ++late <= 5)
        ADD_FAILURE() << "a WaitRetrace from " << Seconds(c.begin) << " returned at " << Seconds(c.end)
                      << ", " << took << " retraces later";
    }
    EXPECT_EQ(late, 0) << "of " << calls.size() << " WaitRetrace calls";
    EXPECT_GT(calls.size(), 10000u);

    std::string line;
    int fadesOfFrames = 0;
    for (const Watch::Fade& f : watch.fades) {
      ASSERT_GT(f.end, f.start);
      // Its WaitRetrace calls: 65 x n for FadeOut(n) or FadeIn(n).
      auto from = std::lower_bound(calls.begin(), calls.end(), f.start,
                                   [](const Call& c, uint64_t t) { return c.begin < t; });
      auto to =
          std::lower_bound(from, calls.end(), f.end, [](const Call& c, uint64_t t) { return c.begin < t; });
      const size_t waits = size_t(to - from);
      const std::string what =
          std::string(f.out ? "FadeOut" : "FadeIn") + " after " + f.after + " from " + Seconds(f.start);
      EXPECT_EQ(waits % 65, 0u) << what;
      if (waits == 0) continue;  // n = 0: no waits at all
      ++fadesOfFrames;
      const uint64_t fromWait = RetracesBy(f.end) - RetracesBy(from->begin);
      const uint64_t fromStart = RetracesBy(f.end) - RetracesBy(f.start);
      EXPECT_EQ(fromWait, waits) << what;
      EXPECT_EQ(fromStart, waits) << what;
      line += " " + std::to_string(fromStart) + "/" + std::to_string(waits);
    }
    EXPECT_GE(fadesOfFrames, 8);
    std::printf("%-10s  %zu WaitRetrace calls, %d took more than one retrace; fades (retraces/65 n):%s\n",
                cpu.name, calls.size(), late, line.c_str());
  }
  EXPECT_GE(profilesRun, 3);
}

}  // namespace

// kiv: runs the show on the emulated PC.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/png_writer.h"
#include "platform/machine.h"

namespace {

struct Shot {
  uint64_t tick;
  std::string file;
  bool done = false;
};

class Screenshots : public pc::FrameSink {
 public:
  std::vector<Shot> shots;
  void OnRetrace(pc::Machine& m) override {
    for (Shot& s : shots) {
      if (s.done || m.ticks() < s.tick) continue;
      pc::Frame frame;
      m.vga.Render(frame);
      if (!frontend::WritePng(s.file, frame)) std::fprintf(stderr, "kiv: cannot write %s\n", s.file.c_str());
      s.done = true;
    }
  }
};

bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0;
}

int Usage(const char* bad) {
  std::fprintf(stderr, "kiv: %s\n", bad);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pc::MachineConfig config;
  config.programFilePath = std::filesystem::absolute(argv[0]);
  Screenshots shots;
  double stopAt = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--headless") {
    } else if (arg == "--screenshot") {
      const char* v = value();
      const char* colon = v ? std::strchr(v, ':') : nullptr;
      double t;
      if (!colon || !ParseSeconds(std::string(v, colon).c_str(), t)) return Usage("bad value for --screenshot (T:FILE.png)");
      shots.shots.push_back({pc::SecondsToTicks(t), colon + 1});
    } else if (arg == "--stop-at") {
      const char* v = value();
      if (!v || !ParseSeconds(v, stopAt)) return Usage("bad value for --stop-at");
    } else if (arg == "--data") {
      const char* v = value();
      if (!v) return Usage("--data needs a directory");
      config.dataDir = v;
    } else if (arg == "--cpu") {
      const char* v = value();
      config.cpu = v ? pc::FindCpuProfile(v) : nullptr;
      if (!config.cpu) return Usage("bad value for --cpu");
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  pc::Machine machine(config);
  machine.SetFrameSink(&shots);
  if (stopAt >= 0) machine.SetStopAt(pc::SecondsToTicks(stopAt));
  int code = 0;
  try {
    RunDemo();
  } catch (const pc::ProgramExit& e) {
    code = e.code;
  } catch (const pc::StopRequested&) {
  }
  std::fwrite(machine.bios.consoleLog().data(), 1, machine.bios.consoleLog().size(), stdout);
  return code;
}

// A fresh machine in the planar mode for the scene tests, with a retrace hook,
// a trace hook, pixel access straight from the device model and pictures of
// chosen frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "support/test_machine.h"
#include "vga/display.h"

namespace kivtest {

// True when the build has made kiv.dat (the scenes then show real pictures).
inline bool AssetsBuilt() { return std::filesystem::exists(DataDir() / "kiv.dat"); }

inline std::filesystem::path SceneOutput(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(KIV_BINARY_DIR) / "test-output" / "scenes";
  std::filesystem::create_directories(dir);
  return dir / name;
}

class SceneTest : public MachineTest, public pc::FrameSink, public pc::TraceSink {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    machine->SetFrameSink(this);
    pc::SetTraceSink(this);
    SetPlanarMode();
  }
  void TearDown() override {
    pc::SetTraceSink(nullptr);
    machine->SetFrameSink(nullptr);
    MachineTest::TearDown();
  }

  // Called at every retrace and at every trace event.
  std::function<void()> onRetrace;
  std::function<void(const pc::TraceEvent&)> onTrace;
  int sceneFrames = 0;  // frame events so far

  void OnRetrace(pc::Machine&) override {
    if (onRetrace) onRetrace();
  }
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind == pc::TraceKind::kFrame) ++sceneFrames;
    if (onTrace) onTrace(e);
  }

  // Pixel (x, y) counted from the first line of video memory (page p starts at line 200p).
  uint8_t Pixel(int x, int line) const {
    return machine->vga.plane(x & 3)[uint32_t(line * 80 + (x >> 2)) & 0xFFFF];
  }
  void SetPixel(int x, int line, uint8_t v) {
    machine->vga.plane(x & 3)[uint32_t(line * 80 + (x >> 2)) & 0xFFFF] = v;
  }
  bool PageBlank(int page) const {
    for (int p = 0; p < 4; ++p)
      for (int o = page * 16000; o < page * 16000 + 16000; ++o)
        if (machine->vga.plane(p)[o]) return false;
    return true;
  }
  bool DacBlack() const {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c)
        if (machine->vga.dac(i, c)) return false;
    return true;
  }
  uint16_t ShownLine() const { return uint16_t(machine->vga.displayedStart() / 80); }
  // Writes the frame the monitor shows now.
  void SaveFrame(const std::string& name) const {
    pc::Frame f;
    machine->vga.Render(f);
    WritePng(SceneOutput(name), f);
  }
};

}  // namespace kivtest

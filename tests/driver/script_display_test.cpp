// The display settings the script leaves between scenes, watched at every
// retrace of the show run in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "support/test_machine.h"

namespace {

// Records the scan-line register (CRTC 9) at the end of one scene, at each
// retrace after it and at the start of the next scene, then stops the run.
class Between : public pc::FrameSink, public pc::TraceSink {
 public:
  Between(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  void OnRetrace(pc::Machine&) override {
    if (watching_) Note();
  }
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind == pc::TraceKind::kSceneEnd && e.name == from_) {
      watching_ = true;
      Note();
    }
    if (e.kind == pc::TraceKind::kSceneStart && e.name == to_ && watching_) {
      Note();
      watching_ = false;
      pc::Current().SetStopAt(pc::Current().ticks());
    }
  }
  std::vector<uint8_t> values;  // each change once

 private:
  void Note() {
    const uint8_t v = pc::Current().vga.crtc(vgareg::crtc::kMaxScanLine);
    if (values.empty() || values.back() != v) values.push_back(v);
  }
  std::string from_, to_;
  bool watching_ = false;
};

// After the fire (4 scan lines per row, double scanned) the script turns
// double scanning off and on again: the black screen goes back to 200 lines
// of 2 scan lines each until the sprite scene's mode set.
TEST(ScriptDisplay, AfterTheFireTheViewGoesBackToTwoScanLinesPerRow) {
  pc::Machine m(kivtest::DefaultConfig());
  Between watch("FireScene", "SpriteCloudScene");
  m.SetFrameSink(&watch);
  pc::SetTraceSink(&watch);
  kivtest::RunProgram(m, RunDemo);
  pc::SetTraceSink(nullptr);
  m.SetFrameSink(nullptr);
  EXPECT_EQ(watch.values, (std::vector<uint8_t>{0xC1, 0xC0, 0x41}));
}

}  // namespace

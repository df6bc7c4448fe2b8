// Runs the 3D scenes on a fresh machine and lets a test look at the engine
// and the screen after every frame a scene draws (the scene's frame event).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine3d/engine_fixture.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/shared.h"

class Scene3dTest : public EngineTest, public pc::TraceSink {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pc::SetTraceSink(this);
    FastMachine = true;  // as the start-up check finds the default profile
  }
  void TearDown() override {
    pc::SetTraceSink(nullptr);
    EngineTest::TearDown();
  }
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind != pc::TraceKind::kFrame) return;
    int n = ++frames[std::string(e.name)];
    if (onFrame) onFrame(std::string(e.name), n);
  }
  // Runs a scene as the script does, under the name its frames then carry.
  static void Run(std::string_view name, void (*scene)()) {
    pc::TraceSceneStart(name);
    scene();
    pc::TraceSceneEnd();
  }
  // Called after frame n (1-based, counted per scene) of the named scene.
  std::function<void(const std::string&, int)> onFrame;
  std::map<std::string, int> frames;
};

// The linear screen's pixel (mode 13h).
inline uint8_t ScreenPixel(int x, int y) { return Peek8(kVideoSegment, uint16_t(y * 320 + x)); }

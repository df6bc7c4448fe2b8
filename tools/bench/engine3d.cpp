// Frames per second of the 3D engine: host speed of rotate + draw + present,
// and the virtual rate the default CPU profile gives the same frames.
#include <chrono>
#include <cstdio>

#include "engine3d/engine.h"
#include "platform/machine.h"
#include "vga/display.h"

namespace {

// Both rates count the same frames: hostFps over steady_clock seconds, virtualFps over the seconds
// that passed on the emulated machine's clock.
struct Result {
  double hostFps, virtualFps;
};

template <typename Frame>
Result Measure(pc::Machine& machine, int frames, Frame frame) {
  // These 20 calls run before either clock is read, so what the first frames cost enters neither
  // rate.
  for (int i = 0; i < 20; ++i) frame();  // warm up
  uint64_t start = machine.now();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // now() counts sub-ticks: dividing by kSubTicksPerTick gives timer ticks, and by kTimerHz
  // seconds. The cast to double comes first, so the fraction of a tick is kept.
  double virt = double(machine.now() - start) / double(pc::kSubTicksPerTick) / pc::kTimerHz;
  return {frames / host, frames / virt};
}

}  // namespace

int main() {
  pc::Machine machine;
  InitEngineTables();
  SetLinearMode();
  const int frames = 3000;

  SubdivisionLevel = 2;
  BuildObject(4, 5);
  SetLightPoint(0, 0, -30);
  ViewDistance = 500;
  Result sphere = Measure(machine, frames, [] {
    RotateObject(3, 3, 3);
    DrawObject();
    PresentFrame();
  });
  std::printf("sphere, 128 faces, mode 5: %8.0f frames/s on the host, %5.1f frames/s on the %s\n",
              sphere.hostFps, sphere.virtualFps, machine.cpu().name);
  FreeObject();

  BuildObject(1, 8);
  // Each texel is the low byte of i XORed with its high byte: i = 0x0312 gives 0x12 ^ 0x03 = 0x11.
  for (int i = 0; i < 65536; ++i) Texture[i] = uint8_t(i ^ (i >> 8));
  ViewDistance = 180;
  Result solid = Measure(machine, frames, [] {
    RotateObject(2, 5, 2);
    DrawObject();
    PresentFrame();
  });
  std::printf("textured solid, mode 8:     %8.0f frames/s on the host, %5.1f frames/s on the %s\n",
              solid.hostFps, solid.virtualFps, machine.cpu().name);
  FreeObject();
  return 0;
}

// Virtual time against host time for the planar page loop: CopyPage,
// ClearPage and WaitRetrace, as the double-buffered scenes run it, on the
// default CPU profile.
#include "vga/display.h"

#include <chrono>
#include <cstdio>

#include "platform/machine.h"
#include "platform/pc.h"

int main() {
  pc::Machine machine;
  SetPlanarMode();
  constexpr int kFrames = 2000;
  auto hostStart = std::chrono::steady_clock::now();
  uint64_t virtualStart = machine.now();
  for (int i = 0; i < kFrames; ++i) {
    CopyPage(3, uint8_t(i & 1));
    NormalWriteMode();
    ClearPage(2);
    WaitRetrace();
  }
  double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
  double virt = double(machine.now() - virtualStart) / pc::kSubTicksPerTick / pc::kTimerHz;
  std::printf("display: %d loops of CopyPage + ClearPage + WaitRetrace on %s\n", kFrames, machine.cpu().name);
  std::printf("  virtual %.3f s, host %.3f s, %.0fx real time\n", virt, host, virt / host);

  // The same work without the retrace wait: raw video memory throughput.
  hostStart = std::chrono::steady_clock::now();
  virtualStart = machine.now();
  for (int i = 0; i < kFrames; ++i) {
    CopyPage(3, uint8_t(i & 1));
    NormalWriteMode();
    ClearPage(2);
  }
  host = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
  virt = double(machine.now() - virtualStart) / pc::kSubTicksPerTick / pc::kTimerHz;
  std::printf(
      "  without the wait: virtual %.3f s, host %.3f s, %.0fx real time, %.1f ns host per byte moved\n", virt,
      host, virt / host, host * 1e9 / (double(kFrames) * 32000));
  return 0;
}

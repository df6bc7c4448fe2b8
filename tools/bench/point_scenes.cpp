// Frame rate of the unpaced cube that swells into a sphere on every CPU
// profile (all 431 frames with their set-up), with the host's speed.
#include <chrono>
#include <cstdio>

#include "platform/machine.h"
#include "scenes/scenes.h"
#include "vga/display.h"

int main() {
  for (const pc::CpuProfile& profile : pc::CpuProfiles()) {
    pc::MachineConfig config;
    config.cpu = &profile;
    config.dataDir = KIV_DATA_DIR;
    pc::Machine machine(config);
    SetLinearMode();
    const uint64_t start = machine.now();
    auto t0 = std::chrono::steady_clock::now();
    CubeSphereScene();
    double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double virt = double(machine.now() - start) / double(pc::kSubTicksPerTick) / pc::kTimerHz;
    std::printf("%-11s cube to sphere %5.1f frames/s (%.2f s virtual; host %6.0f frames/s)\n", profile.name,
                431 / virt, virt, 431 / host);
  }
  return 0;
}

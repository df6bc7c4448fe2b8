// Virtual rates of the unpaced linear scenes on every CPU profile: lens
// passes per second and rotating-texture frames per second, with the host's
// speed for the same work.
#include <chrono>
#include <cstdio>

#include "platform/machine.h"
#include "scenes/lens.h"
#include "scenes/rotozoom.h"
#include "vga/display.h"

namespace {

struct Result {
  double hostRate, virtualRate;
};

template <typename Step>
Result Measure(pc::Machine& machine, int count, Step step) {
  uint64_t start = machine.now();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) step();
  double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double virt = double(machine.now() - start) / double(pc::kSubTicksPerTick) / pc::kTimerHz;
  return {count / host, count / virt};
}

}  // namespace

int main() {
  for (const pc::CpuProfile& profile : pc::CpuProfiles()) {
    pc::MachineConfig config;
    config.cpu = &profile;
    config.dataDir = KIV_DATA_DIR;
    pc::Machine machine(config);
    SetLinearMode();
    PrepareLens();
    Result lensRate = Measure(machine, 2000, [] {
      lens::MoveLens(false);
      DrawLens();
    });
    PrepareRotozoom();
    Result rotoRate = Measure(machine, 400, [] { StepRotozoom(); });
    std::printf("%-11s lens %6.1f passes/s (host %7.0f)   rotating texture %5.1f frames/s (host %6.0f)\n",
                profile.name, lensRate.virtualRate, lensRate.hostRate, rotoRate.virtualRate,
                rotoRate.hostRate);
  }
  return 0;
}

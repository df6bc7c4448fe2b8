// LoadModule on arbitrary bytes, then a few seconds of playback on the
// emulated timer and card: every read and write must stay inside the
// tables, the pattern block and the card's memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/demo_sound.h"
#include "sound/module.h"
#include "sound/player.h"

namespace {

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kiv-fuzz-module-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::ofstream f(Dir() / "FUZZ.MOD", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  pc::MachineConfig config;
  config.dataDir = Dir();
  pc::Machine machine(config);
  SoundInit();
  SoundReset();
  if (LoadModule("FUZZ.MOD") == kModuleOk) {
    StartPlaying();
    machine.IdleUntil(machine.ticks() + pc::SecondsToTicks(3.0));
    // Played again after a pause, and with the master volume faded.
    StopPlaying();
    StartPlaying();
    FadeMusicVolume(20);
    machine.IdleUntil(machine.ticks() + pc::SecondsToTicks(0.5));
  }
  UnloadModule();
  return 0;
}

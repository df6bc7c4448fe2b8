// LoadModule on arbitrary bytes, then a few seconds of playback on the
// emulated timer and card: every read and write must stay inside the
// tables, the pattern block and the card's memory. The file lives in memory
// (a memfd shown to DOS as the program's own file): nothing on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/demo_sound.h"
#include "sound/module.h"
#include "sound/player.h"

namespace {

int File() {
  static const int fd = [] {
    int f = memfd_create("kiv-fuzz-module", 0);
    if (f < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (ftruncate(File(), 0) != 0 || pwrite(File(), data, size, 0) != ssize_t(size)) std::abort();
  pc::MachineConfig config;
  config.programFileName = "FUZZ.MOD";
  config.programFilePath = "/proc/self/fd/" + std::to_string(File());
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

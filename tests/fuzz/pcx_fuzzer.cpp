// Feeds arbitrary files to the picture loader in all three targets. The
// loader must end with a result code, a run-time error or dropped pixels,
// never an access outside its buffers, the screen or the video window.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vga/display.h"

namespace {

std::filesystem::path Dir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kiv-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void Load(bool planar, bool buffered, ArchiveOffset start, ArchiveOffset end) {
  try {
    LoadPicture("FUZZ.DAT", planar, buffered, start, end);
  } catch (const pc::ProgramExit&) {
    // A failed seek ends the program; that is an allowed outcome.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(Dir() / "FUZZ.DAT", std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  pc::MachineConfig config;
  config.dataDir = Dir();
  pc::Machine machine(config);
  ArchiveOffset end = ArchiveOffset(size);
  // The whole file as the member, and the member with its range cut short.
  for (ArchiveOffset e : {end, end > 900 ? end - 13 : end}) {
    Load(false, true, 0, e);
    ShowBuffer(true);
    BiosSetMode(0x13);
    Load(false, false, 0, e);
    SetPlanarMode();
    SetDrawPage(3);
    Load(true, false, 0, e);
  }
  return 0;
}

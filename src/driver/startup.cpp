// The start-up checks: the program's own file, the data file, no expanded-
// memory manager, the sound card and its memory, and the processor speed.
#include "driver/startup.h"

#include <string>

#include "driver/driver.h"
#include "platform/pc.h"
#include "platform/pc_regs.h"
#include "sound/gus.h"
#include "vga/display.h"
#include "vga/shared.h"

namespace {

// The delay loop is a 16-bit counter in a register: dec cx / jnz.
constexpr uint32_t kDelayLoopInstructions = 2;
constexpr uint16_t kDelayLoopCount = 4096;

constexpr uint8_t kEmmVector = 0x67;
constexpr std::string_view kEmmDeviceName = "EMMXXXX0";

// The executable must open and yield its first bytes.
void CheckProgramFile() {
  uint16_t handle = 0;
  uint8_t err = DosOpen(ProgramFileName, dos::kOpenRead, handle);
  if (err != dos::kOk) RaiseError(ProgramFileName, err);
  uint8_t header[32];
  uint16_t got = 0;
  err = DosRead(handle, header, sizeof header, got);
  if (err == dos::kOk && got == 0) err = kErrorBadFormat;
  uint8_t closeErr = DosClose(handle);
  if (err == dos::kOk) err = closeErr;
  if (err != dos::kOk) RaiseError(ProgramFileName, err);
}

void CheckDataFile() {
  DosFindData found;
  uint8_t err = DosFindFirst(DataFileName, dos::kAttrArchive, found);
  if (err != dos::kOk) RaiseError(DataFileName, err);
  uint16_t handle = 0;
  err = DosOpen(DataFileName, dos::kOpenRead, handle);
  if (err != dos::kOk) RunError(err);
  uint64_t size = 0;
  err = DosSeek(handle, 0, dos::kSeekEnd, size);
  if (err != dos::kOk) RunError(err);
  err = DosClose(handle);
  if (err != dos::kOk) RunError(err);
  if (size != DataFileSize) RaiseError(DataFileName, kErrorWrongSize);
}

// An expanded-memory manager is a device driver whose header, pointed to by
// its interrupt vector's segment, carries the device name at offset 10.
bool EmmPresent() {
  const uint16_t seg = FarSeg(DosGetVector(kEmmVector));
  for (uint16_t i = 0; i < kEmmDeviceName.size(); ++i)
    if (Peek8(seg, uint16_t(10 + i)) != uint8_t(kEmmDeviceName[i])) return false;
  return true;
}

}  // namespace

void StartupChecks() {
  BiosSetMode(0x03);  // clears the screen DOS left and homes the cursor
  CheckProgramFile();
  CheckDataFile();
  if (EmmPresent()) RaiseError("", kErrorEmmPresent);
  if (!GusDetect()) RaiseError("", kErrorNoGus);
  if (GusMemorySize() < 512) RaiseError("", kErrorGusMemory);
  if (MeasureCpuSpeed() > kSlowCpuFigure) RaiseError("", kErrorSlowCpu);
  FastMachine = MeasureCpuSpeed() < kFastCpuFigure;
}

void RaiseError(std::string_view fileName, uint8_t code) {
  WaitRetrace();
  SetTextMode();
  std::string line(fileName);
  // Codes beyond the table print their number, as the table's own unnamed codes do.
  if (code < ErrorMessages.size())
    line += ErrorMessages[code];
  else
    line += std::to_string(code);
  DosWrite(line);
  DosExit(0);
}

uint16_t MeasureCpuSpeed() {
  // Channel 0: low then high byte, mode 2, binary, reload 65536.
  Cli();
  Out8(pitreg::port::kCommand,
       pitreg::Command(0, pitreg::access::kLowThenHigh, pitreg::mode::kRateGenerator));
  Out8(pitreg::port::kChannel0, 0);
  Out8(pitreg::port::kChannel0, 0);
  Sti();

  uint16_t counter = kDelayLoopCount;
  do {
    Spend(kDelayLoopInstructions);
    counter = uint16_t(counter - 1);
  } while (counter != 0);

  Cli();
  Out8(pitreg::port::kCommand, pitreg::Command(0, pitreg::access::kLatch, pitreg::mode::kRateGenerator));
  const uint8_t low = In8(pitreg::port::kChannel0);
  const uint8_t high = In8(pitreg::port::kChannel0);
  Sti();
  const uint16_t count = uint16_t(low | (high << 8));
  return SpeedFigure(uint16_t(0 - count));
}

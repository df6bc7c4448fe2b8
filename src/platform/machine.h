// The emulated PC: one Machine owns the virtual clock and every device model.
//
// Time is counted in sub-ticks: 65536 per tick of the timer's 1,193,182 Hz
// input clock, in 64 bits. It moves only through costs: each port access,
// each video-memory access and each Spend is charged by the CPU profile.
// Between two accesses of the main program the machine runs the events that
// are due (timer period, vertical retrace, key events) and delivers pending
// IRQs by calling the handler in the vector table; a handler is never
// re-entered and no IRQ is delivered while the interrupt flag is clear.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/handlers.h"
#include "platform/memory.h"
#include "platform/port_device.h"
#include "platform/vga_device.h"

namespace pc {

constexpr uint32_t kTimerHz = 1193182;
constexpr int kSubTickBits = 16;
constexpr uint64_t kSubTicksPerTick = uint64_t(1) << kSubTickBits;
constexpr uint32_t kRetraceHz = 70;
// Time-of-day ticks in a day: the BIOS's count at 0040:006Ch goes back to 0
// when it gets here (and the BIOS sets the midnight flag at 0040:0070h).
constexpr uint32_t kTicksPerDay = 0x1800B0;

constexpr uint64_t TicksToSub(uint64_t ticks) { return ticks << kSubTickBits; }
constexpr uint64_t SubToTicks(uint64_t sub) { return sub >> kSubTickBits; }
// Virtual time of a number of seconds, in ticks (rounded down).
constexpr uint64_t SecondsToTicks(double s) { return uint64_t(s * kTimerHz); }
constexpr double TicksToSeconds(uint64_t ticks) { return double(ticks) / kTimerHz; }

struct CpuProfile {
  const char* name;  // command-line name
  const char* description;
  uint32_t instructionsPerMs;
  uint32_t portReadNs;  // an I/O port read (ISA bus speed, any CPU)
  uint32_t portWriteNs;
  uint32_t vramReadNs;   // one bus transfer from video memory
  uint32_t vramWriteNs;  // one bus transfer to video memory
  uint8_t vramBusBytes;  // bytes per transfer: 1 (8-bit ISA), 2 (16-bit ISA), 4 (local bus)
};

std::span<const CpuProfile> CpuProfiles();
const CpuProfile& DefaultCpuProfile();
const CpuProfile* FindCpuProfile(std::string_view name);

class Bios;
class Dos;
class GusCard;
class KeyboardController;
class Pic;
class Pit;

struct GusConfig {
  bool present = true;
  uint16_t basePort = 0x220;
  uint32_t memoryKB = 1024;  // 256, 512, 768 or 1024
  // The line output as it leaves the card: AC-coupled. Off gives the DAC's
  // own samples, DC levels and all.
  bool acCoupled = true;
};

struct MachineConfig {
  const CpuProfile* cpu = nullptr;        // nullptr: the default profile
  std::filesystem::path dataDir = ".";    // the program's current directory
  uint32_t timeOfDaySeconds = 12 * 3600;  // BIOS time of day at power-on
  GusConfig gus;
  bool emmInstalled = false;  // an expanded-memory manager is loaded
  // DOS environment; ULTRASND is added from the card settings unless given here.
  std::vector<std::pair<std::string, std::string>> environment;
  // The running program's own file, visible in the data directory under
  // programFileName (the start-up check reads it).
  std::string programFileName = "KIV.EXE";
  std::filesystem::path programFilePath;
  uint16_t freeMemoryKB = 448;  // conventional memory DOS can hand out
};

// Receives control at the start of every vertical retrace (70 per second).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnRetrace(class Machine& machine) = 0;
};

// Receives the sound card's output: interleaved 16-bit stereo frames.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void OnAudio(const int16_t* stereo, size_t frames, double rateHz) = 0;
};

// Thrown by DOS exit: unwinds the program to whoever runs it.
struct ProgramExit {
  int code;
};
// Thrown when the clock reaches the stop time set by the runner.
struct StopRequested {
  uint64_t ticks;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  const CpuProfile& cpu() const { return *cpu_; }

  // ------------------------------------------------------------ clock ----
  uint64_t now() const { return now_; }  // sub-ticks
  uint64_t ticks() const { return now_ >> kSubTickBits; }
  double seconds() const { return double(now_) / double(kSubTicksPerTick) / kTimerHz; }
  uint64_t frameCount() const { return frames_; }  // retraces so far
  // False while the constructor powers the devices on (that work costs no time).
  bool poweredOn() const { return poweredOn_; }
  // Sub-tick times of the last retrace start (0 before the first) and the next.
  uint64_t lastRetraceAt() const { return RetraceStart(frames_); }
  uint64_t nextRetraceAt() const { return nextRetrace_; }
  static uint64_t RetraceStart(uint64_t frame);
  // The time of the next event or deliverable interrupt (sub-ticks), and the
  // cost of one port read: a device may charge the time of repeated reads
  // that return the same value up to, never past, this checkpoint.
  uint64_t checkpoint() const { return checkpoint_; }
  uint64_t portReadCost() const { return portReadCost_; }

  void SpendInstructions(uint32_t n) {
    uint64_t scaled = uint64_t(n) * subPer1024Instructions_ + spendRemainder_;
    spendRemainder_ = scaled & 1023;
    Charge(scaled >> 10);
  }
  // Charges every further pass of `n` instructions that would end before the
  // checkpoint, exactly as that many SpendInstructions(n) calls would, and
  // returns their number. A polling loop whose state only events change
  // calls this between passes: none of the skipped passes could see a change.
  uint64_t SpendPassesBeforeCheckpoint(uint32_t n);
  void Charge(uint64_t subTicks) {
    now_ += subTicks;
    if (now_ >= checkpoint_) ChargeSlow();
  }
  // Lets time pass until the next event is due (a halted CPU), then runs it.
  void IdleUntilEvent();
  // Lets time pass to at least the given tick (running every event on the way).
  void IdleUntil(uint64_t ticks);

  // -------------------------------------------------------------- CPU ----
  void SetInterruptFlag(bool on);
  bool interruptFlag() const { return interruptFlag_; }

  // ------------------------------------------------------------ ports ----
  void MapPorts(uint16_t first, uint16_t last, PortDevice* device);
  // The VGA's ports, the ones the drawing code uses most, are called
  // directly (the same calls, without the look-up of a virtual one).
  void Out8(uint16_t port, uint8_t value) {
    PortDevice* d = ports_[port];
    if (d == &vga)
      vga.Out8(port, value);
    else if (d)
      d->Out8(port, value);
    Charge(portWriteCost_);
  }
  uint8_t In8(uint16_t port) {
    PortDevice* d = ports_[port];
    uint8_t v = d == &vga ? vga.In8(port) : d ? d->In8(port) : 0xFF;
    Charge(portReadCost_);
    return v;
  }
  void Out16(uint16_t port, uint16_t value) {
    PortDevice* d = ports_[port];
    if (d == &vga)
      vga.Out16(port, value);
    else if (d)
      d->Out16(port, value);
    Charge(portWriteCost_);
  }
  uint16_t In16(uint16_t port) {
    PortDevice* d = ports_[port];
    uint16_t v = d ? d->In16(port) : 0xFFFF;
    Charge(portReadCost_);
    return v;
  }

  // ----------------------------------------------------------- memory ----
  Memory memory;
  static constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }
  static constexpr bool IsVideo(uint32_t lin) { return lin - 0xA0000u < 0x20000u; }

  uint8_t Read8(uint16_t seg, uint16_t off) {
    uint32_t lin = Linear(seg, off);
    if (!IsVideo(lin)) return memory.ReadLinear(lin);
    uint8_t v = vga.Read8(lin - 0xA0000u);
    Charge(vramReadCost_[1]);
    return v;
  }
  void Write8(uint16_t seg, uint16_t off, uint8_t v) {
    uint32_t lin = Linear(seg, off);
    if (!IsVideo(lin)) return memory.WriteLinear(lin, v);
    vga.Write8(lin - 0xA0000u, v);
    Charge(vramWriteCost_[1]);
  }
  uint16_t Read16(uint16_t seg, uint16_t off);
  uint32_t Read32(uint16_t seg, uint16_t off);
  void Write16(uint16_t seg, uint16_t off, uint16_t v);
  void Write32(uint16_t seg, uint16_t off, uint32_t v) {
    uint32_t lin = Linear(seg, off);
    if (!IsVideo(lin) || off > 0xFFFC || !IsVideo(lin + 3)) return Write32Slow(seg, off, v);
    vga.Write32(lin - 0xA0000u, v);
    Charge(vramWriteCost_[4]);
  }

  // `count` dwords from `src` stored at off, off + 4, ... as that many Write32
  // calls would store and charge them.
  void WriteBlock32(uint16_t seg, uint16_t off, const uint8_t* src, uint32_t count);
  // `count` bytes values[i] stored at seg:offsets[i] in order, as that many
  // Write8 calls would store and charge them.
  void WriteScatter8(uint16_t seg, const uint16_t* offsets, const uint8_t* values, uint32_t count);
  // `count` byte loads at seg:from + i, each followed by a store of its value
  // at seg:to + i (offsets wrapping at 64 KB), made and charged as that many
  // Read8 and Write8 calls would.
  void MoveBytes8(uint16_t seg, uint16_t from, uint16_t to, uint32_t count);

  // ---------------------------------------------------------- vectors ----
  HandlerTable handlers;
  uint32_t GetVector(uint8_t n) const;
  void SetVector(uint8_t n, uint32_t farPtr);
  // Calls the handler at a far address as an interrupt would.
  void CallHandler(uint32_t farPtr);
  // Devices raise their interrupt line here (IRQ 0..7).
  void RaiseIrq(int irq);

  // ---------------------------------------------------------- devices ----
  // The devices the program reaches through ports and services alone live
  // outside this header (their users include pic.h, pit.h, keyboard.h,
  // bios.h, dos.h), so a change to one rebuilds only its users; the VGA,
  // whose video window the memory accesses above reach inline, is held here.
 private:
  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Pit> pit_;

 public:
  Pic& pic;
  Pit& pit;
  Vga vga;

 private:
  std::unique_ptr<KeyboardController> keyboard_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<Dos> dos_;

 public:
  KeyboardController& keyboard;
  Bios& bios;
  Dos& dos;
  GusCard* gus() { return gus_.get(); }
  const GusCard* gus() const { return gus_.get(); }

  // A device whose next event time changed calls this.
  void Reschedule();

  // --------------------------------------------------- front-end side ----
  void SetFrameSink(FrameSink* sink) { frameSink_ = sink; }
  void SetAudioSink(AudioSink* sink) { audioSink_ = sink; }
  AudioSink* audioSink() const { return audioSink_; }
  // Queues a key event (PC scan code, bit 7 set for a release) at a virtual time.
  void QueueKey(uint64_t ticks, uint8_t scanCode);
  // The clock stops at this tick: the next access throws StopRequested.
  void SetStopAt(uint64_t ticks);
  // Brings the sound output up to the present (called at retraces and at the end).
  void SyncDevices();

  // -------------------------------------------------------------- end ----
  [[noreturn]] void Exit(uint8_t code);
  [[noreturn]] void RunError(uint8_t code);
  // Vectors 8 and 9 and the timer rate as they were at power-on.
  void RestoreStartupState();

 private:
  void ChargeSlow();
  void Write32Slow(uint16_t seg, uint16_t off, uint32_t v);
  void Service();
  void RunDueEvents();
  void DeliverInterrupts();
  void UpdateCheckpoint();
  MachineConfig config_;
  const CpuProfile* cpu_;
  uint64_t now_ = 0;
  uint64_t checkpoint_ = 0;
  uint64_t stopAt_ = UINT64_MAX;  // sub-ticks
  uint64_t nextRetrace_ = 0;      // sub-ticks
  uint64_t frames_ = 0;
  uint64_t subPer1024Instructions_ = 0;
  uint64_t spendRemainder_ = 0;
  uint64_t portReadCost_ = 0, portWriteCost_ = 0;
  uint64_t vramReadCost_[5] = {}, vramWriteCost_[5] = {};  // by access size 1, 2, 4
  bool interruptFlag_ = true;
  int handlerDepth_ = 0;
  bool servicing_ = false;
  bool poweredOn_ = false;
  PortDevice* ports_[65536] = {};
  FrameSink* frameSink_ = nullptr;
  AudioSink* audioSink_ = nullptr;
  std::unique_ptr<GusCard> gus_;
  uint32_t startupVector8_ = 0, startupVector9_ = 0;
  Machine* previous_ = nullptr;  // the machine made before this one, still alive
};

// The machine the program runs on. Exactly one is current: the most recently
// constructed one still alive.
inline Machine* currentMachine = nullptr;
inline Machine& Current() { return *currentMachine; }
inline bool HasCurrent() { return currentMachine != nullptr; }

// Program modules register a reset of their state here; every new Machine
// runs them all, so each test and each run starts clean.
class ModuleState {
 public:
  using ResetFn = void (*)();
  explicit ModuleState(ResetFn fn);
  static void ResetAll();
};

}  // namespace pc

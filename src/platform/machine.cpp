#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/gus_card.h"
#include "platform/keyboard.h"
#include "platform/pc_regs.h"
#include "platform/pic.h"
#include "platform/pit.h"

namespace pc {

namespace {

// Built on the first call, so a ModuleState constructed during static initialisation finds the
// list ready whatever the order of the files.
std::vector<ModuleState::ResetFn>& Resets() {
  static std::vector<ModuleState::ResetFn> fns;
  return fns;
}

uint64_t NsToSub(uint64_t ns) {
  // sub-ticks = ns * 1,193,182 * 65536 / 1e9, rounded
  return (ns * kTimerHz * kSubTicksPerTick + 500000000ull) / 1000000000ull;
}

// UINT64_MAX means no event is due; a plain shift would wrap it to an early time, so large values
// stay at the maximum.
uint64_t TickToSubSat(uint64_t ticks) {
  return ticks >= (UINT64_MAX >> kSubTickBits) ? UINT64_MAX : TicksToSub(ticks);
}

// Instructions an interrupt costs the CPU on entry and return.
constexpr uint32_t kInterruptOverhead = 30;
// Where an expanded-memory manager's device header sits when one is loaded.
constexpr uint16_t kEmmSegment = 0x0200;
}  // namespace

ModuleState::ModuleState(ResetFn fn) { Resets().push_back(fn); }
void ModuleState::ResetAll() {
  for (ResetFn fn : Resets()) fn();
}

uint64_t Machine::RetraceStart(uint64_t frame) {
  // Exactly 70 per second: frame * 1,193,182 / 70 ticks, in sub-ticks.
  return frame * (uint64_t(kTimerHz) * kSubTicksPerTick) / kRetraceHz;
}

Machine::Machine(MachineConfig config)
    : pic_(std::make_unique<Pic>()),
      pit_(std::make_unique<Pit>(*this)),
      pic(*pic_),
      pit(*pit_),
      vga(*this),
      keyboard_(std::make_unique<KeyboardController>(*this)),
      bios_(std::make_unique<Bios>(*this)),
      dos_(std::make_unique<Dos>(*this)),
      keyboard(*keyboard_),
      bios(*bios_),
      dos(*dos_) {
  config_ = std::move(config);
  cpu_ = config_.cpu ? config_.cpu : &DefaultCpuProfile();
  // The clock runs from the first instruction: power-on work already counts.
  nextRetrace_ = RetraceStart(1);
  previous_ = currentMachine;
  currentMachine = this;

  subPer1024Instructions_ =
      (uint64_t(kTimerHz) * kSubTicksPerTick * 1024 + cpu_->instructionsPerMs * 500ull) /
      (uint64_t(cpu_->instructionsPerMs) * 1000ull);
  portReadCost_ = NsToSub(cpu_->portReadNs);
  portWriteCost_ = NsToSub(cpu_->portWriteNs);
  for (int size : {1, 2, 4}) {
    int transfers = (size + cpu_->vramBusBytes - 1) / cpu_->vramBusBytes;
    vramReadCost_[size] = NsToSub(uint64_t(cpu_->vramReadNs) * transfers);
    vramWriteCost_[size] = NsToSub(uint64_t(cpu_->vramWriteNs) * transfers);
  }

  MapPorts(picreg::port::kCommand, picreg::port::kMask, &pic);
  MapPorts(pitreg::port::kChannel0, pitreg::port::kCommand, &pit);
  MapPorts(kbdreg::port::kData, kbdreg::port::kControl, &keyboard);
  MapPorts(0x3B0, 0x3DF, &vga);
  if (config_.gus.present) gus_ = std::make_unique<GusCard>(*this, config_.gus);

  pic.Reset();
  pit.Reset();
  keyboard.Reset();
  vga.Reset();
  bios.PowerOn(config_.timeOfDaySeconds);
  dos.PowerOn(config_);
  if (config_.gus.present && dos.GetEnv("ULTRASND").empty()) {
    char value[32];
    std::snprintf(value, sizeof value, "%03X,1,1,7,7", config_.gus.basePort);
    dos.SetEnv("ULTRASND", value);
  }
  if (config_.emmInstalled) {
    const char* name = "EMMXXXX0";
    for (int i = 0; i < 8; ++i) memory.WriteLinear(Linear(kEmmSegment, uint16_t(10 + i)), uint8_t(name[i]));
    SetVector(0x67, (uint32_t(kEmmSegment) << 16) | 0x0040);
  }
  startupVector8_ = GetVector(8);
  startupVector9_ = GetVector(9);

  // Program modules start from their initial state on every new machine.
  ModuleState::ResetAll();
  poweredOn_ = true;
  UpdateCheckpoint();
}

void Machine::QueueKey(uint64_t ticks, uint8_t scanCode) {
  keyboard.Queue(ticks, scanCode);
  Reschedule();
}

Machine::~Machine() {
  // Out of the chain of live machines, wherever it sits in it.
  if (currentMachine == this) {
    currentMachine = previous_;
    return;
  }
  for (Machine* m = currentMachine; m; m = m->previous_)
    if (m->previous_ == this) {
      m->previous_ = previous_;
      return;
    }
}

void Machine::MapPorts(uint16_t first, uint16_t last, PortDevice* device) {
  // The counter is wider than a port number, so a range ending at FFFFh still terminates.
  for (uint32_t p = first; p <= last; ++p) ports_[p] = device;
}

// ------------------------------------------------------------------ memory --

uint16_t Machine::Read16(uint16_t seg, uint16_t off) {
  // The second byte's offset wraps within the segment: a word at FFFFh takes its high byte from
  // offset 0.
  uint32_t lin = Linear(seg, off);
  if (!IsVideo(lin))
    return uint16_t(memory.ReadLinear(lin) | (memory.ReadLinear(Linear(seg, uint16_t(off + 1))) << 8));
  uint8_t lo = vga.Read8(lin - 0xA0000u);
  uint32_t lin1 = Linear(seg, uint16_t(off + 1));
  uint8_t hi = IsVideo(lin1) ? vga.Read8(lin1 - 0xA0000u) : memory.ReadLinear(lin1);
  Charge(vramReadCost_[2]);
  return uint16_t(lo | (hi << 8));
}

uint32_t Machine::Read32(uint16_t seg, uint16_t off) {
  uint32_t lin = Linear(seg, off);
  // With no wrap, testing the first and last byte settles the whole dword. Reads that wrap or
  // straddle the window's edge go byte by byte below.
  if (off <= 0xFFFC && IsVideo(lin) && IsVideo(lin + 3)) {
    uint32_t v = vga.Read32(lin - 0xA0000u);
    Charge(vramReadCost_[4]);
    return v;
  }
  if (off <= 0xFFFC && !IsVideo(lin) && !IsVideo(lin + 3)) return memory.ReadDword(lin);
  uint32_t v = 0;
  bool video = IsVideo(Linear(seg, off));
  for (int i = 0; i < 4; ++i) {
    uint32_t lin = Linear(seg, uint16_t(off + i));
    uint8_t b = IsVideo(lin) ? vga.Read8(lin - 0xA0000u) : memory.ReadLinear(lin);
    v |= uint32_t(b) << (8 * i);
  }
  if (video) Charge(vramReadCost_[4]);
  return v;
}

void Machine::Write16(uint16_t seg, uint16_t off, uint16_t v) {
  bool video = IsVideo(Linear(seg, off));
  for (int i = 0; i < 2; ++i) {
    uint32_t lin = Linear(seg, uint16_t(off + i));
    uint8_t b = uint8_t(v >> (8 * i));
    if (IsVideo(lin))
      vga.Write8(lin - 0xA0000u, b);
    else
      memory.WriteLinear(lin, b);
  }
  if (video) Charge(vramWriteCost_[2]);
}

void Machine::Write32Slow(uint16_t seg, uint16_t off, uint32_t v) {
  bool video = IsVideo(Linear(seg, off));
  for (int i = 0; i < 4; ++i) {
    uint32_t lin = Linear(seg, uint16_t(off + i));
    uint8_t b = uint8_t(v >> (8 * i));
    if (IsVideo(lin))
      vga.Write8(lin - 0xA0000u, b);
    else
      memory.WriteLinear(lin, b);
  }
  if (video) Charge(vramWriteCost_[4]);
}

void Machine::WriteBlock32(uint16_t seg, uint16_t off, const uint8_t* src, uint32_t count) {
  const uint64_t cost = vramWriteCost_[4];
  while (count > 0) {
    // A run of stores inside the video window and the segment that all end
    // before the checkpoint runs no event between them: charge it at once.
    uint32_t lin = Linear(seg, off);
    uint64_t run = 0;
    if (cost != 0 && checkpoint_ > now_ && off <= 0xFFFC && IsVideo(lin)) {
      // The smallest of four limits: time, remaining count, segment and window. With 90 sub-ticks
      // left and a cost of 30, 89 / 30 allows 2 stores, since a third would land on the
      // checkpoint. At offset FFF8h the segment has room for 4 / 4 + 1 = 2.
      run = std::min<uint64_t>(
          {(checkpoint_ - now_ - 1) / cost, count, (0xFFFCu - off) / 4 + 1, (0xC0000u - lin) / 4});
    }
    if (run > 0) {
      vga.WriteBlock32(lin - 0xA0000u, src, uint32_t(run));
      now_ += run * cost;
      count -= uint32_t(run);
      src += 4 * run;
      off = uint16_t(off + 4 * run);
      continue;
    }
    // A single store gets past whatever ended the run, be it the checkpoint, the window's edge or
    // the segment's end; then the limits are worked out afresh.
    uint32_t v;
    std::memcpy(&v, src, 4);
    Write32(seg, off, v);
    --count;
    src += 4;
    off = uint16_t(off + 4);
  }
}

void Machine::WriteScatter8(uint16_t seg, const uint16_t* offsets, const uint8_t* values, uint32_t count) {
  const uint64_t cost = vramWriteCost_[1];
  // Every offset of the segment reaches the video window.
  const bool video = IsVideo(Linear(seg, 0)) && IsVideo(Linear(seg, 0xFFFF));
  while (count > 0) {
    // Stores that all end before the checkpoint run no event between them.
    uint64_t run = 0;
    if (video && cost != 0 && checkpoint_ > now_)
      run = std::min<uint64_t>((checkpoint_ - now_ - 1) / cost, count);
    if (run > 0) {
      vga.WriteScatter8(Linear(seg, 0) - 0xA0000u, offsets, values, uint32_t(run));
      now_ += run * cost;
    } else {
      Write8(seg, *offsets, *values);
      run = 1;
    }
    count -= uint32_t(run);
    offsets += run;
    values += run;
  }
}

void Machine::MoveBytes8(uint16_t seg, uint16_t from, uint16_t to, uint32_t count) {
  const uint64_t cost = vramReadCost_[1] + vramWriteCost_[1];
  const bool video = IsVideo(Linear(seg, 0)) && IsVideo(Linear(seg, 0xFFFF));
  while (count > 0) {
    // Pairs that all end before the checkpoint run no event between them.
    uint64_t run = 0;
    // A run also stops where either offset would wrap: from FFF0h at most 16 bytes move, then the
    // offset continues at 0.
    if (video && cost != 0 && checkpoint_ > now_)
      run = std::min<uint64_t>({(checkpoint_ - now_ - 1) / cost, count, 0x10000u - from, 0x10000u - to});
    if (run > 0) {
      const uint32_t base = Linear(seg, 0) - 0xA0000u;
      vga.MoveBytes8(base + from, base + to, uint32_t(run));
      now_ += run * cost;
    } else {
      Write8(seg, to, Read8(seg, from));
      run = 1;
    }
    count -= uint32_t(run);
    from = uint16_t(from + run);
    to = uint16_t(to + run);
  }
}

// ----------------------------------------------------------------- vectors --

uint32_t Machine::GetVector(uint8_t n) const {
  // Each vector takes four bytes, offset first: vector 8 has its offset at 20h and its segment at
  // 22h.
  uint16_t off = memory.ReadWord(4u * n);
  uint16_t seg = memory.ReadWord(4u * n + 2);
  return (uint32_t(seg) << 16) | off;
}

void Machine::SetVector(uint8_t n, uint32_t farPtr) {
  memory.WriteWord(4u * n, uint16_t(farPtr));
  memory.WriteWord(4u * n + 2, uint16_t(farPtr >> 16));
}

void Machine::CallHandler(uint32_t farPtr) {
  if (HandlerTable::Fn fn = handlers.At(farPtr)) fn();
}

void Machine::RaiseIrq(int irq) {
  pic.Raise(irq);
  UpdateCheckpoint();
}

// ------------------------------------------------------------------- clock --

void Machine::SetInterruptFlag(bool on) {
  interruptFlag_ = on;
  UpdateCheckpoint();
}

void Machine::Reschedule() { UpdateCheckpoint(); }

void Machine::SetStopAt(uint64_t ticks) {
  stopAt_ = TickToSubSat(ticks);
  UpdateCheckpoint();
}

void Machine::UpdateCheckpoint() {
  uint64_t next = std::min(
      {TickToSubSat(pit.nextIrqTick()), nextRetrace_, TickToSubSat(keyboard.nextEventTick()), stopAt_});
  // This must match the condition in DeliverInterrupts. If it held inside a handler, the
  // checkpoint would stay at the present time and ChargeSlow would loop forever.
  if (interruptFlag_ && handlerDepth_ == 0 && pic.Deliverable() >= 0) next = now_;
  checkpoint_ = next;
}

uint64_t Machine::SpendPassesBeforeCheckpoint(uint32_t n) {
  // After k passes now has moved by floor((k * perPass + remainder) / 1024);
  // the last pass must end strictly before the checkpoint.
  uint64_t perPass = uint64_t(n) * subPer1024Instructions_;
  if (perPass == 0 || checkpoint_ <= now_) return 0;
  // The largest scaled time that still rounds down to less than the gap. For a gap of 10, no
  // remainder and 3000 per pass, room is 10239 and k is 3; 9000 moves the clock by 8 and leaves
  // 808.
  unsigned __int128 room = (unsigned __int128)(checkpoint_ - now_) * 1024 - 1;
  if (room < spendRemainder_) return 0;
  unsigned __int128 k = (room - spendRemainder_) / perPass;
  if (k == 0) return 0;
  unsigned __int128 scaled = k * perPass + spendRemainder_;
  spendRemainder_ = uint64_t(scaled & 1023);
  now_ += uint64_t(scaled >> 10);
  return uint64_t(k);
}

void Machine::ChargeSlow() {
  // The charge crossed the checkpoint: go back to it, run what is due there
  // (interrupt handlers take their own time), then carry on with the rest.
  uint64_t remaining = now_ - checkpoint_;
  now_ = checkpoint_;
  for (;;) {
    Service();
    // Handlers may have run past another event, which is served before any of the remaining charge
    // is spent.
    if (checkpoint_ <= now_) continue;
    if (remaining < checkpoint_ - now_) {
      now_ += remaining;
      return;
    }
    remaining -= checkpoint_ - now_;
    now_ = checkpoint_;
  }
}

void Machine::Service() {
  RunDueEvents();
  if (handlerDepth_ == 0) DeliverInterrupts();
  UpdateCheckpoint();
}

void Machine::RunDueEvents() {
  // A callback below may spend time and arrive here again; the outer loop picks up whatever became
  // due.
  if (servicing_) return;
  servicing_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{servicing_};
  // One pass takes at most one event from each source, so passes repeat until several elapsed
  // periods are all caught up.
  for (;;) {
    bool any = false;
    uint64_t t = ticks();
    if (pit.nextIrqTick() <= t) {
      pit.PeriodEnded();
      pic.Raise(0);
      any = true;
    }
    if (keyboard.nextEventTick() <= t) {
      keyboard.RunDue(t);
      any = true;
    }
    if (nextRetrace_ <= now_) {
      ++frames_;
      nextRetrace_ = RetraceStart(frames_ + 1);
      vga.OnRetraceStart();
      // Sound is rendered up to this moment before the frame sink sees the frame.
      SyncDevices();
      if (frameSink_) frameSink_->OnRetrace(*this);
      any = true;
    }
    if (now_ >= stopAt_) {
      // Cleared before the throw, so that a machine that is run on does not stop again at once.
      stopAt_ = UINT64_MAX;
      SyncDevices();
      throw StopRequested{ticks()};
    }
    if (!any) break;
  }
}

void Machine::DeliverInterrupts() {
  while (interruptFlag_ && handlerDepth_ == 0) {
    int irq = pic.Deliverable();
    if (irq < 0) break;
    pic.Acknowledge(irq);
    uint32_t vector = GetVector(uint8_t(8 + irq));
    // The destructor also runs when a handler throws, for example through Exit. Setting the flag
    // is right because delivery happens only while it is on.
    struct Depth {
      Machine& m;
      Depth(Machine& mm) : m(mm) {
        ++m.handlerDepth_;
        m.interruptFlag_ = false;
      }
      ~Depth() {
        --m.handlerDepth_;
        m.interruptFlag_ = true;  // IRET restores the flags of the interrupted code
      }
    } depth(*this);
    // Charged with the depth already raised, so events due meanwhile run but no second interrupt
    // nests.
    SpendInstructions(kInterruptOverhead);
    CallHandler(vector);
  }
}

void Machine::IdleUntilEvent() {
  UpdateCheckpoint();
  if (checkpoint_ > now_) now_ = checkpoint_;
  Service();
}

void Machine::IdleUntil(uint64_t t) {
  uint64_t target = TickToSubSat(t);
  while (now_ < target) {
    UpdateCheckpoint();
    // A checkpoint exactly at the target is still serviced. Handlers may carry the clock past the
    // target, which also ends the loop.
    if (checkpoint_ > target) {
      now_ = target;
      break;
    }
    if (checkpoint_ > now_) now_ = checkpoint_;
    Service();
  }
}

void Machine::SyncDevices() {
  if (gus_) gus_->Sync();
}

// --------------------------------------------------------------------- end --

void Machine::RestoreStartupState() {
  SetVector(8, startupVector8_);
  SetVector(9, startupVector9_);
  pit.Out8(pitreg::port::kCommand,
           pitreg::Command(0, pitreg::access::kLowThenHigh, pitreg::mode::kSquareWave));
  pit.Out8(pitreg::port::kChannel0, 0);
  pit.Out8(pitreg::port::kChannel0, 0);
  UpdateCheckpoint();
}

void Machine::Exit(uint8_t code) {
  dos.CloseAll();
  SyncDevices();
  // Unwinds the program's whole call stack, so Exit does not return to its caller.
  throw ProgramExit{code};
}

void Machine::RunError(uint8_t code) {
  // Done before the message, so interrupts from here on reach the start-up handlers instead of the
  // program's.
  RestoreStartupState();
  bios.WriteConsole("Runtime error " + std::to_string(code) + "\r\n");
  Exit(code);
}

}  // namespace pc

#include "platform/bios.h"

#include "platform/handlers.h"
#include "platform/machine.h"
#include "platform/pc_regs.h"

namespace pc {

namespace {
constexpr uint32_t kBda = 0x400;
constexpr uint32_t kKbdHead = kBda + 0x1A, kKbdTail = kBda + 0x1C;
// Offsets from 0040:0000h, as head and tail are stored; the end is exclusive.
constexpr uint16_t kKbdStart = 0x1E, kKbdEnd = 0x3E;
constexpr uint32_t kTicks = kBda + 0x6C, kMidnight = kBda + 0x70;
constexpr uint32_t kShiftFlags = kBda + 0x17;

// Scan code set 1 to ASCII, without and with shift.
constexpr char kPlain[0x3A] = {0,   0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
                               9,   'q',  'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
                               'a', 's',  'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
                               'x', 'c',  'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
constexpr char kShifted[0x3A] = {0,   0x1B, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
                                 9,   'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
                                 'A', 'S',  'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
                                 'X', 'C',  'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};
}  // namespace

void Bios::PowerOn(uint32_t timeOfDaySeconds) {
  Memory& mem = machine_.memory;
  // Every vector gets a plain return first, then 8 and 9 are replaced.
  for (int n = 0; n < 256; ++n) machine_.SetVector(uint8_t(n), HandlerTable::kIret);
  machine_.SetVector(8, machine_.handlers.AddressOf(&Bios::TimerHandler));
  machine_.SetVector(9, machine_.handlers.AddressOf(&Bios::KeyboardHandler));
  mem.WriteWord(kKbdHead, kKbdStart);
  mem.WriteWord(kKbdTail, kKbdStart);
  mem.WriteWord(kBda + 0x80, kKbdStart);
  mem.WriteWord(kBda + 0x82, kKbdEnd);
  // Rounded up, so that the time read back is not before the time set.
  uint32_t ticks = uint32_t((uint64_t(timeOfDaySeconds % 86400) * kTicksPerDay + 86399) / 86400);
  mem.WriteWord(kTicks, uint16_t(ticks));
  mem.WriteWord(kTicks + 2, uint16_t(ticks >> 16));
  mem.WriteLinear(kMidnight, 0);
  consoleLog_.clear();
  SetVideoMode(0x03);
}

uint32_t Bios::tickCount() const { return machine_.memory.ReadDword(kTicks); }

void Bios::TimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) const {
  // The product passes 32 bits within the first minute, so it is formed in 64.
  uint64_t centis = uint64_t(tickCount()) * 8640000ull / kTicksPerDay;
  hour = uint8_t(centis / 360000);
  minute = uint8_t(centis / 6000 % 60);
  second = uint8_t(centis / 100 % 60);
  hundredths = uint8_t(centis % 100);
}

void Bios::TimerHandler() {
  Machine& m = Current();
  uint32_t t = m.memory.ReadDword(kTicks) + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    m.memory.WriteLinear(kMidnight, 1);
  }
  m.memory.WriteWord(kTicks, uint16_t(t));
  m.memory.WriteWord(kTicks + 2, uint16_t(t >> 16));
  m.SpendInstructions(40);
  m.Out8(picreg::port::kCommand, picreg::kEndOfInterrupt);
}

uint8_t Bios::AsciiForScanCode(uint8_t scanCode) {
  return scanCode < sizeof kPlain ? uint8_t(kPlain[scanCode]) : 0;
}

void Bios::KeyboardHandler() {
  Machine& m = Current();
  uint8_t code = m.In8(kbdreg::port::kData);
  uint8_t control = m.In8(kbdreg::port::kControl);
  m.Out8(kbdreg::port::kControl, control | kbdreg::kAcknowledge);
  m.Out8(kbdreg::port::kControl, control);
  uint8_t flags = m.memory.ReadLinear(kShiftFlags);
  uint8_t key = code & 0x7F;
  bool release = code & 0x80;
  if (key == 0x2A || key == 0x36) {  // left and right shift
    uint8_t bit = key == 0x2A ? 2 : 1;
    m.memory.WriteLinear(kShiftFlags, release ? (flags & ~bit) : (flags | bit));
  } else if (!release && code != 0xE0) {
    bool shift = flags & 3;
    uint8_t ascii = key < sizeof kPlain ? uint8_t((shift ? kShifted : kPlain)[key]) : 0;
    m.bios.StoreKey(uint16_t(key << 8 | ascii));
  }
  m.SpendInstructions(60);
  m.Out8(picreg::port::kCommand, picreg::kEndOfInterrupt);
}

bool Bios::StoreKey(uint16_t key) {
  Memory& mem = machine_.memory;
  uint16_t tail = mem.ReadWord(kKbdTail);
  uint16_t next = uint16_t(tail + 2);
  if (next >= kKbdEnd) next = kKbdStart;
  // One slot stays empty, because head equal to tail means an empty buffer: 16 words hold 15 keys.
  if (next == mem.ReadWord(kKbdHead)) return false;  // full: the key is lost
  mem.WriteWord(kBda + tail, key);
  mem.WriteWord(kKbdTail, next);
  return true;
}

bool Bios::KeyWaiting() const {
  const Memory& mem = machine_.memory;
  return mem.ReadWord(kKbdHead) != mem.ReadWord(kKbdTail);
}

int Bios::keysBuffered() const {
  const Memory& mem = machine_.memory;
  int head = mem.ReadWord(kKbdHead), tail = mem.ReadWord(kKbdTail);
  // Negative once the tail has wrapped: head 3Ah and tail 20h give -13, plus 16 slots is 3 keys.
  int n = (tail - head) / 2;
  return n < 0 ? n + (kKbdEnd - kKbdStart) / 2 : n;
}

uint16_t Bios::ReadKey() {
  // The service enables interrupts while it waits.
  bool flag = machine_.interruptFlag();
  // With interrupts off the keyboard handler could not run and the wait would not end. The
  // caller's flag is restored afterwards.
  machine_.SetInterruptFlag(true);
  while (!KeyWaiting()) machine_.IdleUntilEvent();
  machine_.SetInterruptFlag(flag);
  Memory& mem = machine_.memory;
  uint16_t head = mem.ReadWord(kKbdHead);
  uint16_t key = mem.ReadWord(kBda + head);
  head = uint16_t(head + 2);
  if (head >= kKbdEnd) head = kKbdStart;
  mem.WriteWord(kKbdHead, head);
  machine_.SpendInstructions(50);
  return key;
}

}  // namespace pc

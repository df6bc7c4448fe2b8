#include "sound/gus.h"

#include <exception>
#include <string>

#include "platform/gus_regs.h"
#include "platform/pc.h"
#include "sound/gus_ports.h"

uint16_t GusBasePort = 0x220;
uint16_t MixControl = 1;
uint16_t FrequencyTable[909];

const uint16_t VolumeTable[64] = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  //
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  //
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  //
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  //
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  //
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  //
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  //
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,
};

namespace {

constexpr uint16_t kProbeBase = 0x220;  // the start-up tests always look here

namespace control = gf1::control;
namespace port = gf1::port;
namespace reg = gf1::reg;
using gusport::Read8;
using gusport::SelectVoice;
using gusport::Write16;
using gusport::Write8;
using gusport::WriteAddress;

// The timer handler programs voices too, and Voice Select and Register
// Select are card-wide. Every main-program sequence that selects and then
// accesses data therefore runs with interrupts held off, and gives the flag
// back as it found it (pushf; cli ... popf), so the same operations are also
// safe inside the handler and inside GusInit. The few instructions of the
// flag handling are charged after the flag comes back, which is where a
// timer interrupt that came up meanwhile is taken.
// A card sequence's start (interrupts off; whether they were on) and end
// (interrupts as they were, and the sequence's time).
bool BeginCardSequence() {
  const bool wasEnabled = InterruptsEnabled();
  Cli();
  return wasEnabled;
}
void EndCardSequence(bool wasEnabled) {
  if (wasEnabled) Sti();
  Spend(3);
}

class CardSequence {
 public:
  CardSequence() : wasEnabled_(BeginCardSequence()) {}
  // The charge may reach a retrace where the front end ends the run (by
  // throwing): that goes through, unless the run is ending already.
  ~CardSequence() noexcept(false) {
    if (std::uncaught_exceptions() > 0) return;
    EndCardSequence(wasEnabled_);
  }
  CardSequence(const CardSequence&) = delete;
  CardSequence& operator=(const CardSequence&) = delete;

 private:
  bool wasEnabled_;
};

// Takes several port writes, so callers hold a CardSequence around it and the data access that
// follows.
void SetDramAddress(uint16_t base, uint32_t address) {
  Write16(base, reg::kDramLow, uint16_t(address));
  Write8(base, reg::kDramHigh, uint8_t(address >> 16));
}
void Poke(uint16_t base, uint32_t address, uint8_t value) {
  CardSequence seq;
  SetDramAddress(base, address);
  Out8(uint16_t(base + port::kDramData), value);
}
uint8_t Peek(uint16_t base, uint32_t address) {
  CardSequence seq;
  SetDramAddress(base, address);
  // The byte is read before seq is destroyed, so interrupts stay off until the access is complete.
  return In8(uint16_t(base + port::kDramData));
}

// Six reads of Mix Control: the settling time used while the chip resets.
void ShortDelay(uint16_t base) {
  for (int i = 0; i < 6; ++i) In8(uint16_t(base + port::kMixControl));
}

void BuildFrequencyTable() {
  for (uint32_t p = 0; p < 909; ++p) {
    if (p < 108) {
      FrequencyTable[p] = 0;
      continue;
    }
    // Rounds to the nearest step. Period 428 gives 8362 * 100 = 836200, which is 275 steps with
    // 2950 left over, so 276. Skipping periods below 108 also avoids dividing by zero.
    uint32_t f = (3579364u / p) * 100u;
    FrequencyTable[p] = uint16_t(f / 3030u + (f % 3030u >= 1515u ? 1u : 0u));
  }
}

pc::ModuleState reset([] {
  GusBasePort = 0x220;
  MixControl = 1;
  for (uint16_t& fc : FrequencyTable) fc = 0;
});

}  // namespace

// Only the second character matters, and only when the fourth is a comma: "240,..." gives 200h +
// 16 * 4 = 240h. Other text leaves the base port as it was.
void ParseUltrasnd() {
  std::string value = DosGetEnv("ULTRASND");
  if (value.size() > 255) value.resize(255);
  if (value.size() >= 4 && value[3] == ',')
    GusBasePort = uint16_t(0x200 + 16 * (int(uint8_t(value[1])) - int('0')));
}

// Reads of a port no card answers, each as long as a bus cycle: the time the
// card needs between two register accesses.
constexpr uint16_t kDelayPort = 0x300;

void GusDelay() {
  for (int i = 0; i < 7; ++i) In8(kDelayPort);
}

bool GusDetect() {
  {
    CardSequence seq;
    Write8(kProbeBase, reg::kReset, 0);  // master reset
  }
  GusDelay();
  GusDelay();
  {
    CardSequence seq;
    Write8(kProbeBase, reg::kReset, gf1::reset::kRun);
  }
  Poke(kProbeBase, 0, 0xAA);
  // A different value goes to another address, so the last byte written is not the one the test
  // expects back.
  Poke(kProbeBase, 0x100, 0x55);
  return Peek(kProbeBase, 0) == 0xAA;
}

// Tests the first byte of each 256 KB bank above the first and stops at the first that does not
// hold its value. The probes overwrite card memory, so run this before samples are uploaded, and
// after GusDetect has taken the chip out of reset.
int32_t GusMemorySize() {
  Poke(kProbeBase, 0x40000, 0xAA);
  if (Peek(kProbeBase, 0x40000) != 0xAA) return 256;
  Poke(kProbeBase, 0x80000, 0xAA);
  if (Peek(kProbeBase, 0x80000) != 0xAA) return 512;
  Poke(kProbeBase, 0xC0000, 0xAA);
  if (Peek(kProbeBase, 0xC0000) != 0xAA) return 768;
  return 1024;
}

uint8_t GusPeek(uint32_t address) { return Peek(GusBasePort, address); }
void GusPoke(uint32_t address, uint8_t value) { Poke(GusBasePort, address, value); }

void GusInit() {
  const uint16_t base = GusBasePort;
  BuildFrequencyTable();
  // Interrupts stay off for the whole reset and are enabled at the end, whatever state the caller
  // had.
  Cli();
  Out8(uint16_t(base + port::kMixControl), gf1::mix::kLineInOff | gf1::mix::kLineOutOff);
  Write8(base, reg::kReset, 0);
  ShortDelay(base);
  Write8(base, reg::kReset, gf1::reset::kRun);
  ShortDelay(base);
  Write8(base, reg::kDmaControl, 0);
  Write8(base, reg::kTimerControl, 0);
  Write8(base, reg::kSamplingControl, 0);
  Write8(base, reg::kActiveVoices, gf1::ActiveVoices(20));
  // The values are discarded: reading these registers clears interrupts left pending. The reads
  // are repeated once the voices are halted, to drop anything raised meanwhile.
  In8(uint16_t(base + port::kIrqStatus));
  Read8(base, reg::kDmaControl);
  Read8(base, reg::kSamplingControl);
  Read8(base, reg::kIrqSource);
  // Covers all 32 voices, not just the 20 active ones.
  for (int v = 31; v >= 0; --v) {
    SelectVoice(base, uint8_t(v));
    Write8(base, reg::kVoiceControl, control::kHalt);
    Write8(base, reg::kRampControl, control::kHalt);
  }
  Read8(base, reg::kDmaControl);
  Read8(base, reg::kSamplingControl);
  Read8(base, reg::kIrqSource);
  // The output is enabled only now, with every voice halted.
  Write8(base, reg::kReset, gf1::reset::kRun | gf1::reset::kDacEnable);
  for (uint8_t v = 0; v < 20; ++v) {
    SelectVoice(base, v);
    Write8(base, reg::kRampRate, 0x3F);
    Write16(base, reg::kVolume, VolumeTable[0]);
  }
  Out8(uint16_t(base + port::kMixControl), 0);
  Sti();
}

void GusSetMixControl(uint16_t value) {
  MixControl = value;
  Out8(uint16_t(GusBasePort + port::kMixControl), uint8_t(value));
}

void GusStopVoice(uint8_t voice) {
  const uint16_t base = GusBasePort;
  CardSequence seq;
  SelectVoice(base, voice);
  uint8_t c = Read8(base, reg::Read(reg::kVoiceControl));
  // The chip may update this register itself while the voice runs, so the halt is written again
  // after a delay. The second write also clears the interrupt enable bit, so the stopped voice
  // raises no more interrupts.
  Write8(base, reg::kVoiceControl, c | control::kHalt);
  GusDelay();
  Write8(base, reg::kVoiceControl, uint8_t((c & ~control::kIrqEnable) | control::kHalt));
}

void GusSetFrequency(uint8_t voice, uint16_t rate) {
  CardSequence seq;
  SelectVoice(GusBasePort, voice);
  // Whole steps only, rounded down: rate 8363 gives 278.
  Write16(GusBasePort, reg::kFrequency, uint16_t(rate / 30));
}

void GusSetPan(uint8_t voice, uint8_t pan) {
  CardSequence seq;
  SelectVoice(GusBasePort, voice);
  Write8(GusBasePort, reg::kPan, pan);
}

void GusSetVolume(uint8_t voice, uint16_t volume) {
  CardSequence seq;
  SelectVoice(GusBasePort, voice);
  Write16(GusBasePort, reg::kVolume, volume);
}

void GusStartVoice(uint8_t voice, uint32_t start, uint32_t loopStart, uint32_t end, uint8_t mode) {
  const uint16_t base = GusBasePort;
  CardSequence seq;
  SelectVoice(base, voice);
  WriteAddress(base, reg::kCurrentHigh, start);
  WriteAddress(base, reg::kStartHigh, loopStart);
  WriteAddress(base, reg::kEndHigh, end);
  // Written last, because this starts the voice and the addresses must be in place by then.
  Write8(base, reg::kVoiceControl, mode);
}

void GusUpload(uint32_t address, const uint8_t* data, uint16_t length, uint8_t xorValue) {
  const uint16_t base = GusBasePort;
  if (length == 0) return;
  {
    CardSequence seq;
    Write8(base, reg::kDramHigh, uint8_t(address >> 16));
  }
  // A sequence a byte, its steps taken here rather than by a CardSequence:
  // the same steps (a run ending on the way leaves the sequence as the
  // object would, untouched), without an object whose destructor every call
  // of the loop would have to be ready to run (in the browser's build such
  // calls go through the page's exception support, which costs more than
  // the call).
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t a = address + i;
    const bool wasEnabled = BeginCardSequence();
    if (i > 0 && uint16_t(a) == 0) Write8(base, reg::kDramHigh, uint8_t(a >> 16));
    Write16(base, reg::kDramLow, uint16_t(a));
    Out8(uint16_t(base + port::kDramData), uint8_t(data[i] ^ xorValue));
    EndCardSequence(wasEnabled);
  }
}

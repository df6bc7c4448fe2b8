#include "sound/player.h"

#include <algorithm>
#include <array>

#include "platform/gus_regs.h"
#include "platform/pc.h"
#include "platform/pc_regs.h"
#include "platform/trace.h"
#include "sound/effects.h"
#include "sound/gus.h"
#include "sound/gus_ports.h"
#include "sound/module.h"
#include "sound/module_format.h"

namespace {

namespace control = gf1::control;
namespace effect = mod::effect;
namespace extended = mod::extended;
namespace reg = gf1::reg;

PlayerState g_player;
pc::ModuleState g_resetPlayer([] { g_player = PlayerState(); });

// Work the handler does besides its port accesses, in instructions.
constexpr uint32_t kHandlerBaseCost = 40;
constexpr uint32_t kRowCostPerChannel = 60;
constexpr uint32_t kTickCostPerChannel = 25;
constexpr uint32_t kPassCostPerChannel = 15;

// A cell's sample and period, with out-of-range values made harmless: sample
// numbers above the module's count name no sample, periods above the table
// count as its lowest note.
struct Cell {
  uint16_t sample;
  uint16_t period;
  uint8_t effect;
  uint8_t param;
};

// The sample number is split: high nibble in byte 0, low nibble in byte 2. Bytes 11 AC 2C 20 (hex)
// give sample 18, period 428, effect 0Ch and parameter 20h.
Cell ReadCell(const uint8_t* b) {
  Cell c;
  c.sample = uint16_t((b[0] & 0xF0) | (b[2] >> 4));
  c.period = uint16_t(((b[0] & 0x0F) << 8) | b[1]);
  c.effect = uint8_t(b[2] & 0x0F);
  c.param = b[3];
  return c;
}

// The clamp keeps the index inside the 857 entries; a 12-bit period can reach 4095.
uint16_t NoteOf(uint16_t period) { return NoteTable[std::min<uint16_t>(period, 856)]; }

void UnhookTimer() {
  PlayerState& p = g_player;
  Cli();
  Out8(pitreg::port::kCommand, pitreg::Command(0, pitreg::access::kLowThenHigh, pitreg::mode::kSquareWave));
  Out8(pitreg::port::kChannel0, 0);
  Out8(pitreg::port::kChannel0, 0);
  DosSetVector(8, p.previousTimerHandler);
  Sti();
  for (int v = int(Song().channelCount) - 1; v >= 0; --v) {
    gusport::SelectVoice(uint8_t(v));
    gusport::Write8(reg::kVoiceControl, control::kHalt);
    gusport::Write8(reg::kRampControl, control::kHalt);
  }
}

}  // namespace

PlayerState& Player() { return g_player; }

// ------------------------------------------------------------------ rows --

void ReadRow() {
  PlayerState& p = g_player;
  SongState& song = Song();
  const uint16_t channels = song.channelCount;
  const uint32_t rowBytes = uint32_t(channels) * 4;
  if (p.rowCounter >= 64) {
    if ((p.orderCounter & 0xFF) >= song.songLength)
      p.orderCounter = song.restartPosition < 0x78 ? song.restartPosition : 0;
    uint16_t pattern = song.orderTable[p.orderCounter & 0x7F];
    if (pattern >= song.patternCount) pattern = 0;  // cannot happen: P covers every order entry
    uint16_t row = std::min<uint16_t>(p.breakRow, 63);
    p.rowPointer = uint32_t(pattern) * rowBytes * 64 + row * rowBytes;
    p.rowCounter = row;
    p.breakRow = 0;
    p.orderCounter = uint16_t(p.orderCounter + 1);
  }
  pc::Trace({.kind = pc::TraceKind::kRow,
             .order = uint16_t(p.orderCounter - 1),
             .row = p.rowCounter,
             .address = (uint32_t(song.patternSegment) << 4) + p.rowPointer,
             .channels = channels});
  const uint8_t* row = MemPtr(song.patternSegment) + p.rowPointer;
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    Cell cell = ReadCell(row + 4 * c);
    ch.previousVolume = ch.volume;
    if (cell.sample != 0 && cell.sample <= song.sampleCount) {
      const SampleInfo& s = song.samples[cell.sample];
      ch.previousSample = ch.sampleNumber;
      ch.sampleNumber = cell.sample;
      ch.volume = s.volume >= 64 ? 63 : s.volume;
      ch.trigger = 1;
      ch.sampleStart = s.dramAddress;
      ch.finetuneRow = s.finetune & 0x0F;
      ch.voiceMode = 0;
      ch.sampleEnd = s.length;
      ch.loopStart = s.loopStart;
      ch.loopLength = s.loopLength;
      if (s.loopLength > 2) {
        ch.voiceMode = control::kLoop;
        if (uint32_t(s.loopStart) + s.loopLength <= s.length)
          ch.sampleEnd = uint16_t(s.loopStart + s.loopLength);
      }
    }
    if (cell.period != 0) {
      ch.targetPeriod = PeriodTable[ch.finetuneRow][NoteOf(cell.period)];
      if (cell.effect == effect::kTonePortamento || cell.effect == effect::kTonePortamentoVolumeSlide) {
        // the note only sets the portamento target
      } else if (cell.effect == effect::kExtended && (cell.param >> 4) == extended::kNoteDelay) {
        ch.trigger = 0;  // note delay: started on a later tick
      } else {
        ch.trigger = 2;
        ch.vibratoPosition = 0;
        ch.period = ch.targetPeriod;
        ch.frequency = FrequencyTable[ch.period];
      }
    }
    ch.arpeggioStep = 0;
    ch.effect = cell.effect;
    ch.effectParam = cell.param;
    // From tremolo on, a command puts the pitch back to the channel's period
    // (ending a vibrato or arpeggio of the row before), except a note cut or
    // a note delay.
    if (ch.effect >= effect::kTremolo &&
        !(ch.effect == effect::kExtended &&
          ((ch.effectParam >> 4) == extended::kNoteCut || (ch.effectParam >> 4) == extended::kNoteDelay)))
      ch.frequency = FrequencyTable[ch.period];
    EffectRowStart(g_player, ch);
    ch.tickInRow = 0;
  }
  Spend(kRowCostPerChannel * channels);
  p.rowCounter = uint16_t(p.rowCounter + 1);
  p.rowPointer += rowBytes;
}

void PlayerTick() {
  PlayerState& p = g_player;
  // Restarts the count that places RampDownPass and VoicePass after this tick.
  p.subTick = 0;
  p.tickCountdown = uint16_t(p.tickCountdown - 1);
  // At speed 6 one tick reads the row and the next five run the effects. The initial countdown of
  // 1 makes the very first tick read a row.
  if (p.tickCountdown == 0) {
    p.tickCountdown = p.speed;
    ReadRow();
    return;
  }
  const uint16_t channels = Song().channelCount;
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    ch.previousVolume = ch.volume;
    ch.tickInRow = uint16_t(ch.tickInRow + 1);
    // Cycles 0, 1, 2. ReadRow stores 0, so the first tick after a row gets step 1.
    ch.arpeggioStep = uint16_t((ch.arpeggioStep + 1) % 3);
    // Effect 0 with parameter 0 is an empty cell, not an arpeggio.
    if (ch.effect == 0 && ch.effectParam == 0) continue;
    EffectLaterTick(ch);
  }
  Spend(kTickCostPerChannel * channels);
}

// ---------------------------------------------------------------- voices --

namespace {

// Scales by master/64 and rounds to nearest: volume 41 at master 32 gives (1312 + 32) / 64 = 21.
// The two limits keep the table index within 0..63.
uint16_t MixedVolume(uint16_t volume, uint16_t master) {
  return VolumeTable[(uint32_t(std::min<uint16_t>(volume, 63)) * std::min<uint16_t>(master, 64) + 32) / 64];
}

// Six reads of the mix control port give the chip time to settle.
void SettlingDelay() {
  const uint16_t port = uint16_t(GusBasePort + gf1::port::kMixControl);
  for (int i = 0; i < 6; ++i) In8(port);
}

// These are the cases in which VoicePass moves the voice to another position; a jump at full level
// would be heard as a click.
bool NeedsRampDown(const ChannelState& ch) {
  return ch.trigger == 2 || (ch.trigger == 1 && ch.sampleNumber != ch.previousSample) ||
         (ch.trigger == 0 && ch.sampleOffset != 0);
}

}  // namespace

void RampDownPass() {
  PlayerState& p = g_player;
  const uint16_t channels = Song().channelCount;
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    if (!NeedsRampDown(ch)) continue;
    // Must be computed before previousVolume is cleared. The zero then tells VoicePass to ramp up
    // from silence.
    uint16_t level = MixedVolume(ch.previousVolume, p.musicMasterVolume);
    ch.previousVolume = 0;
    gusport::SelectVoice(uint8_t(c));
    gusport::Write8(reg::kRampControl, control::kHalt);
    // Start is the lower bound and end the upper one, even for a falling ramp; the backwards bit
    // sets the direction. The registers take just the high byte of a volume.
    gusport::Write8(reg::kRampStart, uint8_t(VolumeTable[0] >> 8));
    gusport::Write8(reg::kRampEnd, uint8_t(level >> 8));
    gusport::Write8(reg::kRampControl, control::kBackwards);
  }
  Spend(kPassCostPerChannel * channels);
}

void VoicePass() {
  PlayerState& p = g_player;
  const SongState& song = Song();
  const uint16_t channels = song.channelCount;
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    gusport::SelectVoice(uint8_t(c));
    // A new note stays halted until the second loop, after its volume and frequency are set.
    if (ch.trigger == 2) {
      gusport::Write8(reg::kVoiceControl, control::kHalt);
      SettlingDelay();
      gusport::WriteAddress(reg::kCurrentHigh, ch.sampleStart + ch.sampleOffset);
      SettlingDelay();
      if (ch.sampleNumber != ch.previousSample) {
        gusport::WriteAddress(reg::kEndHigh, ch.sampleStart + ch.sampleEnd);
        gusport::WriteAddress(reg::kStartHigh, ch.sampleStart + ch.loopStart);
        gusport::Write8(reg::kVoiceControl, control::kHalt);
      }
    } else if (ch.trigger == 1 && ch.sampleNumber != ch.previousSample) {
      // A new instrument without a note carries on from the same relative position.
      uint32_t position = gusport::ReadAddress(reg::Read(reg::kCurrentHigh));
      uint32_t previousStart = ch.previousSample < 32 ? song.samples[ch.previousSample].dramAddress : 0;
      // The difference modulo 65536 stays right when a sample crosses a 64 KB boundary: position
      // 10010h and start 0FFF0h give 20h.
      uint16_t r = uint16_t(uint16_t(position) - uint16_t(previousStart));
      // Holds the position on the last byte of a shorter sample; an empty sample gives 0.
      if (r >= ch.sampleEnd) r = ch.sampleEnd ? uint16_t(ch.sampleEnd - 1) : 0;
      // An offset that is already set wins over the carried position.
      if (ch.sampleOffset == 0) ch.sampleOffset = r;
      gusport::WriteAddress(reg::kCurrentHigh, ch.sampleStart + ch.sampleOffset);
      SettlingDelay();
      gusport::WriteAddress(reg::kEndHigh, ch.sampleStart + ch.sampleEnd);
      gusport::WriteAddress(reg::kStartHigh, ch.sampleStart + ch.loopStart);
      // Started at once, since the second loop handles trigger 2 alone.
      gusport::Write8(reg::kVoiceControl, uint8_t(ch.voiceMode));
      SettlingDelay();
    } else if (ch.trigger == 0 && ch.sampleOffset != 0) {
      gusport::WriteAddress(reg::kCurrentHigh, ch.sampleStart + ch.sampleOffset);
      SettlingDelay();
    }
    uint16_t oldLevel = MixedVolume(ch.previousVolume, p.musicMasterVolume);
    uint16_t newLevel = MixedVolume(ch.volume, p.musicMasterVolume);
    gusport::Write8(reg::kRampControl, control::kHalt);
    // Ramp bounds have no low byte, so levels with equal high bytes leave nothing to ramp and the
    // full 16-bit volume is written instead.
    if ((oldLevel >> 8) == (newLevel >> 8)) {
      gusport::Write16(reg::kVolume, newLevel);
    } else if (oldLevel >= newLevel) {
      gusport::Write8(reg::kRampStart, uint8_t(newLevel >> 8));
      gusport::Write8(reg::kRampEnd, uint8_t(oldLevel >> 8));
      gusport::Write8(reg::kRampControl, control::kBackwards);
    } else {
      gusport::Write8(reg::kRampStart, uint8_t(oldLevel >> 8));
      gusport::Write8(reg::kRampEnd, uint8_t(newLevel >> 8));
      gusport::Write8(reg::kRampControl, 0);
    }
    gusport::Write16(reg::kFrequency, ch.frequency);
  }
  // Starting the notes in a loop of their own keeps them close together, as all slow register
  // setup is already done.
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    if (ch.trigger == 2) {
      gusport::SelectVoice(uint8_t(c));
      gusport::Write8(reg::kVoiceControl, uint8_t(ch.voiceMode));
      SettlingDelay();
    }
    // Each request is served once; otherwise the next tick's passes would restart the note.
    ch.trigger = 0;
    ch.sampleOffset = 0;
  }
  Spend(kPassCostPerChannel * channels);
}

// --------------------------------------------------------------- handler --

void TimebaseHandler() {
  PlayerState& p = g_player;
  Out8(picreg::port::kCommand, picreg::kEndOfInterrupt);
  Sti();
  Spend(kHandlerBaseCost);
  p.msCounter += 1;
  p.subTick = uint16_t(p.subTick + 1);
  uint32_t before = p.tempoAccumulator;
  p.tempoAccumulator += p.tempoIncrement;
  if (p.tempoAccumulator < before) {
    PlayerTick();
  } else if (p.subTick == 4) {
    RampDownPass();
  } else if (p.subTick == 5) {
    VoicePass();
  }
  p.chainCountdown = uint16_t(p.chainCountdown - 1);
  if (p.chainCountdown == 0) {
    p.chainCountdown = kChainInterval;
    CallFar(p.previousTimerHandler);
  }
}

// ------------------------------------------------------------- lifecycle --

void ResetPosition() {
  PlayerState& p = g_player;
  // Together with a countdown of 1, this makes the next tick load the pattern of order 0.
  p.rowCounter = 64;
  p.orderCounter = 0;
  p.speed = 6;
  p.tickCountdown = 1;
}

void StartPlaying() {
  PlayerState& p = g_player;
  if (!Song().moduleLoaded || p.playing) return;
  Cli();
  p.chainCountdown = kChainInterval;
  for (uint16_t c = 0; c < Song().channelCount; ++c) {
    p.channels[c].frequency = 0;
    p.channels[c].volume = 0;
  }
  p.previousTimerHandler = DosGetVector(8);
  DosSetVector(8, HandlerAddress(&TimebaseHandler));
  Out8(pitreg::port::kCommand, pitreg::Command(0, pitreg::access::kLowThenHigh, pitreg::mode::kSquareWave));
  Out8(pitreg::port::kChannel0, uint8_t(kTimerDivisor & 0xFF));
  Out8(pitreg::port::kChannel0, uint8_t(kTimerDivisor >> 8));
  p.tempoIncrement = TempoIncrementFor(50);
  p.tempoAccumulator = 0;
  p.subTick = kSubTickAtStart;
  p.msCounter = 0;
  p.playing = true;
  Sti();
}

void StopPlaying() {
  PlayerState& p = g_player;
  // The module and its position stay, so StartPlaying goes on from the same place.
  if (!p.playing) return;
  UnhookTimer();
  p.playing = false;
}

void UnloadModule() {
  PlayerState& p = g_player;
  SongState& song = Song();
  // The handler has to be gone before the pattern memory is released, because ReadRow reads it
  // from the interrupt. Clearing the segment below keeps a second call from releasing it again.
  if (p.playing) UnhookTimer();
  p.playing = false;
  if (song.moduleLoaded && song.patternSegment) DosRelease(song.patternSegment);
  song.patternSegment = 0;
  song.moduleLoaded = false;
}

uint8_t LoadModule(std::string_view name) {
  UnloadModule();
  // A name DOS cannot take fails before the position is touched.
  if (name.size() < 255) ResetPosition();
  const uint8_t code = ReadModule(name);
  PlayerState& p = g_player;
  if (code != kModuleOpenFailed) p.musicMasterVolume = Song().masterVolume;
  // A new module starts with no sample remembered on any channel, so that its
  // first notes set their loop registers.
  if (code == kModuleOk)
    for (ChannelState& ch : p.channels) ch.sampleNumber = ch.previousSample = 0;
  return code;
}

void PlayerReset() {
  // A module that is loaded but stopped stays loaded.
  if (g_player.playing) UnloadModule();
  GusInit();
  GusSetMixControl(1);
}

void FadeMusicVolume(uint16_t target) {
  PlayerState& p = g_player;
  if (target > 64) target = 64;
  if (target == p.musicMasterVolume || !p.playing) return;
  // Moves one step per 10 ms, so 64 down to 0 takes about 640 ms. The wait depends on the handler
  // advancing msCounter, so interrupts must be on, and it gives up when playing turns false.
  while (p.musicMasterVolume != target) {
    uint32_t t = p.msCounter;
    while (p.msCounter < t + 10) {
      if (!p.playing) return;
      Spend(20);
    }
    p.musicMasterVolume =
        uint16_t(p.musicMasterVolume < target ? p.musicMasterVolume + 1 : p.musicMasterVolume - 1);
  }
}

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

constexpr uint16_t PeriodTable[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 504, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 338,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

namespace {

namespace control = gf1::control;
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

Cell ReadCell(const uint8_t* b) {
  Cell c;
  c.sample = uint16_t((b[0] & 0xF0) | (b[2] >> 4));
  c.period = uint16_t(((b[0] & 0x0F) << 8) | b[1]);
  c.effect = uint8_t(b[2] & 0x0F);
  c.param = b[3];
  return c;
}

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

// The note whose finetune-0 period is the smallest one not below the period.
constexpr std::array<uint8_t, 857> BuildNoteTable() {
  std::array<uint8_t, 857> notes{};
  for (int period = 0; period <= 856; ++period) {
    int n = 35;
    while (n > 0 && PeriodTable[0][n] < period) --n;
    notes[size_t(period)] = uint8_t(n);
  }
  return notes;
}
const std::array<uint8_t, 857> NoteTable = BuildNoteTable();

PlayerState& Player() { return g_player; }

uint32_t TempoIncrementFor(uint16_t hz) { return uint32_t((uint64_t(hz) << 32) / 1000); }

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
      if (cell.effect == 3 || cell.effect == 5) {
        // the note only sets the portamento target
      } else if (cell.effect == 0x0E && (cell.param >> 4) == 0x0D) {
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
    if (ch.effect >= 7 &&
        !(ch.effect == 0x0E && ((ch.effectParam >> 4) == 0x0C || (ch.effectParam >> 4) == 0x0D)))
      ch.frequency = FrequencyTable[ch.period];
    EffectRowStart(ch);
    ch.tickInRow = 0;
  }
  Spend(kRowCostPerChannel * channels);
  p.rowCounter = uint16_t(p.rowCounter + 1);
  p.rowPointer += rowBytes;
}

void PlayerTick() {
  PlayerState& p = g_player;
  p.subTick = 0;
  p.tickCountdown = uint16_t(p.tickCountdown - 1);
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
    ch.arpeggioStep = uint16_t((ch.arpeggioStep + 1) % 3);
    if (ch.effect == 0 && ch.effectParam == 0) continue;
    EffectLaterTick(ch);
  }
  Spend(kTickCostPerChannel * channels);
}

// ---------------------------------------------------------------- voices --

namespace {

uint16_t MixedVolume(uint16_t volume, uint16_t master) {
  return VolumeTable[(uint32_t(std::min<uint16_t>(volume, 63)) * std::min<uint16_t>(master, 64) + 32) / 64];
}

// Six reads of the mix control port give the chip time to settle.
void SettlingDelay() {
  const uint16_t port = uint16_t(GusBasePort + gf1::port::kMixControl);
  for (int i = 0; i < 6; ++i) In8(port);
}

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
    uint16_t level = MixedVolume(ch.previousVolume, p.musicMasterVolume);
    ch.previousVolume = 0;
    gusport::SelectVoice(uint8_t(c));
    gusport::Write8(reg::kRampControl, control::kHalt);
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
      uint16_t r = uint16_t(uint16_t(position) - uint16_t(previousStart));
      if (r >= ch.sampleEnd) r = ch.sampleEnd ? uint16_t(ch.sampleEnd - 1) : 0;
      if (ch.sampleOffset == 0) ch.sampleOffset = r;
      gusport::WriteAddress(reg::kCurrentHigh, ch.sampleStart + ch.sampleOffset);
      SettlingDelay();
      gusport::WriteAddress(reg::kEndHigh, ch.sampleStart + ch.sampleEnd);
      gusport::WriteAddress(reg::kStartHigh, ch.sampleStart + ch.loopStart);
      gusport::Write8(reg::kVoiceControl, uint8_t(ch.voiceMode));
      SettlingDelay();
    } else if (ch.trigger == 0 && ch.sampleOffset != 0) {
      gusport::WriteAddress(reg::kCurrentHigh, ch.sampleStart + ch.sampleOffset);
      SettlingDelay();
    }
    uint16_t oldLevel = MixedVolume(ch.previousVolume, p.musicMasterVolume);
    uint16_t newLevel = MixedVolume(ch.volume, p.musicMasterVolume);
    gusport::Write8(reg::kRampControl, control::kHalt);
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
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.channels[c];
    if (ch.trigger == 2) {
      gusport::SelectVoice(uint8_t(c));
      gusport::Write8(reg::kVoiceControl, uint8_t(ch.voiceMode));
      SettlingDelay();
    }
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
  if (!p.playing) return;
  UnhookTimer();
  p.playing = false;
}

void UnloadModule() {
  PlayerState& p = g_player;
  SongState& song = Song();
  if (p.playing) UnhookTimer();
  p.playing = false;
  if (song.moduleLoaded && song.patternSegment) DosRelease(song.patternSegment);
  song.patternSegment = 0;
  song.moduleLoaded = false;
}

void PlayerReset() {
  if (g_player.playing) UnloadModule();
  GusInit();
  GusSetMixControl(1);
}

void FadeMusicVolume(uint16_t target) {
  PlayerState& p = g_player;
  if (target > 64) target = 64;
  if (target == p.musicMasterVolume || !p.playing) return;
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

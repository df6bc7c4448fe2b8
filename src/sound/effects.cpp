/*
 * Turns the effect command held in a channel into changes of its pitch, volume and trigger state,
 * and of the player's speed and position. The row-start pass settles parameters, filling in
 * remembered speeds and depths, and the later-tick pass reads them back, so it must run first for
 * a cell. Nothing here writes to the card: results stay in ChannelState and PlayerState.
 */
#include "sound/effects.h"

#include <algorithm>

#include "sound/gus.h"
#include "sound/module.h"

const uint8_t VibratoTable[32] = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                  225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                  212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

namespace {

// Periods fall as notes rise, so the last of the 36 table notes gives the lowest period and note 0
// the highest.
int LowestPeriod(const ChannelState& ch) { return PeriodTable[ch.finetuneRow & 15][35]; }
int HighestPeriod(const ChannelState& ch) { return PeriodTable[ch.finetuneRow & 15][0]; }

// Periods are worked on as signed values so that a slide from period 0 stops
// at the limit instead of wrapping.
uint16_t Limit(int period, const ChannelState& ch) {
  return uint16_t(std::clamp(period, LowestPeriod(ch), HighestPeriod(ch)));
}
// A slide holds only the limit it moves towards: down from a cut note (period
// 0) the period stays below the table, where it has no pitch.
uint16_t SlideUp(const ChannelState& ch, int amount) {
  return uint16_t(std::max(int(ch.period) - amount, LowestPeriod(ch)));
}
uint16_t SlideDown(const ChannelState& ch, int amount) {
  return uint16_t(std::min(int(ch.period) + amount, HighestPeriod(ch)));
}

// The clamp to 908 keeps the index inside FrequencyTable; periods under 108 give frequency 0.
void SetPitch(ChannelState& ch, uint16_t period) {
  ch.frequency = FrequencyTable[std::min<uint16_t>(period, 908)];
}

uint16_t LimitVolume(int v) { return uint16_t(std::clamp(v, 0, 63)); }

// Both nibbles count here: parameter 35h at volume 10 gives 10 + 3 - 5 = 8. Command Ah differs, as
// its up nibble wins.
void VolumeSlide(ChannelState& ch, uint8_t param) {
  ch.volume = LimitVolume(int(ch.volume) + (param >> 4) - (param & 15));
}

// Stops exactly on the target instead of overshooting: from 428 to 404 at speed 10 the ticks give
// 418, 408, 404. A channel already on target keeps its period.
void TonePortamento(ChannelState& ch, uint16_t speed) {
  if (ch.period < ch.targetPeriod)
    ch.period = uint16_t(std::min<int>(ch.period + speed, ch.targetPeriod));
  else if (ch.period > ch.targetPeriod)
    ch.period = uint16_t(std::max<int>(int(ch.period) - speed, ch.targetPeriod));
  SetPitch(ch, ch.period);
}

void Vibrato(ChannelState& ch, uint8_t param) {
  uint8_t s = param >> 4, d = param & 15;
  // The position wraps at 256, one full wave, and bit 7 picks the half. With speed 4 it moves 16 a
  // tick, so a wave takes 16 ticks; depth 8 peaks at 255 * 8 / 128 = 15 period units. Only the
  // frequency is changed, so the wave stays centred on ch.period.
  ch.vibratoPosition = uint8_t(ch.vibratoPosition + 4 * s);
  int delta = VibratoTable[(ch.vibratoPosition / 4) % 32] * d / 128;
  int p = (ch.vibratoPosition & 0x80) ? ch.period + delta : ch.period - delta;
  SetPitch(ch, Limit(p, ch));
}

// Values below 20h set the ticks per row, and the countdown is reloaded at once so the current row
// uses them too. Higher values set the tick rate: 125 gives 2 * 125 / 5 = 50. Zero is ignored.
void SetTempo(uint8_t xx) {
  PlayerState& p = Player();
  if (xx == 0) return;
  if (xx < 0x20) {
    p.speed = xx;
    p.tickCountdown = xx;
  } else {
    p.tempoIncrement = TempoIncrementFor(uint16_t(2 * xx / 5));
  }
}

}  // namespace

void EffectRowStart(ChannelState& ch) {
  PlayerState& p = Player();
  const uint8_t xx = ch.effectParam, x = xx >> 4, y = xx & 15;
  const unsigned r = ch.finetuneRow & 15;
  switch (ch.effect) {
    case 0x0: {
      // The base note of a period beyond the table (a low note of a negative
      // finetune) is the lowest note.
      unsigned n = NoteTable[std::min<uint16_t>(ch.period, 856)];
      // The three pitches are worked out once per row; later ticks only pick one. Notes above the
      // table stay at 35, so n = 30 with x = 7 plays note 35.
      ch.arpeggioPeriods[0] = PeriodTable[r][n];
      ch.arpeggioPeriods[1] = PeriodTable[r][std::min(n + x, 35u)];
      ch.arpeggioPeriods[2] = PeriodTable[r][std::min(n + y, 35u)];
      break;
    }
    case 0x3: {
      // A zero parameter reuses the last speed. It is written back to effectParam because the
      // later ticks take their speed from there.
      uint16_t speed = xx ? xx : ch.portaSpeed;
      ch.portaSpeed = speed;
      ch.effectParam = uint8_t(speed);
      break;
    }
    case 0x4: {
      // Each nibble is remembered on its own, so 40h after 23h runs at speed 4 with depth 3.
      if (y) ch.vibratoDepth = y;
      if (x) ch.vibratoSpeed = uint8_t(x << 4);
      ch.effectParam = uint8_t(ch.vibratoSpeed | ch.vibratoDepth);
      break;
    }
    case 0x9: {
      if (xx == 0) break;
      uint32_t offset = uint32_t(xx) * 256;
      // An offset at or past the end falls back to the last byte, and to 0 for an empty sample.
      if (offset >= ch.sampleEnd) offset = ch.sampleEnd ? ch.sampleEnd - 1u : 0u;
      ch.sampleOffset = uint16_t(offset);
      break;
    }
    case 0xB:
      p.rowCounter = 63;
      p.orderCounter = uint16_t((p.orderCounter & 0xFF00) | xx);
      break;
    case 0xC:
      ch.volume = std::min<uint16_t>(xx, 63);
      break;
    case 0xD: {
      p.rowCounter = 63;
      // The parameter is decimal by nibble: 32h means row 32.
      uint8_t q = std::min<uint8_t>(xx, 0x63);
      // Rows 64 and 65 (parameters 5Eh, 5Fh) lie outside a pattern: the
      // next pattern starts at its last row, as with D64..D99.
      p.breakRow = std::min<uint16_t>(uint16_t(10 * (q >> 4) + (q & 15)), 63);
      break;
    }
    case 0xE:
      switch (x) {
        case 0x1:
          ch.period = SlideUp(ch, y);
          SetPitch(ch, ch.period);
          break;
        case 0x2:
          ch.period = SlideDown(ch, y);
          SetPitch(ch, ch.period);
          break;
        case 0xA:
          ch.volume = LimitVolume(ch.volume + y);
          break;
        case 0xB:
          ch.volume = LimitVolume(int(ch.volume) - y);
          break;
        default:
          break;
      }
      break;
    case 0xF:
      SetTempo(xx);
      break;
    default:
      break;
  }
}

void EffectLaterTick(ChannelState& ch) {
  const uint8_t xx = ch.effectParam, x = xx >> 4, y = xx & 15;
  switch (ch.effect) {
    case 0x0:
      SetPitch(ch, ch.arpeggioPeriods[ch.arpeggioStep % 3]);
      break;
    case 0x1:
      ch.period = SlideUp(ch, xx);
      SetPitch(ch, ch.period);
      break;
    case 0x2:
      ch.period = SlideDown(ch, xx);
      SetPitch(ch, ch.period);
      break;
    case 0x3:
      TonePortamento(ch, xx);
      break;
    case 0x4:
      Vibrato(ch, xx);
      break;
    case 0x5:
      VolumeSlide(ch, xx);
      TonePortamento(ch, ch.portaSpeed);
      break;
    case 0x6:
      VolumeSlide(ch, xx);
      Vibrato(ch, uint8_t(ch.vibratoSpeed | ch.vibratoDepth));
      break;
    case 0xA:
      ch.volume = x ? LimitVolume(ch.volume + x) : LimitVolume(int(ch.volume) - y);
      break;
    case 0xE:
      // Acts only on the tick named by y. Retrigger (9) zeroes the count so that y can match again
      // later in the row.
      if (ch.tickInRow != y) break;
      switch (x) {
        case 0x9:
          ch.tickInRow = 0;
          ch.trigger = 2;
          break;
        case 0xC:
          // Period 0 marks a cut note; volume is left alone.
          ch.period = 0;
          ch.frequency = 0;
          break;
        case 0xD:
          ch.trigger = 2;
          ch.vibratoPosition = 0;
          // The delayed note's period waits in targetPeriod until this tick.
          ch.period = ch.targetPeriod;
          SetPitch(ch, ch.period);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

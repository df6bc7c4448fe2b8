// The effect commands, on their own channel and through the row reading.
#include "sound/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/gus.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound_fixture.h"

namespace {

using soundtest::ModBuilder;

class EffectsTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    PlayerReset();  // builds the frequency table
  }
  // Row start of `effect param` on a channel at `period`, then `ticks` later
  // ticks; returns the Frequency Control value of each later tick.
  std::vector<uint16_t> Run(ChannelState& ch, uint8_t effect, uint8_t param, int ticks) {
    ch.effect = effect;
    ch.effectParam = param;
    ch.arpeggioStep = 0;
    ch.tickInRow = 0;
    EffectRowStart(Player(), ch);
    std::vector<uint16_t> heard;
    for (int i = 0; i < ticks; ++i) {
      ++ch.tickInRow;
      ch.arpeggioStep = uint16_t((ch.arpeggioStep + 1) % 3);
      if (ch.effect || ch.effectParam) EffectLaterTick(ch);
      heard.push_back(ch.frequency);
    }
    return heard;
  }
  // The Frequency Control values of a list of periods.
  static std::vector<uint16_t> F(std::vector<uint16_t> periods) {
    for (uint16_t& p : periods) p = FrequencyTable[p];
    return periods;
  }
  static ChannelState At(uint16_t period, uint16_t finetuneRow = 0) {
    ChannelState ch;
    ch.period = period;
    ch.finetuneRow = finetuneRow;
    ch.frequency = FrequencyTable[period];
    return ch;
  }
  void Load(const ModBuilder& mod) {
    Put("t.mod", mod);
    ASSERT_EQ(LoadModule("t.mod"), kModuleOk);
  }
};

TEST_F(EffectsTest, VibratoTableIsASineHalfWave) {
  for (int i = 0; i < 32; ++i) {
    double v = 255.0 * std::sin(3.14159265358979 * i / 32);
    EXPECT_EQ(VibratoTable[i], int(v + 0.5)) << i;
  }
}

TEST_F(EffectsTest, ArpeggioSteps) {
  ChannelState ch = At(428);
  EXPECT_EQ(Run(ch, 0x0, 0x37, 5), F({360, 285, 428, 360, 285}));
  ch = At(PeriodTable[0][33]);
  std::vector<uint16_t> heard = Run(ch, 0x0, 0xF0, 3);
  EXPECT_EQ(heard, F({PeriodTable[0][35], PeriodTable[0][33], PeriodTable[0][33]}));
  // A low note of a negative finetune lies beyond the note table: its base
  // is the lowest note.
  ch = At(907, 8);
  EXPECT_EQ(Run(ch, 0x0, 0x0C, 2), F({907, 453}));
}

TEST_F(EffectsTest, PortamentosStopAtTheRowsLimits) {
  struct Case {
    uint8_t effect, param;
    uint16_t from, finetune;
    std::vector<uint16_t> heard;
  } cases[] = {
      {0x1, 0xFF, 200, 0, {113, 113}},
      {0x2, 0xFF, 800, 0, {856, 856}},
      {0x2, 0x40, 800, 8, {864, 907, 907}},
      {0x1, 0x05, 0, 0, {113}},  // from a cut note: the highest pitch, not a wrap
      // Down from a cut note only the upper limit holds: periods below the
      // table have no pitch, so the voice stays silent.
      {0x2, 0x05, 0, 0, {5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << int(c.param));
    ChannelState ch = At(c.from, c.finetune);
    EXPECT_EQ(Run(ch, c.effect, c.param, int(c.heard.size())), F(c.heard));
    EXPECT_EQ(ch.period, c.heard.back());
  }
}

TEST_F(EffectsTest, TonePortamentoRemembersItsSpeed) {
  ChannelState ch = At(400);
  ch.targetPeriod = 428;
  EXPECT_EQ(Run(ch, 0x3, 0x08, 5), F({408, 416, 424, 428, 428}));
  ch.period = 440;
  EXPECT_EQ(Run(ch, 0x3, 0x00, 2), F({432, 428}));
  EXPECT_EQ(ch.portaSpeed, 8);
  ch.period = 400;
  ch.volume = 20;
  EXPECT_EQ(Run(ch, 0x5, 0x21, 2), F({408, 416}));
  EXPECT_EQ(ch.volume, 22);
  EXPECT_EQ(ch.portaSpeed, 8) << "5 does not change the remembered speed";
}

TEST_F(EffectsTest, VibratoAndItsRememberedValues) {
  ChannelState ch = At(428);
  std::vector<uint16_t> heard = Run(ch, 0x4, 0x48, 1);
  EXPECT_EQ(ch.vibratoPosition, 16);
  EXPECT_EQ(heard[0], FrequencyTable[428 - 6]);
  EXPECT_EQ(ch.period, 428) << "the period itself stays";
  Run(ch, 0x4, 0x00, 0);
  EXPECT_EQ(ch.effectParam, 0x48);
  EXPECT_EQ(ch.vibratoSpeed, 0x40);
  EXPECT_EQ(ch.vibratoDepth, 8);
  Run(ch, 0x4, 0x03, 0);
  EXPECT_EQ(ch.effectParam, 0x43);
  // Past half a cycle the delta is added.
  ch.vibratoPosition = 0x80;
  heard = Run(ch, 0x4, 0x00, 1);
  EXPECT_EQ(ch.vibratoPosition, 0x90);
  EXPECT_EQ(heard[0], FrequencyTable[428 + 98 * 3 / 128]);
  ch.volume = 30;
  ch.vibratoPosition = 0;
  heard = Run(ch, 0x6, 0x02, 1);
  EXPECT_EQ(ch.volume, 28);
  EXPECT_EQ(heard[0], FrequencyTable[428 - 98 * 3 / 128]);
  EXPECT_EQ(ch.effectParam, 0x02) << "6 keeps its own parameter";
}

TEST_F(EffectsTest, VolumeCommands) {
  struct Case {
    uint8_t effect, param;
    uint16_t from;
    int ticks;
    uint16_t to;
  } cases[] = {
      {0xA, 0x11, 30, 3, 33}, {0xA, 0x0F, 10, 3, 0},  {0xA, 0xF0, 60, 1, 63}, {0x5, 0x11, 30, 3, 30},
      {0x6, 0x11, 30, 3, 30}, {0xC, 0x40, 10, 0, 63}, {0xC, 0x20, 10, 2, 32}, {0xE, 0xA5, 60, 2, 63},
      {0xE, 0xB5, 3, 2, 0},   {0xE, 0xA5, 10, 2, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << int(c.param));
    ChannelState ch = At(428);
    ch.volume = c.from;
    Run(ch, c.effect, c.param, c.ticks);
    EXPECT_EQ(ch.volume, c.to);
  }
}

TEST_F(EffectsTest, FinePortamentoAndSampleOffsetAtRowStart) {
  ChannelState ch = At(200);
  Run(ch, 0xE, 0x1F, 3);
  EXPECT_EQ(ch.period, 185);
  ch = At(115);
  Run(ch, 0xE, 0x1F, 0);
  EXPECT_EQ(ch.period, 113);
  ch = At(850);
  Run(ch, 0xE, 0x2F, 0);
  EXPECT_EQ(ch.period, 856);
  EXPECT_EQ(ch.frequency, FrequencyTable[856]);

  ch = At(428);
  ch.sampleEnd = 2000;
  Run(ch, 0x9, 0x10, 0);
  EXPECT_EQ(ch.sampleOffset, 1999);
  ch.sampleOffset = 0;
  Run(ch, 0x9, 0x05, 0);
  EXPECT_EQ(ch.sampleOffset, 0x500);
  ch.sampleOffset = 0;
  Run(ch, 0x9, 0x00, 0);
  EXPECT_EQ(ch.sampleOffset, 0);
  ch.sampleEnd = 0;
  Run(ch, 0x9, 0x10, 0);
  EXPECT_EQ(ch.sampleOffset, 0) << "an empty sample has no offset";
}

TEST_F(EffectsTest, SpeedTempoBreakAndJump) {
  struct Case {
    uint8_t effect, param;
    uint16_t speed;
    uint32_t increment;
    uint16_t breakRow;
  } cases[] = {
      {0xF, 0x7D, 6, TempoIncrementFor(50), 0},  {0xF, 0x20, 6, TempoIncrementFor(12), 0},
      {0xF, 0xFF, 6, TempoIncrementFor(102), 0}, {0xF, 0x06, 6, TempoIncrementFor(50), 0},
      {0xF, 0x1F, 31, TempoIncrementFor(50), 0}, {0xF, 0x00, 6, TempoIncrementFor(50), 0},
      {0xD, 0x10, 6, TempoIncrementFor(50), 10}, {0xD, 0x99, 6, TempoIncrementFor(50), 63},
      {0xD, 0x64, 6, TempoIncrementFor(50), 63}, {0xD, 0x5E, 6, TempoIncrementFor(50), 63},
      {0xD, 0x5F, 6, TempoIncrementFor(50), 63}, {0xD, 0x4F, 6, TempoIncrementFor(50), 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << int(c.param));
    PlayerState& p = Player();
    p.speed = 6;
    p.tickCountdown = 6;
    p.tempoIncrement = TempoIncrementFor(50);
    p.breakRow = 0;
    p.rowCounter = 10;
    ChannelState ch = At(428);
    Run(ch, c.effect, c.param, 0);
    EXPECT_EQ(p.speed, c.speed);
    EXPECT_EQ(p.tickCountdown, c.speed);
    EXPECT_EQ(p.tempoIncrement, c.increment);
    EXPECT_EQ(p.breakRow, c.breakRow);
    EXPECT_EQ(p.rowCounter, c.effect == 0xD ? 63 : 10);
  }
  Player().orderCounter = 5;
  ChannelState ch = At(428);
  Run(ch, 0xB, 0x02, 0);
  EXPECT_EQ(Player().orderCounter, 2);
  EXPECT_EQ(Player().rowCounter, 63);
}

// Note cut, note delay and retrigger, through the row reading at speed 6.
TEST_F(EffectsTest, CutDelayAndRetriggerFireOnTheirTick) {
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 40);
  mod.Cell(0, 0, 0, 1, 428, 0xE, 0xC3);
  mod.Cell(0, 0, 1, 1, 428, 0xE, 0xD2);
  mod.Cell(0, 0, 2, 1, 428, 0xE, 0x93);
  mod.Cell(0, 0, 3, 1, 428, 0xE, 0xD0);
  Load(mod);
  std::vector<int> triggers[4];
  std::vector<uint16_t> periods[4];
  for (int tick = 0; tick < 6; ++tick) {
    PlayerTick();
    for (int c = 0; c < 4; ++c) {
      triggers[c].push_back(Player().channels[c].trigger);
      periods[c].push_back(Player().channels[c].period);
      Player().channels[c].trigger = 0;  // what the voice pass does
    }
  }
  EXPECT_EQ(periods[0], (std::vector<uint16_t>{428, 428, 428, 0, 0, 0}));
  EXPECT_EQ(Player().channels[0].volume, 40) << "the cut leaves the volume";
  EXPECT_EQ(triggers[1], (std::vector<int>{0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(periods[1], (std::vector<uint16_t>{0, 0, 428, 428, 428, 428}));
  EXPECT_EQ(triggers[2], (std::vector<int>{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(triggers[3], (std::vector<int>{0, 0, 0, 0, 0, 0})) << "ED0 never starts its note";
}

// After a cut, slides down on rows without a note keep the voice silent (the
// period grows from 0 and has no pitch); slides up take it to the top pitch.
TEST_F(EffectsTest, SlidesAfterACutStartFromPeriodZero) {
  struct Case {
    uint8_t effect, param;
    uint16_t period;  // at the end of the row after the cut
    bool silent;
  } cases[] = {{0x2, 0x03, 15, true}, {0xE, 0x23, 3, true}, {0x1, 0x03, 113, false}, {0xE, 0x13, 113, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << int(c.param));
    ModBuilder mod;
    mod.Orders({0});
    mod.SimpleSample(1, 1000, 40);
    mod.Cell(0, 0, 0, 1, 428, 0xE, 0xC1);
    mod.Cell(0, 1, 0, 0, 0, c.effect, c.param);
    Load(mod);
    for (int tick = 0; tick < 12; ++tick) PlayerTick();
    const ChannelState& ch = Player().channels[0];
    EXPECT_EQ(ch.period, c.period);
    EXPECT_EQ(ch.frequency == 0, c.silent) << ch.frequency;
  }
}

// E9 and EC with 0 never fire: the note plays on uncut and is not restarted.
// Bxx sets only the low byte of the order counter.
TEST_F(EffectsTest, ZeroRetriggerAndCutNeverFireAndJumpSetsTheLowByte) {
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 40);
  mod.Cell(0, 0, 0, 1, 428, 0xE, 0x90);
  mod.Cell(0, 0, 1, 1, 428, 0xE, 0xC0);
  Load(mod);
  std::vector<int> triggers[2];
  std::vector<uint16_t> periods[2];
  for (int tick = 0; tick < 6; ++tick) {
    PlayerTick();
    for (int c = 0; c < 2; ++c) {
      triggers[c].push_back(Player().channels[c].trigger);
      periods[c].push_back(Player().channels[c].period);
      Player().channels[c].trigger = 0;
    }
  }
  EXPECT_EQ(triggers[0], (std::vector<int>{2, 0, 0, 0, 0, 0})) << "E90";
  EXPECT_EQ(periods[1], (std::vector<uint16_t>(6, 428))) << "EC0";
  Player().orderCounter = 0x0105;
  ChannelState ch = At(428);
  Run(ch, 0xB, 0x02, 0);
  EXPECT_EQ(Player().orderCounter, 0x0102);
}

TEST_F(EffectsTest, TonePortamentoNoteOnlySetsTheTarget) {
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 40);
  mod.Cell(0, 0, 0, 1, 404);
  mod.Cell(0, 1, 0, 0, 428, 0x3, 0x08);
  mod.Cell(0, 3, 0, 0, 0, 0x8, 0x00);
  Load(mod);
  PlayerTick();
  VoicePass();
  for (int i = 0; i < 5; ++i) PlayerTick();
  PlayerTick();
  const ChannelState& ch = Player().channels[0];
  EXPECT_EQ(ch.targetPeriod, 428);
  EXPECT_EQ(ch.period, 404);
  EXPECT_EQ(ch.trigger, 0);
  for (int i = 0; i < 5; ++i) PlayerTick();
  EXPECT_EQ(ch.period, 428);
  // A vibrato offset stays into a row with command 0..6 and ends with 7 and above.
  Player().channels[0].frequency = FrequencyTable[500];
  for (int i = 0; i < 6; ++i) PlayerTick();
  EXPECT_EQ(ch.frequency, FrequencyTable[500]);
  PlayerTick();
  EXPECT_EQ(ch.frequency, FrequencyTable[428]);
}

}  // namespace

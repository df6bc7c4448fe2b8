// The card interface: ULTRASND, detection and sizing, DRAM access, reset and
// the voice operations, checked against what the card model holds and plays.
#include "sound/gus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/gus_card.h"
#include "support/test_machine.h"

namespace {

struct Capture : pc::AudioSink {
  // Left and right samples alternate, so frame i is at 2 * i and 2 * i + 1.
  std::vector<int16_t> samples;
  double rate = 0;
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
    samples.insert(samples.end(), stereo, stereo + 2 * frames);
    rate = rateHz;
  }
  size_t frames() const { return samples.size() / 2; }
};

// Lets the given time pass from now on, then syncs the devices. Voice positions and captured
// samples are read only after this.
void Advance(pc::Machine& m, double seconds) {
  m.IdleUntil(m.ticks() + pc::SecondsToTicks(seconds));
  m.SyncDevices();
}

// The gain a 12-bit level stands for: (256 + mantissa) / 2^(24 - exponent).
double LawGain(uint16_t volumeRegister) {
  // The level is in the register's upper 12 bits, four of exponent above eight of mantissa. For
  // 0x4E20 the exponent is 4 and the mantissa 226, so the gain is 482 / 2^20, about 0.00046.
  int v = volumeRegister >> 4;
  return (256.0 + (v & 0xFF)) / std::ldexp(1.0, 24 - (v >> 8));
}

class GusTest : public kivtest::MachineTest {
 protected:
  pc::GusCard& card() { return *m().gus(); }
};

TEST_F(GusTest, UltrasndGivesTheBasePort) {
  struct Case {
    const char* value;
    uint16_t base;
  } cases[] = {{"220,1,1,7,7", 0x220},
               {"240,3,3,11,5", 0x240},
               {"260,1,1,5,5", 0x260},
               {"240", 0x220},
               {"", 0x220},
               {"2x0,", 0x200 + 16 * ('x' - '0')}};
  // The second character gives the port in steps of 16: '4' gives 0x240, and 'x', 72 above '0',
  // gives 0x680. A value with nothing after its three characters, or an empty one, leaves 0x220.
  for (const Case& c : cases) {
    m().dos.SetEnv("ULTRASND", c.value);
    // Reset for each case, or the port of the case before could pass for a result of this one.
    GusBasePort = 0x220;
    ParseUltrasnd();
    EXPECT_EQ(GusBasePort, c.base) << c.value;
  }
}

class GusNoUltrasnd : public GusTest {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    // Without a card the machine's environment has no ULTRASND either, which the test checks
    // first.
    c.gus.present = false;
    return c;
  }
};

TEST_F(GusNoUltrasnd, UnsetVariableLeaves220AndNoCardIsNotDetected) {
  EXPECT_EQ(DosGetEnv("ULTRASND"), "");
  ParseUltrasnd();
  EXPECT_EQ(GusBasePort, 0x220);
  EXPECT_FALSE(GusDetect());
}

class GusAt240 : public GusTest {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.gus.basePort = 0x240;
    return c;
  }
};

TEST_F(GusAt240, DetectionProbes220ButThePlayerUsesTheConfiguredBase) {
  ParseUltrasnd();
  EXPECT_EQ(GusBasePort, 0x240);
  // Detection fails although the card is there and the port variable is right. A false result
  // therefore does not mean that GusPoke and GusPeek cannot reach the card, since they go by
  // GusBasePort.
  EXPECT_FALSE(GusDetect());
  GusPoke(0x12345, 0x77);
  EXPECT_EQ(card().dram(0x12345), 0x77);
  EXPECT_EQ(GusPeek(0x12345), 0x77);
}

class GusSizeTest : public GusTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.gus.memoryKB = GetParam();
    return c;
  }
};

TEST_P(GusSizeTest, DetectThenMemorySizeFindsTheFittedMemory) {
  EXPECT_TRUE(GusDetect());
  // The size comes back in KB, the unit of the test parameter.
  EXPECT_EQ(GusMemorySize(), int32_t(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cards, GusSizeTest, ::testing::Values(256u, 512u, 768u, 1024u));

TEST_F(GusTest, UploadCrossesA64KBoundaryOntoConsecutiveAddresses) {
  const uint8_t data[3] = {0x01, 0x02, 0x83};
  // The last argument is applied to each byte and flips its top bit: 0x01 is stored as 0x81 and
  // 0x83 as 0x03. The first byte goes to the last address of a 64 KB bank, so the other two need a
  // new high address part.
  GusUpload(0x1FFFF, data, 3, 0x80);
  EXPECT_EQ(card().dram(0x1FFFF), 0x81);
  EXPECT_EQ(card().dram(0x20000), 0x82);
  EXPECT_EQ(card().dram(0x20001), 0x03);
  EXPECT_EQ(card().dram(0x10000), 0x00);  // not wrapped into the lower 64 KB
  EXPECT_EQ(card().dram(0x2FFFF), 0x00);
  EXPECT_EQ(GusPeek(0x20000), 0x82);
}

TEST_F(GusTest, InitLeavesTwentyStoppedVoicesAtTheRestingVolume) {
  // All 32 voices are set looping first, so that init has running voices to stop, including those
  // above the twenty it keeps active.
  for (int v = 0; v < 32; ++v) GusStartVoice(uint8_t(v), 0, 0, 100, 8);
  GusPoke(0x500, 0x5A);
  GusInit();
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(card().activeVoices(), 20);
  // The card's output rate falls with the number of active voices: 617400 / 20 = 30870 Hz.
  EXPECT_DOUBLE_EQ(card().outputRate(), 30870.0);
  EXPECT_EQ(card().resetRegister(), 3);
  EXPECT_EQ(card().mixControl(), 0);
  for (int v = 0; v < 32; ++v) {
    const pc::GusVoice& voice = card().voice(v);
    EXPECT_EQ(voice.control & 3, 3) << v;
    EXPECT_EQ(voice.rampControl & 3, 3) << v;
    // Stopping covers all 32 voices, but the ramp rate and resting volume are checked only for the
    // active ones.
    if (v < 20) {
      EXPECT_EQ(voice.rampRate, 0x3F) << v;
      EXPECT_EQ(voice.volume << 4, 0x4E20) << v;
    }
  }
  EXPECT_EQ(card().dram(0x500), 0x5A);  // DRAM is kept
  // Init leaves the mix register at 0 and this separate call writes the program's setting. The
  // tests that listen to the output make it after GusInit too.
  GusSetMixControl(MixControl);
  EXPECT_EQ(card().mixControl(), 1);
}

TEST_F(GusTest, FrequencyTableFollowsThePeriodFormula) {
  GusInit();
  struct Case {
    int period, fc;
  } cases[] = {{0, 0}, {107, 0}, {108, 1094}, {113, 1045}, {428, 276}, {856, 138}, {907, 130}};
  // Pitch is inverse to the period: 428 gives 276 and twice the period gives half, 138. Period 107
  // still has 0, which means no pitch, and 108 is the first case with a value.
  for (const Case& c : cases) EXPECT_EQ(FrequencyTable[c.period], c.fc) << c.period;
  EXPECT_GT(FrequencyTable[908], 0);
}

TEST_F(GusTest, StoppingALoopingVoiceKeepsItsLoopBit) {
  GusInit();
  GusStartVoice(3, 0x100, 0x100, 0x200, 8);
  GusSetFrequency(3, 16000);
  Advance(m(), 0.01);
  EXPECT_TRUE(card().voice(3).running());
  Out8(GusBasePort + 0x102, 3);  // the wave IRQ enable is cleared by the stop
  Out8(GusBasePort + 0x103, 0x00);
  // The three writes select voice 3, then its control register, then store 0x28: loop bit 0x08
  // plus wave IRQ enable 0x20. Both stop bits stay 0, so the voice runs on until GusStopVoice.
  Out8(GusBasePort + 0x105, 0x28);
  GusStopVoice(3);
  const pc::GusVoice& v = card().voice(3);
  EXPECT_FALSE(v.running());
  EXPECT_EQ(v.control & 0x08, 0x08);
  EXPECT_EQ(v.control & 0x20, 0);
  uint32_t at = v.current;
  Advance(m(), 0.01);
  EXPECT_EQ(card().voice(3).current, at);
}

TEST_F(GusTest, VoiceOperationsProgramTheVoiceRegisters) {
  GusInit();
  GusSetFrequency(9, 16000);
  GusSetPan(9, 12);
  GusSetVolume(9, VolumeTable[40]);
  // The start position may lie before the loop start, and the two are kept apart. The card model
  // holds positions with nine fraction bits, hence the shifts below.
  GusStartVoice(9, 0x12340, 0x12345, 0x23456, 0);
  const pc::GusVoice& v = card().voice(9);
  EXPECT_EQ(v.frequency, 533);
  EXPECT_EQ(v.pan, 12);
  EXPECT_EQ(v.volume << 4, VolumeTable[40]);
  EXPECT_EQ(v.current, 0x12340u << 9);
  EXPECT_EQ(v.start, 0x12345u << 9);
  EXPECT_EQ(v.end, 0x23456u << 9);
  EXPECT_EQ(v.control, 0);
  // Nothing leaks to the neighbours.
  EXPECT_EQ(card().voice(8).frequency, 0);
  EXPECT_EQ(card().voice(10).pan, 7);
}

TEST_F(GusTest, SequencesHoldTheTimerOffAndGiveTheFlagBack) {
  GusSetVolume(0, 0x1000);
  EXPECT_TRUE(InterruptsEnabled());
  // With interrupts already off, the operations must restore the flag they found and not simply
  // switch interrupts on. Otherwise a caller's own protected section would end too early.
  Cli();
  GusSetVolume(0, 0x2000);
  GusStopVoice(0);
  EXPECT_FALSE(InterruptsEnabled());
  Sti();
}

// A timer handler that programs voice 0 between the main program's accesses.
int g_meddled = 0;
void MeddlingHandler() {
  ++g_meddled;
  GusSetVolume(0, VolumeTable[0]);
  GusSetPan(0, 0);
  // Signals the end of the interrupt to the controller. Without it no further timer interrupt
  // would arrive and the test would meddle only once.
  Out8(0x20, 0x20);
}

TEST_F(GusTest, TimerHandlerCannotSplitAMainProgramSequence) {
  GusInit();
  DosSetVector(8, HandlerAddress(&MeddlingHandler));
  Cli();
  Out8(0x43, 0x36);
  // The divisor is 16, about 74500 interrupts a second. It is sent low byte first, and interrupts
  // stay off until both bytes are written.
  Out8(0x40, 0x10);  // a very fast timer: an interrupt every few port accesses
  Out8(0x40, 0x00);
  Sti();
  g_meddled = 0;
  uint64_t until = m().ticks() + pc::SecondsToTicks(0.2);
  for (int i = 0; m().ticks() < until; ++i) {
    // Cycles through voices 8 to 19 and never uses the handler's voice 0. If the handler broke
    // into a sequence, the value would land on the wrong voice or register and the checks would
    // fail.
    uint8_t voice = uint8_t(8 + i % 12);
    GusSetPan(voice, 13);
    GusSetFrequency(voice, 16000);
    ASSERT_EQ(card().voice(voice).pan, 13);
    ASSERT_EQ(card().voice(voice).frequency, 533);
  }
  m().RestoreStartupState();
  // Proves that the handler really ran during the loop; without interrupts the checks above would
  // pass for nothing.
  EXPECT_GT(g_meddled, 1000);
}

// Levels read at the DAC, before the line out's coupling takes the DC away.
class GusDacTest : public GusTest {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.gus.acCoupled = false;
    return c;
  }
};

TEST_F(GusDacTest, VolumeTableLevelsGiveTheGainsTheyStandFor) {
  Capture capture;
  m().SetAudioSink(&capture);
  GusInit();
  GusSetMixControl(MixControl);
  // A constant sample looped over itself gives a steady output, so the last frame shows the
  // voice's gain directly.
  std::vector<uint8_t> dc(32, 100);
  GusUpload(0x1000, dc.data(), uint16_t(dc.size()), 0);
  GusSetPan(0, 0);
  GusSetFrequency(0, 16000);
  GusStartVoice(0, 0x1000, 0x1000, 0x1010, 8);
  double previous = 0;
  for (int level : {0, 1, 8, 16, 32, 48, 63}) {
    GusSetVolume(0, VolumeTable[level]);
    capture.samples.clear();
    Advance(m(), 0.005);
    double out = capture.samples[2 * (capture.frames() - 1)];
    double gain = LawGain(VolumeTable[level]);
    EXPECT_NEAR(out, 100 * pc::GusCard::kMixLevel * gain, 1.0) << level;
    // The margin of 1 allows for rounding, as the lowest levels may come out as the same whole
    // number.
    EXPECT_GT(out + 1, previous) << level;  // louder with every level
    previous = out;
    EXPECT_EQ(capture.samples[2 * (capture.frames() - 1) + 1], 0) << level;  // pan 0: hard left
  }
  // The loudest level the program sets is about 12 dB below full scale;
  // level 0 is not silence but near -67 dB.
  EXPECT_NEAR(20 * std::log10(LawGain(VolumeTable[63])), -12.2, 0.1);
  EXPECT_NEAR(20 * std::log10(LawGain(VolumeTable[0])), -66.7, 0.2);
}

TEST_F(GusTest, SoundEffectVoicePlaysAtItsRate) {
  Capture capture;
  m().SetAudioSink(&capture);
  GusInit();
  GusSetMixControl(MixControl);
  // One cycle of a square wave, 40 points, played at 16000 points per second.
  std::vector<uint8_t> square(40);
  // After the top bit is flipped these are +96 and -96, even about zero, so the wave crosses zero
  // upwards once in each cycle.
  for (int i = 0; i < 40; ++i) square[i] = i < 20 ? 0xE0 : 0x20;  // unsigned, as effect files are
  GusUpload(0x400, square.data(), 40, 0x80);
  GusSetFrequency(8, 16000);
  GusSetPan(8, 7);
  GusSetVolume(8, VolumeTable[63]);
  GusStartVoice(8, 0x400, 0x400, 0x400 + 40, 8);
  Advance(m(), 1.0);
  // Upward crossings per second give the pitch. The expected value leaves out the register's
  // lowest bit: 533 / 2 is 266 in whole numbers, and 266 / 512 x 30870 / 40 is about 400.9.
  int crossings = 0;
  for (size_t i = 1; i < capture.frames(); ++i)
    if (capture.samples[2 * (i - 1)] < 0 && capture.samples[2 * i] >= 0) ++crossings;
  // 533 / 1024 x 30870 / 40 = 401.7 Hz (16000 Hz / 40 would be 400).
  EXPECT_NEAR(crossings / (capture.frames() / capture.rate), 533 / 2 / 512.0 * 30870 / 40, 2.0);
}

}  // namespace

// The wavetable card model, driven through its ports: DRAM, the sample clock,
// voices, volume ramps, pan, the DAC's output and the AC-coupled line out.
#include "platform/gus_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr int kMix = pc::GusCard::kMixLevel;  // output per sample unit at full gain

// Collects the card's output.
struct Capture : pc::AudioSink {
  std::vector<int16_t> samples;  // interleaved left, right
  double rate = 0;
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
    samples.insert(samples.end(), stereo, stereo + 2 * frames);
    rate = rateHz;
  }
  size_t frames() const { return samples.size() / 2; }
  int16_t left(size_t i) const { return samples[2 * i]; }
  int16_t right(size_t i) const { return samples[2 * i + 1]; }
};

void Reg8(uint8_t reg, uint8_t v) {
  Out8(kBase + 0x103, reg);
  Out8(kBase + 0x105, v);
}
void Reg16(uint8_t reg, uint16_t v) {
  Out8(kBase + 0x103, reg);
  Out16(kBase + 0x104, v);
}
uint8_t Read8(uint8_t reg) {
  Out8(kBase + 0x103, reg);
  return In8(kBase + 0x105);
}
uint16_t Read16(uint8_t reg) {
  Out8(kBase + 0x103, reg);
  return In16(kBase + 0x104);
}
void Voice(uint8_t v) { Out8(kBase + 0x102, v); }
void Poke(uint32_t a, uint8_t v) {
  Reg16(0x43, uint16_t(a));
  Reg8(0x44, uint8_t(a >> 16));
  Out8(kBase + 0x107, v);
}
uint8_t Peek(uint32_t a) {
  Reg16(0x43, uint16_t(a));
  Reg8(0x44, uint8_t(a >> 16));
  return In8(kBase + 0x107);
}
void Address(uint8_t highReg, uint32_t a, uint32_t fraction = 0) {
  Reg16(highReg, uint16_t((a >> 7) & 0x1FFF));
  Reg16(uint8_t(highReg + 1), uint16_t(((a & 0x7F) << 9) | fraction));
}

// Chip running with the DAC on, line out on, the given number of voices, all
// stopped and silent.
void StartChip(int voices) {
  Reg8(0x4C, 0);
  Reg8(0x4C, 1);
  Reg8(0x0E, uint8_t(0xC0 | (voices - 1)));
  for (int v = 0; v < 32; ++v) {
    Voice(uint8_t(v));
    Reg8(0x00, 3);
    Reg8(0x0D, 3);
    Reg16(0x09, 0);
  }
  Reg8(0x4C, 3);
  Out8(kBase, 0);
}

// One cycle of a sine, `length` points of amplitude 127, at `at`.
void UploadSine(uint32_t at, int length) {
  for (int i = 0; i < length; ++i)
    Poke(at + uint32_t(i), uint8_t(int8_t(std::lround(127 * std::sin(2 * M_PI * i / length)))));
}

// A looping voice over [start, start + length) at the given frequency
// control, volume (12-bit level) and pan.
void PlayLoop(uint8_t voice, uint32_t start, uint32_t length, uint16_t fc, uint16_t level, uint8_t pan) {
  Voice(voice);
  Reg16(0x01, fc);
  Reg16(0x09, uint16_t(level << 4));
  Reg8(0x0C, pan);
  Address(0x0A, start);
  Address(0x02, start);
  Address(0x04, start + length);
  Reg8(0x00, 0x08);
}

// A voice through [start, end) once, one point a frame, at full volume, hard left.
void PlayOnce(uint8_t voice, uint32_t start, uint32_t end) {
  Voice(voice);
  Reg16(0x01, 1024);
  Reg16(0x09, 4095 << 4);
  Reg8(0x0C, 0);
  Address(0x0A, start);
  Address(0x02, start);
  Address(0x04, end);
  Reg8(0x00, 0x00);
}

void Advance(pc::Machine& m, double seconds) {
  m.IdleUntil(m.ticks() + pc::SecondsToTicks(seconds));
  m.SyncDevices();
}

// Frequency from rising zero crossings, with the crossing points interpolated.
double MeasurePitch(const Capture& c, size_t from, bool leftChannel = true) {
  auto at = [&](size_t i) { return double(leftChannel ? c.left(i) : c.right(i)); };
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < c.frames(); ++i) {
    if (at(i - 1) < 0 && at(i) >= 0) {
      double t = double(i - 1) + (-at(i - 1)) / (at(i) - at(i - 1));
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * c.rate;
}

int PeakOf(const Capture& c, size_t from, bool leftChannel) {
  int peak = 0;
  for (size_t i = from; i < c.frames(); ++i)
    peak = std::max(peak, std::abs(int(leftChannel ? c.left(i) : c.right(i))));
  return peak;
}

// The DAC's own samples, without the line out's coupling, so that levels
// read directly.
class GusCardTest : public kivtest::MachineTest {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.gus.acCoupled = false;
    return c;
  }
  void SetUp() override {
    MachineTest::SetUp();
    m().SetAudioSink(&capture);
  }
  pc::GusCard& card() { return *m().gus(); }
  std::vector<int16_t> MixedCases(int width);
  Capture capture;
};

TEST_F(GusCardTest, MapsItsPortsAtTheBaseAndLeavesPort300Alone) {
  Poke(0x1234, 0x5A);
  EXPECT_EQ(Peek(0x1234), 0x5A);
  EXPECT_EQ(card().dram(0x1234), 0x5A);
  EXPECT_EQ(In8(0x300), 0xFF);
  EXPECT_EQ(In8(0x240 + 0x107), 0xFF);
}

TEST_F(GusCardTest, DramAddressWrapsAt1MegabyteAndUsesOnlyFourBitsOfRegister44) {
  Poke(0xFFFFF, 0x11);
  Reg16(0x43, 0xFFFF);
  Reg8(0x44, 0xFF);  // bits 20..23 are not wired
  EXPECT_EQ(In8(kBase + 0x107), 0x11);
  Reg8(0x44, 0x10);
  Reg16(0x43, 0x0000);
  Out8(kBase + 0x107, 0x22);
  EXPECT_EQ(card().dram(0), 0x22);
}

class GusCardSizeTest : public GusCardTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.gus.memoryKB = GetParam();
    return c;
  }
};

TEST_P(GusCardSizeTest, MemoryBeyondTheFittedBanksIsOpenBusNotAMirror) {
  const uint32_t fitted = GetParam() * 1024;
  Poke(0, 0xAA);
  for (uint32_t bank = 0x40000; bank < 0x100000; bank += 0x40000) {
    Poke(bank, 0xAA);
    if (bank < fitted) {
      EXPECT_EQ(Peek(bank), 0xAA) << std::hex << bank;
    } else {
      EXPECT_EQ(Peek(bank), 0xFF) << std::hex << bank;
      EXPECT_EQ(card().dram(bank), 0);
    }
  }
  EXPECT_EQ(Peek(0), 0xAA);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GusCardSizeTest, ::testing::Values(256u, 512u, 768u, 1024u));

TEST_F(GusCardTest, ActiveVoiceRegisterSetsTheOutputRate) {
  struct Case {
    int voices;
    double rate;
  } cases[] = {{20, 30870.0}, {32, 19293.75}, {14, 44100.0}, {4, 44100.0}};
  for (const Case& c : cases) {
    StartChip(c.voices);
    EXPECT_DOUBLE_EQ(card().outputRate(), c.rate) << c.voices;
    uint64_t before = card().framesRendered();
    Advance(m(), 2.0);
    EXPECT_NEAR(double(card().framesRendered() - before), 2 * c.rate, 2.0) << c.voices;
    EXPECT_DOUBLE_EQ(capture.rate, c.rate);
  }
  EXPECT_EQ(Read8(0x8E), 0xC3);
}

TEST_F(GusCardTest, SampleClockStaysExactOverLongRuns) {
  StartChip(20);
  uint64_t before = card().framesRendered();
  double t0 = m().seconds();
  Advance(m(), 60.0);
  double expected = (m().seconds() - t0) * 30870.0;
  EXPECT_NEAR(double(card().framesRendered() - before), expected, 1.0);
  EXPECT_EQ(capture.frames(), card().framesRendered());
}

TEST_F(GusCardTest, SixteenBitDataPortIsOneRegisterWrite) {
  Voice(5);
  Reg16(0x01, 0x1234);
  EXPECT_EQ(Read16(0x81), 0x1234);
  // The same through the two byte halves.
  Out8(kBase + 0x103, 0x01);
  Out8(kBase + 0x104, 0x78);
  Out8(kBase + 0x105, 0x56);
  EXPECT_EQ(Read16(0x81), 0x5678);
  Voice(6);
  EXPECT_EQ(Read16(0x81), 0);
}

TEST_F(GusCardTest, AddressRegistersUseTheTwentyBitEncoding) {
  Voice(3);
  Address(0x0A, 0xABCDE, 0x155);
  Address(0x02, 0x12345);
  Address(0x04, 0xFEDCB);
  EXPECT_EQ(card().voice(3).current, (0xABCDEu << 9) | 0x155);
  EXPECT_EQ(card().voice(3).start, 0x12345u << 9);
  EXPECT_EQ(card().voice(3).end, 0xFEDCBu << 9);
  uint32_t hi = Read16(0x8A), lo = Read16(0x8B);
  EXPECT_EQ((hi << 7) | ((lo >> 9) & 0x7F), 0xABCDEu);
}

TEST_F(GusCardTest, LoopingVoicePlaysAtFrequencyControlOver1024TimesRateOverLength) {
  StartChip(20);
  UploadSine(0x1000, 64);
  UploadSine(0x2000, 8);
  // Odd values too: FC 131 is 0.77 % above FC 130.
  const struct {
    uint16_t fc;
    uint32_t at, length;
  } cases[] = {{512, 0x1000, 64}, {1024, 0x1000, 64}, {2048, 0x1000, 64}, {3000, 0x1000, 64},
               {131, 0x2000, 8},  {155, 0x2000, 8},   {1023, 0x1000, 64}, {3001, 0x1000, 64}};
  for (const auto& c : cases) {
    capture.samples.clear();
    PlayLoop(0, c.at, c.length, c.fc, 4095, 7);
    Advance(m(), 1.0);
    double expected = c.fc / 1024.0 * 30870.0 / c.length;
    EXPECT_NEAR(MeasurePitch(capture, 100), expected, expected * 0.001) << c.fc;
    EXPECT_TRUE(card().voice(0).running());
  }
}

// Every bit of Frequency Control moves the voice: after n frames it stands
// n x FC / 1024 points further on (the Current registers show 1/512ths), in
// every mixing width, with a steady volume or a running ramp.
TEST_F(GusCardTest, EveryBitOfFrequencyControlCounts) {
  StartChip(20);
  for (int width : {1, 8, 16}) {
    if (pc::GusCard::SetMixingWidth(width) != width) continue;  // not on this host
    for (uint16_t fc : {1, 3, 131, 1025, 2047, 4097}) {
      for (bool ramp : {false, true}) {
        Voice(0);
        Reg8(0x00, 3);
        Reg8(0x06, 0x41);  // one step every 8 frames
        Reg8(0x07, 0x10);
        Reg8(0x08, 0xF0);
        Reg8(0x0D, ramp ? 0x40 | 0x08 : 3);
        PlayLoop(0, 0x1000, 0x80000, fc, 4000, 7);  // it runs from the next frame on
        const uint64_t before = card().framesRendered();
        Advance(m(), 0.05);
        const uint64_t frames = card().framesRendered() - before;
        const uint64_t moved = frames * fc;                // in 1/1024 points
        const uint32_t current = card().voice(0).current;  // what 8Ah/8Bh read back
        EXPECT_EQ(current, (0x1000u << 9) + moved / 2) << fc << (ramp ? " ramping, " : ", ") << width;
        EXPECT_EQ(card().voice(0).currentHalf, moved & 1) << fc << (ramp ? " ramping, " : ", ") << width;
      }
    }
  }
  pc::GusCard::SetMixingWidth(0);  // the default again
}

TEST_F(GusCardTest, OneShotVoiceStopsAtTheEndAndHoldsItsLastLevel) {
  StartChip(14);
  for (int i = 0; i < 100; ++i) Poke(0x2000 + uint32_t(i), 0x40);
  PlayOnce(1, 0x2000, 0x2000 + 100);
  Advance(m(), 0.1);
  EXPECT_EQ(card().voice(1).control & 0x01, 0x01);
  EXPECT_EQ(card().voice(1).current >> 9, 0x2000u + 100);
  // A stopped voice keeps putting out the point at its address.
  Poke(0x2000 + 100, 0x20);
  capture.samples.clear();
  Advance(m(), 0.01);
  ASSERT_GT(capture.frames(), 10u);
  int expected = 0x20 * kMix * 511 / 512;
  EXPECT_NEAR(capture.left(capture.frames() - 1), expected, 2);
}

// A stopped voice's level follows each change to it at once: the byte under
// it, its volume, pan and address, and the voices the card mixes; a voice
// that stops holds its level from then on.
TEST_F(GusCardTest, AStoppedVoicesLevelFollowsEveryChange) {
  StartChip(24);
  Poke(0x2000, 0x20);
  Poke(0x3000, 0x10);
  Voice(20);
  Reg16(0x09, 4095 << 4);
  Reg8(0x0C, 0);
  Address(0x0A, 0x2000);
  Reg16(0x43, 0x2000);  // DRAM writes to come go under the voice
  Reg8(0x44, 0);
  const int full = 0x20 * kMix * 511 / 512;
  const struct {
    const char* change;
    std::function<void()> make;
    int left, right;
  } steps[] = {
      {"volume", [] {}, full, 0},
      {"byte under it", [] { Out8(kBase + 0x107, 0x40); }, 2 * full, 0},
      {"pan", [] { Voice(20), Reg8(0x0C, 15); }, 0, 2 * full},
      {"address", [] { Voice(20), Address(0x0A, 0x3000); }, 0, full / 2},
      {"fewer voices", [] { Reg8(0x0E, 0xC0 | 13); }, 0, 0},
      {"more voices", [] { Reg8(0x0E, 0xC0 | 23); }, 0, full / 2},
      {"silence", [] { Voice(20), Reg16(0x09, 0); }, 0, 0},
      {"another that stops at its end",
       [] {
         for (uint32_t a = 0x4000; a <= 0x4011; ++a) Poke(a, 0x20);
         PlayOnce(21, 0x4000, 0x4010);
       },
       full, 0},
  };
  for (const auto& step : steps) {
    step.make();
    // Blocks through which nothing changes, then the level.
    Advance(m(), 0.02);
    capture.samples.clear();
    Advance(m(), 0.01);
    ASSERT_GT(capture.frames(), 10u);
    EXPECT_NEAR(capture.left(capture.frames() - 1), step.left, 2) << step.change;
    EXPECT_NEAR(capture.right(capture.frames() - 1), step.right, 2) << step.change;
  }
}

// Between a loop's last point and its start the card interpolates towards the
// byte after the loop end: a silent loop followed by a loud byte is heard.
TEST_F(GusCardTest, LoopInterpolatesTowardsTheByteAfterItsEnd) {
  StartChip(14);
  for (int i = 0; i < 4; ++i) Poke(0x1000 + uint32_t(i), 0);
  Poke(0x1004, 0x40);
  PlayLoop(0, 0x1000, 4, 128, 4095, 0);  // an eighth of a point per frame
  Advance(m(), 0.05);
  const int peak = PeakOf(capture, 0, true);
  EXPECT_GT(peak, 0x40 * kMix / 2);
  EXPECT_LE(peak, 0x40 * kMix);
  Poke(0x1004, 0);
  capture.samples.clear();
  Advance(m(), 0.05);
  EXPECT_EQ(PeakOf(capture, 0, true), 0);
}

TEST_F(GusCardTest, BidirectionalLoopTurnsAtBothEnds) {
  StartChip(14);
  Voice(2);
  Reg16(0x01, 1024);
  Address(0x0A, 0x3000);
  Address(0x02, 0x3000);
  Address(0x04, 0x3000 + 50);
  Reg8(0x00, 0x18);
  bool sawBackwards = false;
  uint32_t lowest = ~0u, highest = 0;
  for (int i = 0; i < 300; ++i) {
    Advance(m(), 1.0 / 14000);
    const pc::GusVoice& v = card().voice(2);
    sawBackwards |= (v.control & 0x40) != 0;
    lowest = std::min(lowest, v.current >> 9);
    highest = std::max(highest, v.current >> 9);
  }
  EXPECT_TRUE(sawBackwards);
  EXPECT_GE(lowest, 0x3000u);
  EXPECT_LE(highest, 0x3000u + 50);
  EXPECT_LE(lowest, 0x3002u);
  EXPECT_GE(highest, 0x3000u + 48);
}

TEST_F(GusCardTest, RampFromSilenceToTheTopTakesTheExpectedNumberOfFrames) {
  struct Case {
    uint8_t rate;
    int frames;  // ceil(4080 / increment) x divider
  } cases[] = {{0x3F, 65}, {0x01, 4080}, {0x7F, 65 * 8}, {0x9F, 132 * 64}};
  for (const Case& c : cases) {
    StartChip(14);
    Voice(0);
    Reg16(0x09, 0);
    Reg8(0x06, c.rate);
    Reg8(0x07, 0x00);
    Reg8(0x08, 0xFF);
    Reg8(0x0D, 0x00);
    uint64_t start = card().framesRendered();  // the ramp starts with the next frame
    // Step frame by frame around the expected end.
    double frame = 1.0 / 44100;
    m().IdleUntil(m().ticks() + pc::SecondsToTicks((c.frames - 2) * frame));
    Read8(0x89);
    ASSERT_EQ(card().voice(0).rampControl & 1, 0) << int(c.rate);
    while (!(Read8(0x8D) & 1) && card().framesRendered() - start < uint64_t(c.frames) + 10)
      m().IdleUntil(m().ticks() + 1);
    EXPECT_EQ(int(card().framesRendered() - start), c.frames) << int(c.rate);
    EXPECT_EQ(Read16(0x89), 0xFF0 << 4);
  }
}

TEST_F(GusCardTest, DecreasingRampStopsAtTheLowerBoundAndLoopingRampsKeepGoing) {
  StartChip(14);
  Voice(4);
  Reg16(0x09, 0xC00 << 4);
  Reg8(0x06, 0x3F);
  Reg8(0x07, 0x40);
  Reg8(0x08, 0xC0);
  Reg8(0x0D, 0x40);
  Advance(m(), 0.01);
  EXPECT_EQ(Read16(0x89) >> 4, 0x400);
  EXPECT_EQ(Read8(0x8D) & 0x41, 0x41);
  // Bidirectional looping ramp: never stops, stays inside the bounds.
  Reg8(0x0D, 0x18);
  int lowest = 4096, highest = 0;
  for (int i = 0; i < 200; ++i) {
    Advance(m(), 1.0 / 20000);
    int vol = Read16(0x89) >> 4;
    lowest = std::min(lowest, vol);
    highest = std::max(highest, vol);
  }
  EXPECT_EQ(Read8(0x8D) & 1, 0);
  EXPECT_GE(lowest, 0x400);
  EXPECT_LE(highest, 0xC00);
  EXPECT_LT(lowest, 0x480);
  EXPECT_GT(highest, 0xB80);
}

TEST_F(GusCardTest, PanZeroAndFifteenAreHardLeftAndRight) {
  StartChip(20);
  UploadSine(0, 64);
  struct Case {
    uint8_t pan;
    bool leftSilent, rightSilent;
  } cases[] = {{0, false, true}, {15, true, false}, {7, false, false}};
  for (const Case& c : cases) {
    PlayLoop(0, 0, 64, 1024, 4095, c.pan);
    capture.samples.clear();
    Advance(m(), 0.1);
    int l = PeakOf(capture, 0, true), r = PeakOf(capture, 0, false);
    EXPECT_EQ(l == 0, c.leftSilent) << int(c.pan) << " left " << l;
    EXPECT_EQ(r == 0, c.rightSilent) << int(c.pan) << " right " << r;
    if (c.pan == 0) {
      EXPECT_NEAR(l, 127 * kMix, 64);
    }
    if (c.pan == 7) {
      // Constant power: just left of centre.
      EXPECT_GT(l, r);
      double power = double(l) * l + double(r) * r;
      EXPECT_NEAR(std::sqrt(power), 127 * kMix, 127 * kMix * 0.08);  // the law is piecewise linear
    }
  }
}

TEST_F(GusCardTest, VolumeFollowsTheLogarithmicLaw) {
  StartChip(14);
  for (int i = 0; i < 16; ++i) Poke(0x500 + uint32_t(i), 100);
  PlayLoop(0, 0x500, 16, 1024, 0, 0);
  struct Case {
    uint16_t level;
    double gain;
  } cases[] = {
      {0xFFF, 511.0 / 512}, {0xF00, 0.5}, {0xE80, 384.0 / 1024}, {0xC00, 1.0 / 16}, {0x800, 1.0 / 256}};
  for (const Case& c : cases) {
    Voice(0);
    Reg16(0x09, uint16_t(c.level << 4));
    capture.samples.clear();
    Advance(m(), 0.01);
    EXPECT_NEAR(capture.left(capture.frames() - 1), 100 * kMix * c.gain, 1.0) << std::hex << c.level;
  }
}

TEST_F(GusCardTest, EveryWriteTakesEffectOnItsOwnFrame) {
  StartChip(14);
  for (int i = 0; i < 16; ++i) Poke(0x700 + uint32_t(i), 100);
  PlayLoop(0, 0x700, 16, 1024, 0, 0);
  Advance(m(), 0.01);
  capture.samples.clear();
  uint64_t startFrame = card().framesRendered();
  // Raise the volume at a point in time that falls inside a frame.
  m().IdleUntil(m().ticks() + 1000);
  uint64_t framesBefore = uint64_t(m().seconds() * 44100.0);
  Voice(0);
  Reg16(0x09, 0xFFF0);
  Advance(m(), 0.01);
  size_t firstLoud = 0;
  while (firstLoud < capture.frames() && capture.left(firstLoud) < 1000) ++firstLoud;
  EXPECT_NEAR(double(startFrame + firstLoud), double(framesBefore), 1.0);
}

TEST_F(GusCardTest, BadSettingsDoNotCrash) {
  StartChip(32);
  // End below start, looping and one-shot, forwards and backwards; zero step;
  // huge step; positions at the top of the address space; no memory there.
  struct Case {
    uint32_t current, start, end;
    uint16_t fc;
    uint8_t control;
  } cases[] = {
      {0x100, 0x200, 0x100, 1024, 0x08},
      {0x100, 0x200, 0x100, 1024, 0x48},
      {0x100, 0x200, 0x100, 1024, 0x18},
      {0x100, 0x200, 0x100, 1024, 0x40},
      {0x100, 0x100, 0x200, 0, 0x08},
      {0xFFFFF, 0xFFFF0, 0xFFFFF, 0xFFFF, 0x08},
      {0xFFFFF, 0, 0xFFFFF, 0xFFFF, 0x00},
      {0x80000, 0x80000, 0x80001, 0xFFFF, 0x18},
      {5, 0, 10, 0xFFFF, 0x58},
  };
  for (int i = 0; i < 9; ++i) {
    const Case& c = cases[i];
    Voice(uint8_t(i));
    Reg16(0x01, c.fc);
    Reg16(0x09, 0xFFF0);
    Address(0x0A, c.current);
    Address(0x02, c.start);
    Address(0x04, c.end);
    Reg8(0x00, c.control);
    Reg8(0x06, 0xFF);
    Reg8(0x07, 0xFF);
    Reg8(0x08, 0x00);
    Reg8(0x0D, 0x18);
  }
  for (int reg = 0; reg < 256; ++reg) {
    Reg16(uint8_t(reg == 0x4C ? 0x0F : reg), 0xFFFF);
    Read16(uint8_t(reg));
    Read8(uint8_t(reg));
  }
  Out8(kBase + 0x102, 0xFF);
  Reg16(0x09, 0xFFF0);
  Advance(m(), 0.2);
  for (int v = 0; v < 32; ++v) EXPECT_LT(card().voice(v).current, 1u << 29);
}

TEST_F(GusCardTest, HeldInResetOrWithTheDacOffTheOutputIsSilent) {
  StartChip(14);
  UploadSine(0, 64);
  PlayLoop(0, 0, 64, 1024, 4095, 0);
  Advance(m(), 0.05);
  EXPECT_GT(PeakOf(capture, 0, true), 1000);
  Reg8(0x4C, 1);  // DAC off
  capture.samples.clear();
  Advance(m(), 0.05);
  EXPECT_EQ(PeakOf(capture, 0, true), 0);
  Reg8(0x4C, 3);
  Out8(kBase, 2);  // line out off
  capture.samples.clear();
  Advance(m(), 0.05);
  EXPECT_EQ(PeakOf(capture, 0, true), 0);
  // A reset stops every voice and brings back 14 voices.
  Reg8(0x4C, 0);
  EXPECT_EQ(card().voice(0).control & 3, 3);
  EXPECT_EQ(card().activeVoices(), 14);
}

TEST_F(GusCardTest, WaveIrqIsReportedAndReadingTheSourceClearsIt) {
  StartChip(14);
  Voice(9);
  Reg16(0x01, 1024);
  Address(0x0A, 0);
  Address(0x02, 0);
  Address(0x04, 20);
  Reg8(0x00, 0x28);  // loop with the wave IRQ enabled
  Advance(m(), 0.01);
  EXPECT_EQ(In8(kBase + 0x006) & 0x20, 0x20);
  EXPECT_EQ(Read8(0x8F), 0x40 | 0x20 | 9);
  Reg8(0x00, 0x08);
  Read8(0x8F);
  EXPECT_EQ(In8(kBase + 0x006) & 0x20, 0);
}

// The point after the last address is the first byte, in both ways of mixing.
TEST_F(GusCardTest, TheLastAddressInterpolatesTowardsTheFirstByte) {
  StartChip(14);
  Poke(0, 100);
  Poke(0xFFFFF, 0);
  Poke(0x1000, 0);
  Poke(0x1001, 100);
  for (int width : {1, 8, 16}) {
    if (pc::GusCard::SetMixingWidth(width) != width) continue;  // not on this host
    int16_t level[2];
    for (int at = 0; at < 2; ++at) {
      const uint32_t a = at == 0 ? 0xFFFFF : 0x1000;
      PlayLoop(0, a, 0, 0, 4000, 7);
      Address(0x0A, a, 256);  // halfway to the next point, standing still
      Address(0x04, a, 0x1E0);
      capture.samples.clear();
      Advance(m(), 0.01);
      level[at] = capture.left(capture.frames() - 1);
    }
    EXPECT_GT(level[1], 0);
    EXPECT_EQ(level[0], level[1]) << width << " at a time";
  }
  pc::GusCard::SetMixingWidth(0);  // the default again
}

// The samples of a set of voices through steps below one, below two and above
// two points a frame (odd Frequency Controls among them), backwards and
// bidirectional loops, a loop at the top of the address space (the point
// after its last is the first byte), a zero step,
// ramps that end inside a block, a held level and writes between frames;
// mixed (and coupled) `width` frames at a time.
std::vector<int16_t> GusCardTest::MixedCases(int width) {
  struct Case {
    uint32_t current, start, end, endFraction;
    uint16_t fc;
    uint8_t control, pan;
    uint16_t level;
  } cases[] = {
      {0x010, 0x010, 0x800, 0, 301, 0x08, 0, 3000},  {0x100, 0x100, 0x900, 0, 1400, 0x08, 15, 3200},
      {0x200, 0x200, 0xF00, 0, 5001, 0x08, 7, 3400}, {0x800, 0x400, 0xC00, 0, 901, 0x18, 3, 3600},
      {0xA00, 0x300, 0xB00, 0, 600, 0x48, 12, 3800}, {0xFFF00, 0xFFE00, 0xFFFFF, 0x1E0, 701, 0x08, 9, 4000},
      {0x123, 0x100, 0x200, 0, 1024, 0x03, 5, 2500}, {0x040, 0x040, 0x600, 0, 1024, 0x00, 11, 3900},
      {0x300, 0x300, 0x400, 0, 0, 0x08, 2, 3700},
  };
  EXPECT_EQ(pc::GusCard::SetMixingWidth(width), width);
  machine.reset();
  machine = std::make_unique<pc::Machine>(Config());
  capture.samples.clear();
  m().SetAudioSink(&capture);
  StartChip(20);
  uint32_t seed = 1;
  auto random = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (uint32_t a = 0; a < 0x1000; ++a) Poke(a, random());
  for (uint32_t a = 0xFF000; a < 0x100000; ++a) Poke(a, random());
  for (uint8_t v = 0; v < std::size(cases); ++v) {
    const Case& c = cases[v];
    Voice(v);
    Reg16(0x01, c.fc);
    Reg16(0x09, uint16_t(c.level << 4));
    Reg8(0x0C, c.pan);
    Address(0x0A, c.current);
    Address(0x02, c.start);
    Address(0x04, c.end, c.endFraction);
    Reg8(0x06, uint8_t(0x40 | (5 * v + 7)));  // every 8 frames
    Reg8(0x07, 0x20);
    Reg8(0x08, 0xF0);
    Reg8(0x0D, v % 3 == 0 ? 0x00 : v % 3 == 1 ? 0x18 : 0x03);
    Reg8(0x00, c.control);
  }
  for (int round = 0; round < 12; ++round) {
    Advance(m(), 0.0131);
    Voice(uint8_t(round % std::size(cases)));
    Reg16(0x01, uint16_t(200 + 731 * round % 4000));
    Reg8(0x0D, round & 1 ? 0x40 : 0x00);
  }
  pc::GusCard::SetMixingWidth(0);  // the default again
  return capture.samples;
}

void ExpectSameSamples(const std::vector<int16_t>& one, const std::vector<int16_t>& wide, int width) {
  ASSERT_EQ(one.size(), wide.size());
  ASSERT_GT(one.size(), 10000u);
  auto differ = std::mismatch(one.begin(), one.end(), wide.begin());
  EXPECT_TRUE(differ.first == one.end())
      << "first difference at sample " << differ.first - one.begin() << ": " << *differ.first
      << " one at a time, " << *differ.second << " " << width << " at a time";
  EXPECT_GT(*std::max_element(one.begin(), one.end()), 1000);
}

// Mixing eight or sixteen frames at a time gives the samples of mixing one at a time.
TEST_F(GusCardTest, VectorMixingGivesTheSameSamplesAsOneAtATime) {
  const int widest = pc::GusCard::SetMixingWidth(16);
  if (widest == 1) GTEST_SKIP() << "this host mixes one frame at a time only";
  const std::vector<int16_t> one = MixedCases(1);
  for (int width = 8; width <= widest; width *= 2) ExpectSameSamples(one, MixedCases(width), width);
}

// KIV_MIXING_WIDTH sets the default width (what SetMixingWidth(0) goes
// back to, and what a process starts with): at most that many frames at a
// time, of those the host has.
TEST(GusMixingWidth, TheEnvironmentChoosesTheDefault) {
  const char* before = std::getenv("KIV_MIXING_WIDTH");
  const std::string saved = before ? before : "";
  const int widest = pc::GusCard::SetMixingWidth(16);
  const int eight = widest >= 8 ? 8 : 1;
  const struct {
    const char* value;
    int width;
  } cases[] = {{"1", 1},     {"8", eight},  {"16", widest},    {"4", 1},      {"32", widest},
               {"", widest}, {"0", widest}, {"eight", widest}, {"8x", widest}};
  for (const auto& c : cases) {
    setenv("KIV_MIXING_WIDTH", c.value, 1);
    EXPECT_EQ(pc::GusCard::SetMixingWidth(0), c.width) << '"' << c.value << '"';
    EXPECT_EQ(pc::GusCard::MixingWidth(), c.width) << '"' << c.value << '"';
  }
  unsetenv("KIV_MIXING_WIDTH");
  EXPECT_EQ(pc::GusCard::SetMixingWidth(0), widest);
  if (before) setenv("KIV_MIXING_WIDTH", saved.c_str(), 1);
  pc::GusCard::SetMixingWidth(0);
}

// The line out as the card puts it out: AC-coupled.
class GusLineOutTest : public GusCardTest {
 protected:
  pc::MachineConfig Config() override { return kivtest::DefaultConfig(); }
};

// The coupling in passes over a block gives the samples of coupling frame by
// frame, clipped where the coupled level passes the 16-bit range.
TEST_F(GusLineOutTest, VectorCouplingGivesTheSameSamplesAsOneAtATime) {
  const int widest = pc::GusCard::SetMixingWidth(16);
  if (widest == 1) GTEST_SKIP() << "this host mixes one frame at a time only";
  const std::vector<int16_t> one = MixedCases(1);
  ExpectSameSamples(one, MixedCases(widest), widest);
  EXPECT_EQ(*std::max_element(one.begin(), one.end()), 32767);
}

// A stopped voice holding a sample point is a DC level at the DAC; at the line
// out it jumps to that level and dies away as exp(-t / 47 ms), at every rate.
TEST_F(GusLineOutTest, HeldLevelDecaysWithTheCouplingTimeConstant) {
  constexpr double kTau = 0.047;
  for (int voices : {14, 20, 32}) {
    StartChip(voices);
    Poke(0x2000, 0x20);
    Voice(1);
    Address(0x0A, 0x2000);  // stopped since StartChip
    Reg8(0x0C, 0);
    Advance(m(), 0.5);
    capture.samples.clear();
    Reg16(0x09, 4095 << 4);
    Advance(m(), 12 * kTau);
    const double level = 0x20 * kMix * 511.0 / 512;
    size_t step = 0;
    while (step < capture.frames() && capture.left(step) < level / 2) ++step;
    ASSERT_LT(step, capture.frames()) << voices;
    const double rate = 617400.0 / voices;
    EXPECT_NEAR(capture.left(step), level, level * 0.002) << voices;
    for (double taus : {1.0, 3.0}) {
      size_t at = step + size_t(std::lround(taus * kTau * rate));
      EXPECT_NEAR(capture.left(at), level * std::exp(-taus), level * 0.002) << voices << " at " << taus;
    }
    EXPECT_LE(std::abs(capture.left(capture.frames() - 1)), 1) << voices;
    EXPECT_EQ(PeakOf(capture, 0, false), 0) << voices;  // pan 0: nothing on the right
    Voice(1);
    Reg16(0x09, 0);
  }
}

// Tones far above the 3.39 Hz corner keep their level: a first-order
// high-pass takes 10 log10(1 + (fc / f)^2) dB, 0.02 dB at 51 Hz.
TEST_F(GusLineOutTest, ToneWellAboveTheCornerPassesWithinAFractionOfADecibel) {
  constexpr double kCorner = 1 / (2 * M_PI * 0.047);
  StartChip(20);
  for (int period : {600, 64, 8}) {
    UploadSine(0x4000, period);
    double tableSquares = 0;
    for (int i = 0; i < period; ++i) {
      double s = int8_t(std::lround(127 * std::sin(2 * M_PI * i / period)));
      tableSquares += s * s;
    }
    const double expectedRms = std::sqrt(tableSquares / period) * kMix * 511.0 / 512;
    PlayLoop(0, 0x4000, uint32_t(period), 1024, 4095, 0);  // one point per frame
    Advance(m(), 0.5);
    capture.samples.clear();
    Advance(m(), 0.5);
    const size_t frames = capture.frames() / size_t(period) * size_t(period);
    ASSERT_GT(frames, 0u);
    double squares = 0;
    for (size_t i = 0; i < frames; ++i) squares += double(capture.left(i)) * capture.left(i);
    const double db = 20 * std::log10(std::sqrt(squares / double(frames)) / expectedRms);
    const double f = 30870.0 / period;
    EXPECT_NEAR(db, -10 * std::log10(1 + (kCorner / f) * (kCorner / f)), 0.005) << f << " Hz";
    EXPECT_GT(db, -0.05) << f << " Hz";
  }
}

// The loudest thing the card can put out, every voice at full volume on a
// full-scale square at the highest frequency: the DAC clips it, and the
// coupling's output (up to twice the DAC's range) is clipped again, without
// overflowing its arithmetic (the sanitizer build checks that).
TEST_F(GusLineOutTest, ClippedFullScaleSquareStaysInRange) {
  StartChip(32);
  Poke(0x6000, 0x7F);
  Poke(0x6001, 0x80);
  Poke(0x6002, 0x7F);
  for (int v = 0; v < 32; ++v) PlayLoop(uint8_t(v), 0x6000, 2, 1024, 4095, 0);
  Advance(m(), 0.2);
  const size_t last = capture.frames() - 1;
  // Full scale at the Nyquist frequency, where the discrete section loses 0.005 dB.
  EXPECT_GT(std::abs(int(capture.left(last)) - capture.left(last - 1)), 65400);
  EXPECT_EQ(PeakOf(capture, 0, true), 32768);
}

// A run of voices the way a player drives them, for `seconds`: long and
// short loops, forward, backwards and bidirectional, one-shot samples that
// end with their IRQ, looping and one-way volume ramps with IRQs, and every
// 13 ms a new note on one voice; between the rounds everything the program
// can read of the voices is read back (positions, controls, volumes, the IRQ
// status and source, which reading clears). Returns those readings; the
// output goes to `capture`, whose size at each round is kept in `framesAt`
// beside the round's time in sub-ticks.
std::vector<uint16_t> PlayVoices(pc::Machine& m, double seconds,
                                 std::vector<std::pair<uint64_t, size_t>>& framesAt, const Capture& capture) {
  StartChip(24);
  uint32_t seed = 7;
  auto random = [&seed] { return uint16_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (uint32_t a = 0; a < 0x8000; ++a) Poke(a, uint8_t(random()));
  auto note = [&](uint8_t v) {
    const uint32_t start = random() % 0x6000, length = 16 + random() % 0x1800;
    const uint8_t controls[] = {0x08, 0x18, 0x48, 0x20, 0x28, 0x00};
    Voice(v);
    Reg16(0x01, uint16_t(200 + random() % 3000));
    Reg16(0x09, uint16_t((2800 + random() % 1200) << 4));
    Reg8(0x0C, uint8_t(random() & 15));
    Address(0x0A, start + (random() % length));
    Address(0x02, start);
    Address(0x04, start + length, (random() & 15) << 5);
    Reg8(0x06, uint8_t(random()));
    Reg8(0x07, uint8_t(0x10 + random() % 0x40));
    Reg8(0x08, uint8_t(0xB0 + random() % 0x40));
    const uint8_t ramps[] = {0x00, 0x18, 0x38, 0x40, 0x20, 0x03};
    Reg8(0x0D, ramps[random() % std::size(ramps)]);
    Reg8(0x00, controls[random() % std::size(controls)]);
  };
  for (uint8_t v = 0; v < 24; ++v) note(v);
  std::vector<uint16_t> read;
  for (int round = 0; m.seconds() < seconds; ++round) {
    Advance(m, 0.0131);
    framesAt.emplace_back(m.now(), capture.frames());
    read.push_back(In8(kBase + 0x006));
    for (int k = 0; k < 4; ++k) read.push_back(Read8(0x8F));
    for (uint8_t v = 0; v < 24; ++v) {
      Voice(v);
      for (uint8_t r : {0x80, 0x8D, 0x89, 0x8A, 0x8B})
        read.push_back(r == 0x80 || r == 0x8D ? Read8(r) : Read16(r));
    }
    note(uint8_t(round % 24));
  }
  return read;
}

// Left unmixed until shortly before the output is heard (HearFrom), the
// voices move exactly as when mixed, and the output from there on is the
// mixed one sample for sample: the coupling's bounds met in the mixed part.
// Too short a mixed part leaves them apart, and the card says so.
TEST_F(GusLineOutTest, LeftUnmixedUntilHeardTheVoicesAndTheOutputFromThenOnAreThoseOfAFullMix) {
  constexpr double kSeconds = 4, kHeard = 3;
  const uint64_t heard = pc::TicksToSub(pc::SecondsToTicks(kHeard));
  auto run = [&](double warmup, std::vector<std::pair<uint64_t, size_t>>& framesAt, uint64_t& exactFrom) {
    machine.reset();
    machine = std::make_unique<pc::Machine>(Config());
    capture.samples.clear();
    m().SetAudioSink(&capture);
    if (warmup > 0) card().HearFrom(heard, pc::TicksToSub(pc::SecondsToTicks(warmup)));
    std::vector<uint16_t> read = PlayVoices(m(), kSeconds, framesAt, capture);
    exactFrom = card().exactFrom();
    return read;
  };
  std::vector<std::pair<uint64_t, size_t>> fullAt, partAt, shortAt;
  uint64_t fullExact = 1, partExact = 0, shortExact = 0;
  const std::vector<uint16_t> fullRead = run(0, fullAt, fullExact);
  const std::vector<int16_t> full = capture.samples;
  const std::vector<uint16_t> partRead = run(kHeard - 1.5, partAt, partExact);
  EXPECT_EQ(fullExact, 0u);
  EXPECT_GT(partExact, pc::TicksToSub(pc::SecondsToTicks(1.5))) << "the bounds meet only in the mixed part";
  EXPECT_LT(partExact, heard);
  EXPECT_TRUE(partRead == fullRead) << "what the program reads differs";
  ASSERT_EQ(capture.samples.size(), full.size());
  ASSERT_EQ(partAt, fullAt);
  size_t from = 0;  // the first frame after the round that found the state
  for (const auto& [at, frames] : partAt)
    if (at >= partExact) {
      from = frames;
      break;
    }
  ASSERT_GT(from, 0u);
  auto differ =
      std::mismatch(full.begin() + long(2 * from), full.end(), capture.samples.begin() + long(2 * from));
  EXPECT_TRUE(differ.first == full.end()) << "first difference at frame " << (differ.first - full.begin()) / 2
                                          << " of " << full.size() / 2 << ", exact from frame " << from;
  EXPECT_GT(PeakOf(capture, from, true), 3000);
  // Unmixed, the output is silence; mixed again, it differs from the full
  // mix before the bounds meet (the state found is not a guess).
  EXPECT_EQ(capture.left(10), 0);
  EXPECT_EQ(capture.right(10), 0);
  EXPECT_FALSE(std::equal(full.begin(), full.begin() + long(2 * from), capture.samples.begin()));

  run(0.02, shortAt, shortExact);
  EXPECT_GT(shortExact, heard) << "20 ms of mixing cannot find the coupling's state";
}

}  // namespace

// The wavetable card's bidirectional loop, followed frame by frame through
// the Current Address registers, and its IRQ Source register, which names
// one voice's pending interrupts per read and clears them.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gus_card.h"
#include "platform/gus_regs.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t kBase = 0x220;

void Reg8(uint8_t reg, uint8_t v) {
  Out8(kBase + gf1::port::kRegisterSelect, reg);
  Out8(kBase + gf1::port::kDataHigh, v);
}
void Reg16(uint8_t reg, uint16_t v) {
  Out8(kBase + gf1::port::kRegisterSelect, reg);
  Out16(kBase + gf1::port::kDataLow, v);
}
uint8_t Read8(uint8_t reg) {
  Out8(kBase + gf1::port::kRegisterSelect, reg);
  return In8(kBase + gf1::port::kDataHigh);
}
uint16_t Read16(uint8_t reg) {
  Out8(kBase + gf1::port::kRegisterSelect, reg);
  return In16(kBase + gf1::port::kDataLow);
}
void Voice(uint8_t v) { Out8(kBase + gf1::port::kVoiceSelect, v); }
void Address(uint8_t highReg, uint32_t a) {
  Reg16(highReg, gf1::AddressHigh(a));
  Reg16(uint8_t(highReg + 1), gf1::AddressLow(a));
}
// The selected voice's position with its 9 fraction bits (20.9 fixed point).
uint32_t Position() {
  const uint16_t high = Read16(gf1::reg::Read(gf1::reg::kCurrentHigh));
  const uint16_t low = Read16(gf1::reg::Read(gf1::reg::kCurrentLow));
  return gf1::AddressFrom(high, low) << 9 | (low & 0x1FF);
}

// The chip running, 14 voices, every voice and ramp stopped.
void StartChip() {
  Reg8(gf1::reg::kReset, 0);
  Reg8(gf1::reg::kReset, gf1::reset::kRun);
  Reg8(gf1::reg::kActiveVoices, gf1::ActiveVoices(14));
  for (int v = 0; v < 32; ++v) {
    Voice(uint8_t(v));
    Reg8(gf1::reg::kVoiceControl, gf1::control::kHalt);
    Reg8(gf1::reg::kRampControl, gf1::control::kHalt);
  }
  Reg8(gf1::reg::kReset, gf1::reset::kRun | gf1::reset::kDacEnable);
}

void Advance(pc::Machine& m, uint64_t ticks) {
  m.IdleUntil(m.ticks() + ticks);
  m.SyncDevices();
}

class GusVoiceTest : public kivtest::MachineTest {};

// A bidirectional loop runs to its end, turns and runs back to its start,
// turns again, and so on: after n frames at a step of s points the voice has
// gone n x s points along that path, the overshoot at each end turned back
// into the loop, and its direction bit says which way it goes (reaching an
// end turns it). Steps of a fraction of a point pass the ends by varying
// amounts; a step of one point lands on them.
TEST_F(GusVoiceTest, BidirectionalLoopFollowsThePathTurnedAtBothEnds) {
  constexpr uint32_t kStart = 0x3000, kLength = 50;
  for (uint16_t fc : {1300, 1024}) {
    SCOPED_TRACE(testing::Message() << "Frequency Control " << fc);
    StartChip();
    const uint64_t step = fc / 2;  // in 1/512 points
    Voice(2);
    Reg16(gf1::reg::kFrequency, fc);
    Address(gf1::reg::kCurrentHigh, kStart);
    Address(gf1::reg::kStartHigh, kStart);
    Address(gf1::reg::kEndHigh, kStart + kLength);
    Reg8(gf1::reg::kVoiceControl, gf1::control::kLoop | gf1::control::kBidirectional);
    const uint64_t first = m().gus()->framesRendered();
    int turnsAtTheEnd = 0, turnsAtTheStart = 0, atAnEnd = 0;
    bool wasBackwards = false;
    for (int i = 0; i < 600; ++i) {
      Advance(m(), 15 + i % 37);  // one or two frames at a time, a varying number
      // Each register read takes time: read again when a frame ended meanwhile.
      uint64_t frames;
      uint32_t position;
      uint8_t control;
      do {
        frames = m().gus()->framesRendered();
        position = Position();
        control = Read8(gf1::reg::Read(gf1::reg::kVoiceControl));
      } while (m().gus()->framesRendered() != frames);
      frames -= first;
      const uint64_t span = 2ull * kLength * 512;
      const uint64_t along = frames * step % span;
      const bool backwards = along >= kLength * 512;
      const uint64_t offset = backwards ? span - along : along;
      ASSERT_EQ(position, kStart * 512 + offset) << "after " << frames << " frames";
      ASSERT_EQ((control & gf1::control::kBackwards) != 0, backwards) << "after " << frames << " frames";
      ASSERT_EQ(control & gf1::control::kHalt, 0) << "a looping voice runs on";
      if (backwards != wasBackwards) ++(backwards ? turnsAtTheEnd : turnsAtTheStart);
      if (frames > 0 && (along == 0 || along == kLength * 512)) ++atAnEnd;
      wasBackwards = backwards;
    }
    EXPECT_GE(turnsAtTheEnd, 3);
    EXPECT_GE(turnsAtTheStart, 3);
    if (fc == 1024) {
      EXPECT_GE(atAnEnd, 2) << "seen on an end";
    }
  }
}

// Reading IRQ Source (8Fh) gives the lowest voice with an interrupt pending:
// bits 4-0 its number, bit 5 set, bit 7 low for its wavetable interrupt and
// bit 6 low for its volume ramp interrupt. The read clears that voice's
// interrupts, so successive reads name each voice once; with none pending
// the read gives E0h. IRQ Status (port 006h) shows what is still pending.
TEST_F(GusVoiceTest, IrqSourceNamesEachPendingVoiceOnceAndClearsIt) {
  StartChip();
  // One-shot voices with the wavetable interrupt enabled end once; a ramp
  // with its interrupt enabled stops at its bound once.
  auto oneShot = [](uint8_t voice, uint32_t at) {
    Voice(voice);
    Reg16(gf1::reg::kFrequency, 1024);
    Address(gf1::reg::kCurrentHigh, at);
    Address(gf1::reg::kStartHigh, at);
    Address(gf1::reg::kEndHigh, at + 20);
    Reg8(gf1::reg::kVoiceControl, gf1::control::kIrqEnable);
  };
  auto ramp = [](uint8_t voice) {
    Voice(voice);
    Reg8(gf1::reg::kRampRate, 0x3F);
    Reg8(gf1::reg::kRampStart, 0x10);
    Reg8(gf1::reg::kRampEnd, 0xF0);
    Reg16(gf1::reg::kVolume, 0x100 << 4);
    Reg8(gf1::reg::kRampControl, gf1::control::kIrqEnable);
  };
  oneShot(9, 0x1000);
  ramp(5);
  oneShot(12, 0x2000);
  ramp(12);  // both kinds on one voice
  oneShot(3, 0x3000);
  Advance(m(), 5000);  // 4 ms: every one-shot has ended, every ramp has reached its bound
  EXPECT_EQ(In8(kBase + gf1::port::kIrqStatus) & (gf1::irq::kWaveTable | gf1::irq::kVolumeRamp),
            gf1::irq::kWaveTable | gf1::irq::kVolumeRamp);
  const uint8_t expected[] = {0x40 | 0x20 | 3, 0x80 | 0x20 | 5, 0x40 | 0x20 | 9, 0x20 | 12, 0xE0, 0xE0};
  for (uint8_t want : expected) EXPECT_EQ(Read8(gf1::reg::kIrqSource), want);
  EXPECT_EQ(In8(kBase + gf1::port::kIrqStatus) & (gf1::irq::kWaveTable | gf1::irq::kVolumeRamp), 0);
  // The voices themselves stay as they ended.
  Voice(9);
  EXPECT_EQ(Read8(gf1::reg::Read(gf1::reg::kVoiceControl)) & gf1::control::kStopped, gf1::control::kStopped);
}

}  // namespace

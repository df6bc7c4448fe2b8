// The emulated PC's core: clock, interrupt delivery, timer, keyboard path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/bios.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "support/test_machine.h"

namespace {

using kivtest::MachineTest;

int g_count = 0;
int g_depth = 0, g_maxDepth = 0;
uint32_t g_previous = 0;

void CountingHandler() {
  ++g_count;
  Out8(0x20, 0x20);
}

void SlowHandler() {
  ++g_depth;
  g_maxDepth = std::max(g_maxDepth, g_depth);
  // The first run takes longer than one timer period (1.6 ms on the default profile).
  if (++g_count == 1) Spend(40000);
  Out8(0x20, 0x20);
  --g_depth;
}

void ChainingHandler() {
  ++g_count;
  CallFar(g_previous);  // the BIOS handler counts the tick and ends the interrupt
}

std::vector<uint64_t> g_irqTicks;
void TimingHandler() {
  g_irqTicks.push_back(pc::Current().ticks());
  Out8(0x20, 0x20);
}

void ProgramTimer(uint16_t divisor) {
  Cli();
  Out8(0x43, 0x36);
  Out8(0x40, uint8_t(divisor));
  Out8(0x40, uint8_t(divisor >> 8));
  Sti();
}

void Busy(double seconds) {
  uint64_t until = pc::Current().ticks() + pc::SecondsToTicks(seconds);
  while (pc::Current().ticks() < until) Spend(50);
}

// Every request, mask and in-service set: the lowest unmasked request wins
// unless a level at or above its priority (a lower or equal number) is in service.
TEST(Pic, DeliversTheHighestPriorityRequestAboveEveryLevelInService) {
  for (int mask : {0x00, 0x01, 0x5A, 0xFE})
    for (int inService = 0; inService < 256; ++inService)
      for (int request = 0; request < 256; ++request) {
        pc::Pic pic;
        pic.Reset();
        pic.Out8(0x21, uint8_t(mask));
        for (int irq = 0; irq < 8; ++irq)
          if (inService & (1 << irq)) pic.Raise(irq), pic.Acknowledge(irq);
        for (int irq = 0; irq < 8; ++irq)
          if (request & (1 << irq)) pic.Raise(irq);
        int want = -1;
        for (int irq = 0; irq < 8 && !(inService & (1 << irq)); ++irq)
          if ((request & ~mask) & (1 << irq)) {
            want = irq;
            break;
          }
        ASSERT_EQ(pic.Deliverable(), want) << mask << " " << inService << " " << request;
      }
}

TEST_F(MachineTest, DivisorOf1193GivesAbout1000InterruptsPerSecond) {
  g_count = 0;
  DosSetVector(8, HandlerAddress(&CountingHandler));
  ProgramTimer(1193);
  uint64_t start = m().ticks();
  Busy(10.0);
  double seconds = double(m().ticks() - start) / pc::kTimerHz;
  EXPECT_NEAR(g_count / seconds, 1000.15, 0.2);
}

TEST_F(MachineTest, BiosTimeOfDayCountsAt18Point2Hertz) {
  uint32_t before = m().bios.tickCount();
  Busy(10.0);
  EXPECT_NEAR(double(m().bios.tickCount() - before), 182.065, 1.0);
}

TEST_F(MachineTest, NoInterruptWhileCliHolds) {
  g_count = 0;
  DosSetVector(8, HandlerAddress(&CountingHandler));
  ProgramTimer(1193);
  Cli();
  Busy(0.05);
  EXPECT_EQ(g_count, 0);
  EXPECT_TRUE(m().pic.requests() & 1);  // pending, not lost
  Sti();
  In8(0x61);  // the next access delivers it
  EXPECT_EQ(g_count, 1);
}

TEST_F(MachineTest, LongWorkIsInterruptedOnTimeAndHandlersAreNotReentered) {
  g_count = 0;
  g_depth = g_maxDepth = 0;
  DosSetVector(8, HandlerAddress(&SlowHandler));
  ProgramTimer(1193);
  Busy(0.5);
  EXPECT_EQ(g_maxDepth, 1);
  // The period that ended during the long run waited for it; the ones after
  // it came on time (one was lost while the first was still pending).
  EXPECT_NEAR(g_count, 500, 2);
}

TEST_F(MachineTest, OneLongSpendStillSeesEveryTimerPeriod) {
  g_count = 0;
  DosSetVector(8, HandlerAddress(&CountingHandler));
  ProgramTimer(1193);
  Spend(25000 * 100);  // 100 ms of work on the default profile, in one call
  EXPECT_NEAR(g_count, 100, 1);
}

TEST_F(MachineTest, ChainingToTheSavedVectorKeepsTheSystemClock) {
  g_count = 0;
  g_previous = DosGetVector(8);
  DosSetVector(8, HandlerAddress(&ChainingHandler));
  uint32_t before = m().bios.tickCount();
  Busy(1.0);
  EXPECT_NEAR(g_count, 18, 1);
  EXPECT_EQ(m().bios.tickCount() - before, uint32_t(g_count));
}

TEST_F(MachineTest, LatchedCountShowsElapsedTicks) {
  Cli();
  Out8(0x43, 0x34);
  Out8(0x40, 0);
  Out8(0x40, 0);
  Sti();
  uint64_t start = m().ticks();
  Spend(2500);  // 0.1 ms on the default profile
  Cli();
  Out8(0x43, 0x04);
  uint64_t latchedAt = m().ticks();
  uint8_t lo = In8(0x40);
  uint8_t hi = In8(0x40);
  Sti();
  uint16_t count = uint16_t(lo | hi << 8);
  // The count started when the reload's high byte was written, a port access before `start`.
  EXPECT_NEAR(double(uint16_t(65536 - count)), double(latchedAt - start), 2);
  EXPECT_NEAR(double(latchedAt - start), 0.1e-3 * pc::kTimerHz, 5);
}

// A reload written while the channel counts (no control word) waits for the
// end of the current period; the count runs on meanwhile.
TEST_F(MachineTest, NewDivisorTakesEffectAtTheEndOfThePeriod) {
  g_irqTicks.clear();
  DosSetVector(8, HandlerAddress(&TimingHandler));
  ProgramTimer(11932);  // 10 ms
  while (g_irqTicks.size() < 2) Spend(50);
  const uint64_t periodStart = g_irqTicks.back();
  Busy(0.004);
  Cli();
  Out8(0x40, uint8_t(1193 & 0xFF));
  Out8(0x40, uint8_t(1193 >> 8));
  Out8(0x43, 0x04);
  const uint64_t latchedAt = m().ticks();
  const uint16_t count = uint16_t(In8(0x40) | In8(0x40) << 8);
  Sti();
  EXPECT_NEAR(double(count), double(11932 - (latchedAt - periodStart)), 4);
  while (g_irqTicks.size() < 6) Spend(50);
  EXPECT_NEAR(double(g_irqTicks[2] - periodStart), 11932, 4);
  for (size_t i = 3; i < 6; ++i) EXPECT_NEAR(double(g_irqTicks[i] - g_irqTicks[i - 1]), 1193, 4) << i;
  EXPECT_EQ(m().pit.reload(), 1193u);
}

TEST_F(MachineTest, RetracesComeAtExactly70Hz) {
  uint64_t before = m().frameCount();
  m().IdleUntil(pc::kTimerHz * 10);
  EXPECT_EQ(m().frameCount() - before, 700u);
  EXPECT_EQ(pc::Machine::RetraceStart(70), pc::TicksToSub(pc::kTimerHz));
}

TEST_F(MachineTest, StopTimeEndsTheRun) {
  int code = kivtest::RunProgram(
      m(), [] { Busy(100.0); }, pc::kTimerHz);
  EXPECT_EQ(code, -1);
  EXPECT_NEAR(double(m().ticks()), pc::kTimerHz, 100);
}

TEST_F(MachineTest, KeysReachTheBiosBufferAtTheirTime) {
  m().QueueKey(pc::kTimerHz / 2, 0x1E);        // 'a' pressed
  m().QueueKey(pc::kTimerHz / 2 + 100, 0x9E);  // and released
  m().QueueKey(pc::kTimerHz, 0x01);            // ESC
  Busy(0.4);
  EXPECT_FALSE(DosInputReady());
  uint16_t key = BiosReadKey();
  EXPECT_EQ(key, 0x1E61);
  EXPECT_NEAR(m().seconds(), 0.5, 0.01);
  key = BiosReadKey();
  EXPECT_EQ(key, 0x011B);
  EXPECT_NEAR(m().seconds(), 1.0, 0.01);
  EXPECT_FALSE(DosInputReady());
}

TEST_F(MachineTest, KeyBufferHoldsFifteenKeys) {
  for (int i = 0; i < 20; ++i) m().QueueKey(1000 + 10 * i, 0x01);
  Busy(0.1);
  EXPECT_EQ(m().bios.keysBuffered(), 15);
}

TEST_F(MachineTest, RunErrorGivesBackVectorsAndTimerRate) {
  uint32_t v8 = DosGetVector(8), v9 = DosGetVector(9);
  int code = kivtest::RunProgram(m(), [] {
    DosSetVector(8, HandlerAddress(&CountingHandler));
    DosSetVector(9, HandlerAddress(&CountingHandler));
    ProgramTimer(1193);
    RunError(2);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(DosGetVector(8), v8);
  EXPECT_EQ(DosGetVector(9), v9);
  EXPECT_EQ(m().pit.reload(), 65536u);
  EXPECT_NE(m().bios.consoleLog().find("Runtime error 2"), std::string::npos);
}

// Whatever order machines go in, the current one is the most recently made
// one still alive (or the one that was current before them all).
TEST(MachineCurrent, IsTheNewestLiveMachineInAnyOrderOfDestruction) {
  pc::Machine* const before = pc::HasCurrent() ? &pc::Current() : nullptr;
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << "destroyed in the order " << order[0] << order[1] << order[2]);
    std::array<std::unique_ptr<pc::Machine>, 3> machines;
    for (auto& m : machines) m = std::make_unique<pc::Machine>(kivtest::DefaultConfig());
    std::array<pc::Machine*, 3> made = {machines[0].get(), machines[1].get(), machines[2].get()};
    for (int gone : order) {
      machines[size_t(gone)].reset();
      pc::Machine* newest = before;
      for (size_t i = 0; i < 3; ++i)
        if (machines[i]) newest = made[i];
      EXPECT_EQ(pc::HasCurrent() ? &pc::Current() : nullptr, newest) << "after " << gone;
    }
  } while (std::next_permutation(order.begin(), order.end()));
#include <vector>
}

TEST(MachineProfiles, CostsOrderTheProfiles) {
  double last = 1e9;
  for (const char* name : {"386sx16", "386dx40", "486dx2-66", "pentium100"}) {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.cpu = pc::FindCpuProfile(name);
    ASSERT_NE(c.cpu, nullptr) << name;
    pc::Machine m(c);
    Spend(100000);
    EXPECT_LT(m.seconds(), last) << name;
    last = m.seconds();
  }
  EXPECT_EQ(pc::FindCpuProfile("z80"), nullptr);
  EXPECT_STREQ(pc::DefaultCpuProfile().name, "486dx2-66");
}

}  // namespace

// The timer's count and latch as the start-up speed check reads them, the
// interrupt controller's end of interrupt, and the keyboard controller
// holding a scan code until it is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "support/test_machine.h"

namespace {

using kivtest::MachineTest;

// The channel's count through its latch, low byte then high byte, read on
// the device itself so that no port access moves the clock.
uint16_t LatchAndRead(pc::Pit& pit) {
  pit.Out8(0x43, 0x04);
  const uint8_t lo = pit.In8(0x40);
  const uint8_t hi = pit.In8(0x40);
  return uint16_t(lo | hi << 8);
}

// Channel 0 in mode 2, low byte then high byte, with `reload` (65536 is
// written as 0); returns the clock at which it starts counting.
uint64_t StartMode2(pc::Machine& m, uint32_t reload) {
  m.pit.Out8(0x43, 0x34);
  m.pit.Out8(0x40, uint8_t(reload));
  m.pit.Out8(0x40, uint8_t(reload >> 8));
  return m.ticks();
}

// Mode 2 with reload 65536 (written as 0, 0), as the speed check programs it:
// after k input clocks the count is 65536 - k, so (65536 - count) mod 65536
// gives back k, round after round.
TEST_F(MachineTest, TimerCountIsTheReloadLessTheClocksSinceItWasWritten) {
  pc::Pit& pit = m().pit;
  const uint64_t start = StartMode2(m(), 65536);
  for (uint64_t k :
       {0u, 1u, 2u, 200u, 0x200u, 0x64Fu, 0x650u, 40000u, 65535u, 65536u, 65537u, 3u * 65536 + 7}) {
    m().IdleUntil(start + k);
    const uint64_t elapsed = m().ticks() - start;  // the BIOS tick at 65536 may run on a little
    ASSERT_GE(elapsed, k);
    EXPECT_EQ(uint16_t(65536 - LatchAndRead(pit)), elapsed % 65536) << "after " << elapsed << " clocks";
  }
  // A smaller reload counts from itself down to 1.
  const uint64_t start2 = StartMode2(m(), 1193);
  for (uint64_t k : {0u, 1u, 1192u, 1193u, 1194u, 5000u}) {
    m().IdleUntil(start2 + k);
    const uint64_t elapsed = m().ticks() - start2;
    EXPECT_EQ(LatchAndRead(pit), 1193 - elapsed % 1193) << "after " << elapsed << " clocks";
  }
}

// The latch holds the count of the moment it was taken until both bytes
// are read, however long the reads take; then the count runs on.
TEST_F(MachineTest, TimerLatchHoldsTheCountUntilBothBytesAreRead) {
  pc::Pit& pit = m().pit;
  const uint64_t start = StartMode2(m(), 65536);
  m().IdleUntil(start + 1000);
  const uint16_t expected = uint16_t(65536 - (m().ticks() - start));
  pit.Out8(0x43, 0x04);
  m().IdleUntil(m().ticks() + 700);  // past a change of the high byte
  const uint8_t lo = pit.In8(0x40);
  m().IdleUntil(m().ticks() + 700);
  const uint8_t hi = pit.In8(0x40);
  EXPECT_EQ(uint16_t(lo | hi << 8), expected);
  // Read out, the latch is gone: a new latch takes the count of its own time.
  m().IdleUntil(m().ticks() + 300);
  const uint16_t now = uint16_t(65536 - (m().ticks() - start));
  EXPECT_EQ(LatchAndRead(pit), now);
}

// A non-specific end of interrupt (20h to port 20h) ends the level of the
// highest priority in service (the lowest IRQ number), only that one.
TEST(Pic, NonSpecificEndOfInterruptEndsTheHighestLevelInService) {
  const struct {
    uint8_t before, after;
  } cases[] = {
      {0x00, 0x00}, {0x01, 0x00}, {0x02, 0x00}, {0x03, 0x02}, {0x0A, 0x08},
      {0x80, 0x00}, {0xFF, 0xFE}, {0xC0, 0x80}, {0x24, 0x20}, {0x12, 0x10},
  };
  for (const auto& c : cases) {
    pc::Pic pic;
    pic.Reset();
    for (int irq = 7; irq >= 0; --irq)
      if (c.before & (1 << irq)) pic.Raise(irq), pic.Acknowledge(irq);
    ASSERT_EQ(pic.inService(), c.before);
    pic.Out8(0x20, 0x20);
    EXPECT_EQ(pic.inService(), c.after) << "in service before: " << int(c.before);
  }
}

// The keyboard controller holds a scan code in port 60h until it is read:
// a handler that does not read it gets no further interrupt, and the codes
// behind it, even those of one instant, wait in order instead of replacing it.
int g_keyIrqs = 0;
void IgnoringHandler() {
  ++g_keyIrqs;
  Out8(0x20, 0x20);
}

void Busy(double seconds) {
  const uint64_t until = pc::Current().ticks() + pc::SecondsToTicks(seconds);
  while (pc::Current().ticks() < until) Spend(50);
}

TEST_F(MachineTest, AnUnreadScanCodeHoldsBackTheNext) {
  g_keyIrqs = 0;
  DosSetVector(9, HandlerAddress(&IgnoringHandler));
  const uint64_t at = m().ticks() + 1000;
  for (uint8_t code : {0x1E, 0x9E, 0x01}) m().QueueKey(at, code);
  Busy(0.05);
  EXPECT_EQ(g_keyIrqs, 1);
  for (int n = 0; n < 3; ++n) {
    const uint8_t expected[] = {0x1E, 0x9E, 0x01};
    Busy(0.05);
    EXPECT_EQ(g_keyIrqs, n + 1) << "the next code waits for the read";
    EXPECT_EQ(In8(0x60), expected[n]) << n;
  }
  Busy(0.05);
  EXPECT_EQ(g_keyIrqs, 3);
  EXPECT_EQ(m().keyboard.pending(), 0u);
}

// Three ESC presses at one instant land as three keys in the BIOS buffer,
// as the credits scroller expects of ESC pressed during the show.
TEST_F(MachineTest, KeysOfOneInstantAllReachTheBiosBuffer) {
  const uint64_t at = m().ticks() + 1000;
  for (int i = 0; i < 3; ++i) m().QueueKey(at, 0x01);
  Busy(0.05);
  EXPECT_EQ(m().bios.keysBuffered(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BiosReadKey(), 0x011B) << i;
  EXPECT_FALSE(DosInputReady());
}

}  // namespace

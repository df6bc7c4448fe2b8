// The keyboard hook: only ESC reaches the BIOS buffer.
#include "vga/keyboard.h"

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "support/test_machine.h"

namespace {

// Raw scan codes are queued at ticks of the virtual clock, and the tests then look at what the
// installed handler let through to the BIOS buffer. Nothing arrives until the clock is moved on,
// so every check follows a run to a later tick. Removing the hook depends on the vector saved when
// it was installed.
class KeyboardHookTest : public kivtest::MachineTest {
 protected:
  void RunUntil(uint64_t tick) { m().IdleUntil(tick); }
};

TEST_F(KeyboardHookTest, InstallSavesThePreviousHandlerAndRemoveRestoresIt) {
  FarPtr bios = DosGetVector(9);
  InstallKeyboardHook();
  EXPECT_EQ(PreviousKeyboardHandler, bios);
  EXPECT_NE(DosGetVector(9), bios);
  EXPECT_TRUE(m().interruptFlag());
  RemoveKeyboardHook();
  EXPECT_EQ(DosGetVector(9), bios);
  EXPECT_TRUE(m().interruptFlag());
}

TEST_F(KeyboardHookTest, OnlyEscPressesPassTheHook) {
  InstallKeyboardHook();
  const uint8_t codes[] = {0x1E, 0x9E, 0x01, 0x81, 0x1C, 0x9C, 0x2A, 0x1E,
                           0x9E, 0xAA, 0x39, 0x01, 0x81, 0x01, 0x81};
  uint64_t t = 1000;
  for (uint8_t c : codes) m().QueueKey(t += 1500, c);  // a byte apart on the keyboard's line
  RunUntil(t + 1000);
  EXPECT_EQ(m().keyboard.pending(), 0u);
  EXPECT_EQ(m().bios.keysBuffered(), 3);
  EXPECT_EQ(m().memory.ReadLinear(0x417) & 3, 0) << "the shift press never reached the BIOS";
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 0x011B);
  EXPECT_EQ(m().bios.keysBuffered(), 2);
  EXPECT_TRUE(KeyWaiting());
  // Every dropped key was acknowledged: the interrupt controller took the EOIs.
  EXPECT_LT(m().pic.Deliverable(), 0);
}

// A tap so short that its release is queued with its press (a front end that
// takes the host's keys once per retrace or per wake): the hook reads ESC and
// chains to the BIOS handler, which reads the port again and must find ESC,
// not the release behind it.
TEST_F(KeyboardHookTest, AnEscTapQueuedWithItsReleaseReachesTheBios) {
  InstallKeyboardHook();
  for (uint64_t t : {1000, 50000, 90000}) {
    m().QueueKey(t, 0x01);
    m().QueueKey(t, 0x81);
  }
  m().QueueKey(120000, 0x1E);
  m().QueueKey(120000, 0x9E);
  RunUntil(200000);
  EXPECT_EQ(m().keyboard.pending(), 0u);
  ASSERT_EQ(m().bios.keysBuffered(), 3);
  EXPECT_EQ(ReadKeyCode(), 0x011B);
}

TEST_F(KeyboardHookTest, AfterRemovalEveryKeyReachesTheBios) {
  InstallKeyboardHook();
  m().QueueKey(1000, 0x1E);
  RunUntil(2000);
  RemoveKeyboardHook();
  m().QueueKey(3000, 0x1E);
  m().QueueKey(3100, 0x9E);
  RunUntil(4000);
  EXPECT_EQ(m().bios.keysBuffered(), 1);
  EXPECT_EQ(ReadKeyCode(), 0x1E61);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardHookTest, NoKeyInterruptWhileInterruptsAreDisabled) {
  InstallKeyboardHook();
  m().QueueKey(1000, 0x01);
  Cli();
  RunUntil(5000);
  EXPECT_EQ(m().bios.keysBuffered(), 0);
  Sti();
  // The key has been held back since tick 1000. Spending a tick with interrupts enabled lets it be
  // delivered.
  Spend(1);
  EXPECT_EQ(m().bios.keysBuffered(), 1);
}

}  // namespace

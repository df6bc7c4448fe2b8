/*
 * Loads known palettes, runs the palette calls and compares the 768 DAC components read back from
 * the device model. Fades and flashes work in pairs: FadeOut keeps the palette that FadeIn later
 * climbs back to, and FlashWhite keeps the one that RestorePalette puts back. Speed is measured in
 * retraces passed, and the fade events are collected through a trace sink.
 */
#include "vga/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port_device.h"
#include "platform/trace.h"
#include "support/test_machine.h"
#include "vga/display.h"
#include "vga/shared.h"

namespace {

class PaletteTest : public kivtest::MachineTest {
 protected:
  void SetUp() override {
    // The base class creates the machine, so it has to run before the mode can be set.
    MachineTest::SetUp();
    SetPlanarMode();
  }
  Palette Dac() {
    Palette p;
    // Components are stored red, green, blue: index 5 is entry 1, component 2.
    for (int i = 0; i < 768; ++i) p[i] = m().vga.dac(i / 3, i % 3);
    return p;
  }
  // Entry i = (i mod 64, (3i + 5) mod 64, (63 - i) mod 64): every level occurs.
  static Palette Colourful() {
    Palette p;
    for (int i = 0; i < 256; ++i) {
      p[3 * i] = uint8_t(i % 64);
      p[3 * i + 1] = uint8_t((3 * i + 5) % 64);
      p[3 * i + 2] = uint8_t((63 - i % 64));
    }
    return p;
  }
  static Palette Filled(uint8_t v) {
    Palette p;
    p.fill(v);
    return p;
  }
};

struct Recorder : pc::TraceSink {
  std::vector<std::string> events;
  void OnTrace(const pc::TraceEvent& e) override {
    // Other categories are dropped, so mode or page events cannot upset the expected lists. The
    // string_view makes this a comparison of text, not of pointers.
    if (std::string_view(pc::TraceCategory(e.kind)) == "fade") events.push_back(pc::TraceText(e));
  }
};

TEST_F(PaletteTest, DacEntriesRoundTrip) {
  SetDacColor(200, 1, 2, 3);
  EXPECT_EQ(m().vga.dac(200, 0), 1);
  EXPECT_EQ(m().vga.dac(200, 1), 2);
  EXPECT_EQ(m().vga.dac(200, 2), 3);
  GetDacColor(200);
  EXPECT_EQ(DacRed, 1);
  EXPECT_EQ(DacGreen, 2);
  EXPECT_EQ(DacBlue, 3);
  EXPECT_TRUE(m().interruptFlag());
}

TEST_F(PaletteTest, RangesWriteAndReadOnlyTheirEntries) {
  SetPalette(Filled(0), 0, 255);
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  EXPECT_EQ(Dac(), p);

  SetPalette(Filled(0), 0, 255);
  SetPalette(p, 10, 5);  // last below first: nothing
  EXPECT_EQ(Dac(), Filled(0));
  SetPalette(p, 255, 255);
  Palette expected = Filled(0);
  // Entry 255 starts at component 3 * 255 = 765.
  for (int c = 0; c < 3; ++c) expected[765 + c] = p[765 + c];
  EXPECT_EQ(Dac(), expected);

  SetPalette(p, 0, 255);
  // 99 is above the DAC's highest level of 63, so an untouched component cannot be mistaken for
  // one that was read. Entries 1..2 are components 3..8.
  Palette got = Filled(99);
  GetPalette(got, 20, 10);
  EXPECT_EQ(got, Filled(99));
  GetPalette(got, 1, 2);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(got[i], i >= 3 && i < 9 ? p[i] : 99) << i;
}

TEST_F(PaletteTest, FadeOutTakesSixtyFiveStepsToBlack) {
  Recorder rec;
  pc::SetTraceSink(&rec);
  SetPalette(Filled(63), 0, 255);
  FadeOut(0);
  EXPECT_EQ(Dac(), Filled(0));

  SetPalette(Colourful(), 0, 255);
  // Starting right at a retrace gives the count below a fixed phase.
  WaitRetrace();
  uint64_t frames = m().frameCount();
  FadeOut(1);
  // One retrace per step. Levels end at 63, so the DAC is black after 63 steps and the last two
  // change nothing.
  EXPECT_EQ(m().frameCount() - frames, 65u);
  EXPECT_EQ(Dac(), Filled(0));
  pc::SetTraceSink(nullptr);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"out start", "out end", "out start", "out end"}));
}

// Counts the DAC data writes on their way to the VGA.
struct DacWriteCounter : pc::PortDevice {
  // Only the data port 3C9h is taken over, and each access is passed on to the VGA. The destructor
  // maps the port back, so the counter must be destroyed before the machine is.
  explicit DacWriteCounter(pc::Machine& m) : machine(m) { m.MapPorts(0x3C9, 0x3C9, this); }
  ~DacWriteCounter() override { machine.MapPorts(0x3C9, 0x3C9, &machine.vga); }
  uint8_t In8(uint16_t port) override { return machine.vga.In8(port); }
  void Out8(uint16_t port, uint8_t value) override {
    ++writes;
    machine.vga.Out8(port, value);
  }
  pc::Machine& machine;
  uint64_t writes = 0;
};

// FadeOut(0) does not stop once the DAC is black: all 65 passes rewrite all
// 256 entries, without a retrace wait.
TEST_F(PaletteTest, FadeOutZeroMakesSixtyFiveFullPassesWithoutWaiting) {
  SetPalette(Filled(63), 0, 255);
  WaitRetrace();
  const uint64_t frames = m().frameCount();
  DacWriteCounter counter(m());
  FadeOut(0);
  // 65 passes of 768 components make 49920 writes.
  EXPECT_EQ(counter.writes, 65u * 256 * 3);
  EXPECT_LT(m().frameCount() - frames, 20u);  // only the passes' own work, no retrace waits
  EXPECT_EQ(Dac(), Filled(0));
  counter.writes = 0;
  FadeIn(0);
  EXPECT_EQ(counter.writes, 65u * 256 * 3);
  EXPECT_EQ(Dac(), Filled(63));
}

TEST_F(PaletteTest, FadeStepsOneUnitPerStep) {
  // Stop the clock inside the fade: after s steps every component is
  // max(0, v - s) on the way out.
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  WaitRetrace();
  uint64_t start = m().frameCount();
  // The 11th wait of FadeOut(1) ends at retrace start + 11; stopping just
  // before it leaves 10 steps done.
  uint64_t stop = pc::SubToTicks(pc::Machine::RetraceStart(start + 11)) - 200;
  EXPECT_EQ(kivtest::RunProgram(
                m(), [] { FadeOut(1); }, stop),
            -1);
  // RunProgram gives -1 for a normal return as well, so it is the frame count that shows the fade
  // was cut short.
  EXPECT_LT(m().frameCount(), start + 11);
  Palette now = Dac();
  // After ten steps a level of 25 has become 15, and a level of 7 has stopped at 0.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(now[i], p[i] > 10 ? p[i] - 10 : 0) << i;
}

TEST_F(PaletteTest, FadeInRestoresExactlyThePaletteBeforeFadeOut) {
  Recorder rec;
  pc::SetTraceSink(&rec);
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  FadeOut(2);
  SetPalette(Filled(0), 0, 255);
  uint64_t frames = m().frameCount();
  FadeIn(2);
  // 65 steps of two retraces each make 130.
  EXPECT_GE(m().frameCount() - frames, 130u);
  EXPECT_EQ(Dac(), p);
  pc::SetTraceSink(nullptr);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"out start", "out end", "in start", "in end"}));
}

TEST_F(PaletteTest, FadeInLeavesComponentsAboveTheirTarget) {
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  FadeOut(0);
  SetPalette(Filled(63), 0, 255);
  // FadeIn only raises components that are below their target. With the whole DAC at 63 none is,
  // so the kept palette has no effect.
  FadeIn(0);
  EXPECT_EQ(Dac(), Filled(63));
}

TEST_F(PaletteTest, FadeInWithoutFadeOutChangesNothing) {
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  // No fade out has kept a palette on this new machine, so there is no higher level to climb to.
  FadeIn(0);
  EXPECT_EQ(Dac(), p);
}

TEST_F(PaletteTest, FlashWhiteThenRestorePalette) {
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  WaitRetrace();
  uint64_t frames = m().frameCount();
  FlashWhite();
  EXPECT_EQ(m().frameCount(), frames + 1);
  EXPECT_EQ(Dac(), Filled(63));
  // The old colours wait in WorkPalette, so anything that overwrites it between the two calls
  // changes what RestorePalette shows.
  EXPECT_EQ(WorkPalette, p);
  RestorePalette();
  EXPECT_EQ(m().frameCount(), frames + 2);
  EXPECT_EQ(Dac(), p);
}

TEST_F(PaletteTest, SumToGreyLeavesEntriesOutsideItsRange) {
  Palette p = Colourful();
  SetPalette(p, 0, 255);
  // These arguments cover entries 0..254. The second one is not an inclusive last entry, as it is
  // for SetPalette.
  SumToGrey(0, 255);
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(m().vga.dac(i, 0), m().vga.dac(i, 1)) << i;
    ASSERT_EQ(m().vga.dac(i, 1), m().vga.dac(i, 2)) << i;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m().vga.dac(255, c), p[765 + c]);
}

// The globals the layers share start clean on every new machine, whichever
// layers the program linking them has.
TEST_F(PaletteTest, NewMachineClearsTheSharedGlobals) {
  WorkPalette = Colourful();
  FastMachine = true;
  // Constructing a second machine is enough to reset the globals; no mode or palette call is made
  // on it.
  pc::Machine next(kivtest::DefaultConfig());
  EXPECT_EQ(WorkPalette, Palette{});
  EXPECT_FALSE(FastMachine);
}

}  // namespace

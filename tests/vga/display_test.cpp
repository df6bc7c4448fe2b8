// The planar display operations, checked against the device model.
#include "vga/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "support/test_machine.h"
#include "vga/keyboard.h"

namespace {

// Each test makes display calls on a fresh machine and then checks the device model itself:
// registers, plane bytes, rendered frames and the virtual clock. The helpers address plane x & 3
// at y * 80 + x / 4 directly, so pixels can be planted or read without disturbing the write mode,
// the plane mask or the latches. Tests of pages, origins and scan doubling set a mode first, since
// the expected values build on the state a mode switch leaves.
class DisplayTest : public kivtest::MachineTest {
 protected:
  pc::Vga& vga() { return m().vga; }
  uint8_t PlanarPixel(int x, int y) { return vga().plane(x & 3)[uint16_t(y * 80 + x / 4)]; }
  void SetPlanarPixel(int x, int y, uint8_t v) { vga().plane(x & 3)[uint16_t(y * 80 + x / 4)] = v; }
  pc::Frame Render() {
    pc::Frame f;
    vga().Render(f);
    return f;
  }
};

TEST_F(DisplayTest, PlanarModeSetsUnchainedPageZeroAndClearsAllMemory) {
  // The last byte of each plane is dirtied, and below one at 64000, the first byte past four pages
  // of 16000. A clear that covered only the four pages would leave both behind.
  for (int p = 0; p < 4; ++p) vga().plane(p)[65535] = 0x5A;
  vga().plane(2)[64000] = 0x5A;
  SetPlanarMode();
  // In sequencer register 4, bit 3 clear turns chain-4 off and bit 2 set turns odd/even addressing
  // off. The CRTC checks below match that: doubleword addressing off, byte addressing on.
  EXPECT_EQ(vga().seq(4) & 0x0C, 0x04);
  EXPECT_EQ(vga().seq(2) & 0x0F, 0x0F);
  EXPECT_EQ(vga().crtc(0x14) & 0x40, 0);
  EXPECT_EQ(vga().crtc(0x17) & 0x40, 0x40);
  EXPECT_EQ(vga().crtc(0x13), 40);
  EXPECT_EQ(vga().crtc(0x09), 0x41);
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(LineBytes, 80);
  EXPECT_EQ(m().memory.ReadLinear(0x449), 0x13);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga().plane(p)[65535], 0);
    EXPECT_EQ(vga().plane(p)[64000], 0);
  }
  // Pixel (x, y) is plane x mod 4 at y * 80 + x div 4.
  Poke8(0xA000, 3 * 80 + 2, 7);
  // One poke shows in pixels 8 and 11 because the mode leaves all four planes enabled: byte 3 * 80
  // + 2 = 242 holds pixels 8..11 of row 3.
  EXPECT_EQ(PlanarPixel(8, 3), 7);
  EXPECT_EQ(PlanarPixel(11, 3), 7);
}

TEST_F(DisplayTest, LinearModeIsChainedAndKeepsLineBytes) {
  SetPlanarMode();
  SetVirtualWidth(640);
  SetDrawPage(2);
  SetLinearMode();
  EXPECT_EQ(DrawSegment, 0xA000);
  // 640 pixels at four to a byte are 160 bytes. The mode switch resets the segment, the CRTC row
  // offset and the start address, but not this drawing width.
  EXPECT_EQ(LineBytes, 160);
  Poke8(0xA000, 5 * 320 + 7, 9);
  // Chained offset 5 * 320 + 7 = 1607 selects plane 1607 & 3 = 3, and the model stores it at 1607
  // >> 2 = 401.
  EXPECT_EQ(vga().plane(7 & 3)[(5 * 320 + 7) >> 2], 9);
  EXPECT_EQ(vga().crtc(0x13), 40);
  EXPECT_EQ(vga().startAddress(), 0);
}

TEST_F(DisplayTest, PageSelectionIgnoresPagesAboveThree) {
  SetPlanarMode();
  // A page of 16000 bytes is 1000 (3E8h) paragraphs, so each segment lies 3E8h above the one
  // before.
  const uint16_t segments[4] = {0xA000, 0xA3E8, 0xA7D0, 0xABB8};
  for (uint8_t p = 0; p < 4; ++p) {
    SetDrawPage(p);
    EXPECT_EQ(DrawSegment, segments[p]);
    ShowPage(p);
    EXPECT_EQ(vga().startAddress(), 16000 * p);
  }
  // The drawn and the shown page differ here, so a rejected call that changed either one, or mixed
  // them up, would be noticed.
  SetDrawPage(1);
  ShowPage(2);
  SetDrawPage(4);
  ShowPage(4);
  SetDrawPage(255);
  ShowPage(200);
  EXPECT_EQ(DrawSegment, 0xA3E8);
  EXPECT_EQ(vga().startAddress(), 32000);
}

TEST_F(DisplayTest, DrawOriginRoundsDownToParagraphs) {
  SetPlanarMode();
  SetDrawOrigin(0, 1);  // 80 bytes = 5 paragraphs
  EXPECT_EQ(DrawSegment, 0xA005);
  // A segment counts units of 16 bytes. 25 bytes are one paragraph with 9 left over, and the
  // remainder is dropped.
  SetDrawOrigin(100, 0);  // 25 bytes
  EXPECT_EQ(DrawSegment, 0xA001);
  SetDrawOrigin(0, 820);  // 65600 bytes wrap to 64
  EXPECT_EQ(DrawSegment, 0xA004);
}

TEST_F(DisplayTest, StartAddressThreeHundredShowsTwoHalfPages) {
  SetPlanarMode();
  for (int y = 0; y < 800; ++y) SetPlanarPixel(10, y, uint8_t(y / 100 + 1));  // half-pages 1..8
  // Every value gets its own red level, so the red of a rendered row tells which half-page it came
  // from.
  for (int i = 0; i < 10; ++i) vga().SetDac(i, uint8_t(i * 7), 0, 0);
  SetStartAddress(0, 300);
  EXPECT_EQ(vga().startAddress(), 24000);
  // A new start address takes effect at the vertical retrace, so the clock moves just past the
  // next one before the frame is rendered.
  m().IdleUntil(pc::SubToTicks(m().nextRetraceAt()) + 1);
  pc::Frame f = Render();
  ASSERT_EQ(f.height, 200);
  // Turns a row's red back into its value. DAC levels 0..63 are scaled to 0..255, so value 4 has
  // level 28 and shows as 28 * 255 / 63 = 113. The result is -1 when no level fits.
  auto half = [&](int y) {
    uint8_t red = f.rgb[(size_t(y) * 320 + 10) * 3];
    for (int i = 0; i < 10; ++i)
      if (red == i * 7 * 255 / 63) return i;
    return -1;
  };
  EXPECT_EQ(half(0), 4);  // lower half of page 1 (lines 300..399)
  EXPECT_EQ(half(99), 4);
  EXPECT_EQ(half(100), 5);  // upper half of page 2 (lines 400..499)
  EXPECT_EQ(half(199), 5);
}

TEST_F(DisplayTest, DoubleScanOffShowsFourHundredRowsAndOnRestores) {
  SetPlanarMode();
  DoubleScanOff();
  EXPECT_EQ(vga().crtc(9), 0x40);
  EXPECT_EQ(Render().height, 400);
  DoubleScanOn();
  // The low bits keep the zero that DoubleScanOff left, and the doubling now comes from bit 7
  // alone. The register therefore reads C0h, not the 41h the mode had set.
  EXPECT_EQ(vga().crtc(9), 0xC0);
  EXPECT_EQ(Render().height, 200);
  // Straight on the mode 13h value: four scan lines per row.
  SetLinearMode();
  DoubleScanOn();
  EXPECT_EQ(vga().crtc(9), 0xC1);
}

TEST_F(DisplayTest, ClearAllPagesKeepsTheBytesBelowPageThreeAndTheSequencerIndex) {
  SetPlanarMode();
  for (int p = 0; p < 4; ++p) {
    vga().plane(p)[100] = 1;
    vga().plane(p)[63999] = 2;
    vga().plane(p)[64000] = 3;
    vga().plane(p)[65535] = 4;
  }
  // The map mask is narrowed to planes 0 and 1, so planes 2 and 3 come out zero only if
  // ClearAllPages enables them itself.
  Out8(0x3C4, 2);
  Out8(0x3C5, 0x03);
  Out8(0x3C4, 1);  // a caller's selected index
  ClearAllPages();
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga().plane(p)[100], 0);
    EXPECT_EQ(vga().plane(p)[63999], 0);
    EXPECT_EQ(vga().plane(p)[64000], 3);
    EXPECT_EQ(vga().plane(p)[65535], 4);
  }
  EXPECT_EQ(In8(0x3C4), 1);
  EXPECT_EQ(vga().seq(2), 0x0F) << "the write restores the selected register, here index 1";
}

TEST_F(DisplayTest, CopyPageMovesFourPlanesAndLeavesLatchMode) {
  SetPlanarMode();
  for (int x = 0; x < 320; ++x) SetPlanarPixel(x, 3 * 200 + 17, uint8_t(x));
  CopyPage(3, 1);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(PlanarPixel(x, 200 + 17), uint8_t(x));
  EXPECT_EQ(vga().gc(5), 0x41);
  // ClearPage under the latch mode stores the latches, not zeros.
  Peek8(0xA000, uint16_t(16000 + 17 * 80 + 1));  // pixels 4..7 of line 17 of page 1
  ClearPage(0);
  // The latches hold 4, 5, 6 and 7 for planes 0..3, and each write stores them whatever the CPU
  // sends. Pixel 0 is in plane 0 and gets 4, pixel 319 is in plane 3 and gets 7.
  EXPECT_EQ(PlanarPixel(0, 0), 4);
  EXPECT_EQ(PlanarPixel(319, 199), 7);
  NormalWriteMode();
  EXPECT_EQ(vga().gc(5), 0x40);
  ClearPage(0);
  EXPECT_EQ(PlanarPixel(0, 0), 0);
  EXPECT_EQ(PlanarPixel(319, 199), 0);
  EXPECT_EQ(PlanarPixel(0, 200 + 17), 0);  // page 1 untouched
  EXPECT_EQ(PlanarPixel(5, 200 + 17), 5);
}

TEST_F(DisplayTest, ModeSwitchesResetDisplayState) {
  // The start page, write mode, scan doubling, width and draw page are all moved off their
  // defaults, so the checks below hold only if SetTextMode resets them.
  SetPlanarMode();
  ShowPage(3);
  LatchWriteMode();
  DoubleScanOff();
  SetVirtualWidth(640);
  SetDrawPage(2);
  SetTextMode();
  EXPECT_EQ(DrawSegment, 0xA000);
  EXPECT_EQ(vga().startAddress(), 0);
  EXPECT_EQ(vga().gc(5), 0x10);
  EXPECT_EQ(vga().crtc(0x13), 40);
  EXPECT_EQ(vga().crtc(9), 0x4F);
  EXPECT_EQ(m().memory.ReadLinear(0x449), 3);
  // Text cells keep the character in plane 0 and the attribute in plane 1. Cell 1999 is the last
  // of 80 x 25.
  EXPECT_EQ(vga().plane(0)[0], 0x20);
  EXPECT_EQ(vga().plane(1)[1999], 0x07);
  EXPECT_EQ(m().bios.cursorRow(), 0);
  EXPECT_EQ(m().bios.cursorCol(), 0);
  pc::Frame f = Render();
  EXPECT_EQ(f.width, 720);
  EXPECT_EQ(f.height, 400);
}

TEST_F(DisplayTest, ScreenOffBlanksAndScreenOnWaitsForTheRetrace) {
  SetLinearMode();
  ScreenOff();
  // Bit 5 of sequencer register 1 is the screen-off bit, and the 1 beside it must survive both
  // calls.
  EXPECT_EQ(vga().seq(1), 0x21);
  EXPECT_TRUE(vga().blanked());
  uint64_t frames = m().frameCount();
  ScreenOn();
  EXPECT_EQ(m().frameCount(), frames + 1);
  EXPECT_EQ(vga().seq(1), 0x01);
  EXPECT_FALSE(vga().blanked());
}

TEST_F(DisplayTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  SetLinearMode();
  // From outside a retrace, from its first moment and from its last.
  for (int start = 0; start < 3; ++start) {
    m().IdleUntil(pc::SubToTicks(m().nextRetraceAt()));
    while (!(vga().StatusAt(m().now()) & 8)) m().Charge(1);
    uint64_t retrace = m().lastRetraceAt();
    if (start == 0) m().IdleUntil(pc::SubToTicks(retrace) + 2000);  // 1.7 ms on, past the retrace
    if (start == 2) m().Charge(retrace + pc::Vga::RetracePulse() - 2 * m().portReadCost() - m().now());
    uint64_t frames = m().frameCount();
    WaitRetrace();
    EXPECT_EQ(m().frameCount(), frames + 1) << start;
    uint64_t late = m().now() - m().lastRetraceAt();
    EXPECT_LE(late, 2 * m().portReadCost()) << start;
  }
}

TEST_F(DisplayTest, WaitFramesCountsRetraces) {
  SetLinearMode();
  struct Case {
    int16_t count;
    // Zero and negative counts wait for nothing, down to -32768, whose negation does not fit in 16
    // bits.
    uint64_t frames;
  } cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, 1}, {5, 5}};
  for (const Case& c : cases) {
    uint64_t before = m().frameCount();
    uint64_t t = m().now();
    WaitFrames(c.count);
    EXPECT_EQ(m().frameCount() - before, c.frames) << c.count;
    if (c.frames == 0) {
      // Not even the cost of one port read may be charged when there is nothing to wait for.
      EXPECT_EQ(m().now(), t) << c.count;
    }
  }
}

struct Recorder : pc::TraceSink {
  std::vector<std::string> events;
  void OnTrace(const pc::TraceEvent& e) override {
    events.push_back(std::string(pc::TraceCategory(e.kind)) + " " + pc::TraceText(e));
  }
};

TEST_F(DisplayTest, TracesModesAndPages) {
  Recorder r;
  pc::SetTraceSink(&r);
  SetPlanarMode();
  ShowPage(2);
  SetStartAddress(0, 123);
  SetLinearMode();
  SetTextMode();
  // The sink is a pointer to a local, so it is detached before the recorder goes out of scope.
  pc::SetTraceSink(nullptr);
  // ShowPage is traced by its first line, not its number: page 2 gives 2 * 200 = 400. The mode
  // switches add no page events of their own.
  std::vector<std::string> want = {"mode planar", "page 400", "page 123", "mode linear", "mode text"};
  EXPECT_EQ(r.events, want);
}

}  // namespace

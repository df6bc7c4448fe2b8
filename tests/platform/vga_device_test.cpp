// The VGA model driven through its ports and the video window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/rom_font.h"
#include "support/test_machine.h"

namespace {

class VgaDeviceTest : public kivtest::MachineTest {
 protected:
  pc::Vga& vga() { return m().vga; }
  void Seq(uint8_t i, uint8_t v) { Out8(0x3C4, i), Out8(0x3C5, v); }
  void Gc(uint8_t i, uint8_t v) { Out8(0x3CE, i), Out8(0x3CF, v); }
  void Crtc(uint8_t i, uint8_t v) { Out8(0x3D4, i), Out8(0x3D5, v); }
  // Mode 13h unchained: four planes in parallel at A000h.
  // Mode 13h as the BIOS sets it (chain-4), or unchained to its four planes.
  void Mode13h(bool chained) {
    BiosSetMode(0x13);
    if (chained) return;
    Seq(4, 0x06);
    Crtc(0x14, 0x00);
    Crtc(0x17, 0xE3);
  }
  void Unchained() { Mode13h(false); }
  void NextRetrace() { m().IdleUntil(pc::SubToTicks(m().nextRetraceAt()) + 1); }
  pc::Frame Render() {
    pc::Frame f;
    vga().Render(f);
    return f;
  }
  static const uint8_t* Pixel(const pc::Frame& f, int x, int y) {
    return &f.rgb[(size_t(y) * f.width + x) * 3];
  }
};

TEST_F(VgaDeviceTest, LatchCopyMovesAllFourPlanes) {
  Unchained();
  for (int p = 0; p < 4; ++p) {
    Seq(2, uint8_t(1 << p));
    Poke8(0xA000, 100, uint8_t(0x10 + p));
  }
  Seq(2, 0x0F);
  Gc(5, 0x41);
  Poke8(0xA000, 5000, Peek8(0xA000, 100));
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga().latch(p), 0x10 + p);
    EXPECT_EQ(vga().plane(p)[5000], 0x10 + p) << "plane " << p;
  }
  // Write mode 1 ignores the processor's byte entirely.
  Poke8(0xA000, 6000, 0xEE);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga().plane(p)[6000], 0x10 + p);
  // Only the planes in the map mask are written.
  Seq(2, 0x05);
  Peek8(0xA000, 100);
  Poke8(0xA000, 7000, 0);
  EXPECT_EQ(vga().plane(0)[7000], 0x10);
  EXPECT_EQ(vga().plane(1)[7000], 0);
  EXPECT_EQ(vga().plane(2)[7000], 0x12);
  EXPECT_EQ(vga().plane(3)[7000], 0);
}

TEST_F(VgaDeviceTest, DwordStoresEqualFourByteStores) {
  struct Case {
    const char* name;
    bool chained;
    uint8_t mapMask, gcMode;
  } cases[] = {{"chained", true, 0x0F, 0x40},         {"planar", false, 0x0F, 0x40},
               {"masked", false, 0x05, 0x40},         {"latches", false, 0x0F, 0x41},
               {"latches masked", false, 0x0A, 0x41}, {"chained masked", true, 0x06, 0x40},
               {"chained latches", true, 0x0F, 0x41}, {"chained latches masked", true, 0x09, 0x41}};
  for (const Case& c : cases) {
    Mode13h(c.chained);
    for (int p = 0; p < 4; ++p)
      for (int o = 0; o < 16; ++o)
        vga().plane(p)[uint32_t(8 + o)] = vga().plane(p)[uint32_t(65520 + o)] = uint8_t(p * 16 + o);
    Seq(2, c.mapMask);
    Gc(5, c.gcMode);
    Peek8(0xA000, 9);  // latches from offset 9 (or linear 9)
    Poke32(0xA000, 200, 0x44332211);
    for (int i = 0; i < 4; ++i) Poke8(0xA000, uint16_t(300 + i), uint8_t(0x11 * (i + 1)));
    // Unaligned: in chain-4 the bytes reach two plane offsets.
    Poke32(0xA000, 401, 0x88776655);
    for (int i = 0; i < 4; ++i) Poke8(0xA000, uint16_t(501 + i), uint8_t(0x11 * (i + 5)));
    // A dword at the window's end is split: only its first two bytes are video memory.
    Poke32(0xA000, 0xFFFE, 0x44332211);
    for (uint32_t dword : {200u, 401u})
      for (int p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 4; ++i) {
          uint32_t a = dword + i, b = dword + 100 + i;
          if (c.chained) {
            EXPECT_EQ(vga().plane(int(a & 3))[a >> 2], vga().plane(int(b & 3))[b >> 2]) << c.name << " " << a;
          } else {
            EXPECT_EQ(vga().plane(p)[a], vga().plane(p)[b]) << c.name << " plane " << p << " " << a;
          }
        }
    if (!c.chained) {
      for (int p = 0; p < 4; ++p) {
        uint8_t want =
            (c.mapMask >> p) & 1 ? (c.gcMode == 0x41 ? uint8_t(p * 16 + 1) : 0x11) : uint8_t(p * 16 + 14);
        EXPECT_EQ(vga().plane(p)[65534], want) << c.name << " plane " << p;
      }
    }
  }
}

TEST_F(VgaDeviceTest, DwordLoadsEqualFourByteLoads) {
  struct Case {
    const char* name;
    bool chained;
    uint8_t gcMode, readMap;
  } cases[] = {{"chained", true, 0x40, 0},
               {"chained compare", true, 0x48, 0},
               {"planar", false, 0x40, 2},
               {"planar compare", false, 0x48, 0}};
  for (const Case& c : cases) {
    Mode13h(c.chained);
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = 0; o < 0x10000; o += 97) vga().plane(p)[o] = uint8_t(o * 7 + p * 61);
    Gc(5, c.gcMode);
    Gc(4, c.readMap);
    Gc(2, 0x05);
    Gc(7, 0x0F);
    for (uint16_t off : {uint16_t(97 * 4), uint16_t(97 * 4 + 1), uint16_t(0x1234), uint16_t(0xFFFC)}) {
      uint64_t t0 = m().now();
      uint32_t dword = Peek32(0xA000, off);
      uint64_t dwordCost = m().now() - t0;
      uint32_t dwordLatches =
          vga().latch(0) | vga().latch(1) << 8 | vga().latch(2) << 16 | vga().latch(3) << 24;
      uint32_t bytes = 0;
      for (int i = 0; i < 4; ++i) bytes |= uint32_t(Peek8(0xA000, uint16_t(off + i))) << (8 * i);
      uint32_t byteLatches =
          vga().latch(0) | vga().latch(1) << 8 | vga().latch(2) << 16 | vga().latch(3) << 24;
      EXPECT_EQ(dword, bytes) << c.name << " at " << off;
      EXPECT_EQ(dwordLatches, byteLatches) << c.name << " at " << off;
      EXPECT_GT(dwordCost, 0u);
    }
  }
}

TEST_F(VgaDeviceTest, MapMaskAndReadMapSelectInWriteModeZero) {
  Unchained();
  Seq(2, 0x0A);
  Poke8(0xA000, 42, 0x77);
  const uint8_t want[4] = {0, 0x77, 0, 0x77};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga().plane(p)[42], want[p]);
    Gc(4, uint8_t(p));
    EXPECT_EQ(Peek8(0xA000, 42), want[p]);
  }
}

TEST_F(VgaDeviceTest, ChainedAddressingSpreadsLinearBytesOverPlanes) {
  BiosSetMode(0x13);
  for (uint16_t a = 0; a < 8; ++a) Poke8(0xA000, uint16_t(1000 + a), uint8_t(a + 1));
  for (uint16_t a = 0; a < 8; ++a) {
    uint32_t lin = 1000u + a;
    EXPECT_EQ(vga().plane(lin & 3)[lin >> 2], a + 1);
    EXPECT_EQ(Peek8(0xA000, uint16_t(lin)), a + 1);
  }
  // The same pixel as the scan-out sees it: (x, y) = (1000 % 320, 1000 / 320).
  vga().SetDac(3, 63, 0, 0);
  pc::Frame f = Render();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  const uint8_t* px = Pixel(f, 1002 % 320, 1002 / 320);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

TEST_F(VgaDeviceTest, WindowFollowsMemoryMapSelect) {
  BiosSetMode(0x13);
  Poke8(0xB800, 0, 0x55);  // outside the 64 KB window at A000h
  EXPECT_EQ(Peek8(0xB800, 0), 0xFF);
  BiosSetMode(0x03);
  Poke8(0xB800, 2, 'A');
  Poke8(0xB800, 3, 0x1E);
  EXPECT_EQ(vga().plane(0)[1], 'A');
  EXPECT_EQ(vga().plane(1)[1], 0x1E);
  EXPECT_EQ(Peek8(0xB800, 3), 0x1E);
  EXPECT_EQ(Peek8(0xA000, 0), 0xFF);
}

// The picture too: until the next retrace the monitor shows from the old
// start address, in graphics and in text.
TEST_F(VgaDeviceTest, StartAddressTakesEffectAtTheNextRetrace) {
  for (uint8_t mode : {0x13, 0x03}) {
    SCOPED_TRACE(int(mode));
    if (mode == 0x13)
      Unchained();
    else
      BiosSetMode(0x03);
    // Every plane byte differs from the one 0x3E80 further on.
    for (int p = 0; p < 4; ++p)
      for (uint32_t o = 0; o < 0x10000; ++o) vga().plane(p)[o] = uint8_t(o / 0x3E80 * 0x21 + p + 1);
    NextRetrace();
    const pc::Frame before = Render();
    Crtc(0x0C, 0x3E);
    Crtc(0x0D, 0x80);
    EXPECT_EQ(vga().displayedStart(), 0);
    EXPECT_EQ(vga().startAddress(), 0x3E80);
    EXPECT_EQ(Render().rgb, before.rgb);
    NextRetrace();
    EXPECT_EQ(vga().displayedStart(), 0x3E80);
    EXPECT_NE(Render().rgb, before.rgb);
  }
}

// The picture's version stays through reads, polling and retraces that
// show the same start address, and moves with every kind of store into
// video memory and every register write the scan-out may read.
TEST_F(VgaDeviceTest, PictureVersionMovesWithWhatTheScanOutReads) {
  BiosSetMode(0x13);
  const uint16_t offsets[2] = {10, 20};
  const uint8_t values[2] = {1, 2}, block[8] = {};
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"byte store", [&] { Poke8(0xA000, 5, 7); }},
      {"dword store", [&] { Poke32(0xA000, 8, 0x01020304); }},
      {"block store", [&] { PokeBlock32(0xA000, 16, block, 2); }},
      {"scattered stores", [&] { PokeScatter8(0xA000, offsets, values, 2); }},
      {"byte moves", [&] { MoveBytes8(0xA000, 0, 100, 4); }},
      {"plane view", [&] { vga().plane(2)[40] = 9; }},
      {"DAC entry", [&] { Out8(0x3C8, 4), Out8(0x3C9, 1), Out8(0x3C9, 2), Out8(0x3C9, 3); }},
      {"map mask", [&] { Out16(0x3C4, 0x0302); }},
      {"CRTC register", [&] { Crtc(0x13, 0x28); }},
      {"attribute register", [&] { In8(0x3DA), Out8(0x3C0, 0x30), Out8(0x3C0, 0x41); }},
  };
  uint64_t version = vga().PictureVersion();
  for (const auto& [name, change] : changes) {
    Peek8(0xA000, 5);
    In8(0x3DA);
    NextRetrace();
    EXPECT_EQ(vga().PictureVersion(), version) << "before " << name;
    change();
    const uint64_t now = vga().PictureVersion();
    EXPECT_NE(now, version) << name;
    version = now;
  }
  // A new start address shows from the retrace on.
  Crtc(0x0C, 0x10);
  version = vga().PictureVersion();
  NextRetrace();
  EXPECT_NE(vga().PictureVersion(), version);
}

TEST_F(VgaDeviceTest, ScanDoublingAndLineOffsetShapeTheFrame) {
  Unchained();
  // Memory row y (80 bytes) in colour y % 200 + 1; DAC entry i is red i & 63.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 80; ++x) Poke8(0xA000, uint16_t(y * 80 + x), uint8_t(y % 200 + 1));
  for (int i = 0; i < 256; ++i) vga().SetDac(i, uint8_t(i & 63), 0, 0);
  auto red = [](int memoryRow) { return ((memoryRow % 200 + 1) & 63) * 255 / 63; };
  struct Case {
    uint8_t maxScan;
    uint16_t height;
    int rowOnLine100;  // memory row shown on frame line 100
  } cases[] = {{0x41, 200, 100}, {0x40, 400, 100}, {0xC0, 200, 100}, {0xC1, 200, 50}, {0x03, 200, 50}};
  for (const Case& c : cases) {
    Crtc(0x09, c.maxScan);
    pc::Frame f = Render();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, c.height) << std::hex << int(c.maxScan);
    EXPECT_EQ(Pixel(f, 7, 100)[0], red(c.rowOnLine100)) << std::hex << int(c.maxScan);
  }
  // Offset 20: 40 bytes per displayed line.
  Crtc(0x09, 0x41);
  Crtc(0x13, 20);
  pc::Frame f = Render();
  EXPECT_EQ(Pixel(f, 0, 1)[0], red(0));    // row 1: bytes 40..79
  EXPECT_EQ(Pixel(f, 0, 4)[0], red(2));    // row 4: bytes 160..
  EXPECT_EQ(Pixel(f, 200, 1)[0], red(1));  // byte 40 + 50 = 90
}

TEST_F(VgaDeviceTest, CrtcAddressingModeSpacesTheFetches) {
  // Unchained memory with the doubleword mode of mode 13h left on shows
  // every fourth plane byte; word mode every second one.
  Unchained();
  for (uint16_t o = 0; o < 16; ++o) vga().plane(0)[o] = uint8_t(o);
  for (int i = 0; i < 16; ++i) vga().SetDac(i, uint8_t(i), 0, 0);
  struct Case {
    uint8_t underline, modeControl;
    int offsetOfPixel8;
  } cases[] = {{0x00, 0xE3, 2}, {0x40, 0xE3, 8}, {0x00, 0xA3, 4}};
  for (const Case& c : cases) {
    Crtc(0x14, c.underline);
    Crtc(0x17, c.modeControl);
    pc::Frame f = Render();
    EXPECT_EQ(Pixel(f, 8, 0)[0], c.offsetOfPixel8 * 255 / 63)
        << std::hex << int(c.underline) << " " << int(c.modeControl);
  }
}

TEST_F(VgaDeviceTest, BlankingShowsBlack) {
  BiosSetMode(0x13);
  for (uint16_t a = 0; a < 64000; a += 97) Poke8(0xA000, a, 15);
  Seq(1, uint8_t(vga().seq(1) | 0x20));
  pc::Frame f = Render();
  for (uint8_t b : f.rgb) ASSERT_EQ(b, 0);
  Seq(1, uint8_t(vga().seq(1) & ~0x20));
  f = Render();
  EXPECT_EQ(Pixel(f, 0, 0)[0], 255);
}

TEST_F(VgaDeviceTest, DacAutoIncrementsAfterThreeComponents) {
  Out8(0x3C8, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (uint8_t v : values) Out8(0x3C9, v);
  EXPECT_EQ(vga().dac(254, 0), 1);
  EXPECT_EQ(vga().dac(255, 2), 6);
  EXPECT_EQ(vga().dac(0, 0), 0) << "two components in flight, entry 0 not yet written";
  EXPECT_EQ(In8(0x3C8), 0);  // the index wrapped
  Out8(0x3C7, 255);
  EXPECT_EQ(In8(0x3C7), 3);
  EXPECT_EQ(In8(0x3C9), 4);
  EXPECT_EQ(In8(0x3C9), 5);
  EXPECT_EQ(In8(0x3C9), 6);
  Out8(0x3C9, 9);  // completes entry 0 with the two pending components
  EXPECT_EQ(vga().dac(0, 0), 7);
  EXPECT_EQ(vga().dac(0, 2), 9);
  EXPECT_EQ(In8(0x3C9), 7);  // reading continues at entry 0
  Out8(0x3C8, 9);
  Out8(0x3C9, 0x7F);  // 6 bits kept
  Out8(0x3C9, 0);
  Out8(0x3C9, 0);
  EXPECT_EQ(vga().dac(9, 0), 0x3F);
}

TEST_F(VgaDeviceTest, AttributeFlipFlopResetsOnStatusRead) {
  In8(0x3DA);
  Out8(0x3C0, 0x21);  // index 1, palette on
  Out8(0x3C0, 0x3A);  // data
  EXPECT_EQ(vga().attr(1), 0x3A);
  Out8(0x3C0, 0x22);  // index 2 (flip-flop back at index)
  In8(0x3DA);         // reset: next write is an index again
  Out8(0x3C0, 0x23);
  Out8(0x3C0, 0x11);
  EXPECT_EQ(vga().attr(3), 0x11);
  EXPECT_NE(vga().attr(2), 0x23);
}

TEST_F(VgaDeviceTest, InputStatusReportsTheRetraceToTheEndOfTheBlanking) {
  NextRetrace();
  uint64_t start = m().lastRetraceAt();
  EXPECT_EQ(vga().StatusAt(start) & 0x09, 0x09);
  EXPECT_EQ(vga().StatusAt(start + pc::Vga::RetracePulse() - 1) & 8, 8);
  EXPECT_EQ(vga().StatusAt(start + pc::Vga::RetracePulse()) & 8, 0);
  // The rest of the vertical blanking: 29 lines of 31.8 us, the frame's
  // 449 at 70 Hz.
  double us = double(pc::Vga::RetracePulse()) / pc::kSubTicksPerTick / pc::kTimerHz * 1e6;
  EXPECT_NEAR(us, 29 * 1e6 / (70 * 449), 0.1);
}

// Polls 3DAh through retraces while the timer runs at 1000 Hz and keys
// arrive; returns the clock after each retrace edge found.
std::vector<uint64_t> PollScenario(bool fastForward) {
  pc::Machine mm(kivtest::DefaultConfig());
  mm.vga.SetPollFastForward(fastForward);
  mm.Out8(0x43, 0x36);
  mm.Out8(0x40, 1193 & 0xFF);
  mm.Out8(0x40, 1193 >> 8);
  mm.QueueKey(30000, 0x1E);
  mm.QueueKey(30001, 0x9E);
  std::vector<uint64_t> times;
  for (int frame = 0; frame < 6; ++frame) {
    while (mm.In8(0x3DA) & 8) {
    }
    times.push_back(mm.now());
    while (!(mm.In8(0x3DA) & 8)) {
    }
    times.push_back(mm.now());
  }
  times.push_back(mm.bios.tickCount());
  times.push_back(uint64_t(mm.bios.keysBuffered()));
  return times;
}

TEST(VgaPolling, FastForwardIsExact) {
  std::vector<uint64_t> slow = PollScenario(false);
  std::vector<uint64_t> fast = PollScenario(true);
  EXPECT_EQ(slow, fast);
  EXPECT_EQ(slow.back(), 1u);  // the key arrived
}

// A timer handler that changes the map mask while a long chain of dword
// stores runs: a block store must see each change after the same store.
int g_maskTurn = 0;
void TurnMapMask() {
  static constexpr uint8_t kMasks[] = {0x0F, 0x05, 0x0A, 0x03, 0x0C};
  Out8(0x3C4, 2);
  Out8(0x3C5, kMasks[++g_maskTurn % 5]);
  Out8(0x20, 0x20);
}

// The timer handler above at a few hundred stores per turn.
void StartMaskTurns() {
  g_maskTurn = 0;
  DosSetVector(8, HandlerAddress(TurnMapMask));
  Cli();
  Out8(0x43, 0x36);
  Out8(0x40, 0x90);
  Out8(0x40, 0x00);
  Sti();
}

void UnchainMode13() {
  Out16(0x3C4, 0x0604);
  Out16(0x3D4, 0x0014);
  Out16(0x3D4, 0xE317);
}

std::pair<std::vector<uint8_t>, uint64_t> StoreFrames(bool block) {
  pc::Machine m(kivtest::DefaultConfig());
  BiosSetMode(0x13);
  StartMaskTurns();
  std::vector<uint8_t> src(64000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + i / 320);
  // Aligned and not: in chain-4 an unaligned dword spans two plane offsets.
  for (int frame = 0; frame < 4; ++frame) {
    if (block) {
      PokeBlock32(0xA000, uint16_t(frame * 5), src.data(), 15000);
    } else {
      for (uint32_t i = 0; i < 15000; ++i) {
        uint32_t v;
        std::memcpy(&v, src.data() + 4 * i, 4);
        Poke32(0xA000, uint16_t(frame * 5 + 4 * i), v);
      }
    }
    Spend(1000 + frame);
  }
  std::vector<uint8_t> planes(4 * pc::Vga::kPlaneSize);
  std::memcpy(planes.data(), m.vga.planeWords(), planes.size());
  return {planes, m.now()};
}

TEST(VgaBlockStore, EqualsSingleDwordStoresAcrossInterrupts) {
  auto single = StoreFrames(false);
  auto block = StoreFrames(true);
  EXPECT_TRUE(single.first == block.first);
  EXPECT_EQ(single.second, block.second);
  EXPECT_GT(g_maskTurn, 20);  // many turns inside the blocks
}

// Scattered byte stores against one Poke8 each, under the same turning map
// mask, chained and planar, from a segment wholly in the window and from one
// that starts in conventional memory.
std::pair<std::vector<uint8_t>, uint64_t> ScatterFrames(bool scatter, bool chained, uint16_t seg) {
  pc::Machine m(kivtest::DefaultConfig());
  BiosSetMode(0x13);
  if (!chained) UnchainMode13();
  StartMaskTurns();
  std::vector<uint16_t> offsets(40000);
  std::vector<uint8_t> values(offsets.size());
  uint32_t r = 12345;
  for (size_t i = 0; i < offsets.size(); ++i) {
    r = r * 1103515245u + 12345u;
    // Some offsets repeat, so the order of the stores shows.
    offsets[i] = i % 7 == 3 ? offsets[i - 2] : uint16_t(r >> 16);
    values[i] = uint8_t(r >> 8);
  }
  for (int frame = 0; frame < 3; ++frame) {
    if (scatter) {
      PokeScatter8(seg, offsets.data(), values.data(), uint32_t(offsets.size()));
    } else {
      for (size_t i = 0; i < offsets.size(); ++i) Poke8(seg, offsets[i], values[i]);
    }
    Spend(1000 + frame);
  }
  std::vector<uint8_t> state(4 * pc::Vga::kPlaneSize);
  std::memcpy(state.data(), m.vga.planeWords(), state.size());
  for (uint16_t off = 0; off < 0x100; ++off) state.push_back(Peek8(0x9FF0, off));
  return {state, m.now()};
}

TEST(VgaScatterStore, EqualsSingleByteStoresAcrossInterrupts) {
  for (bool chained : {true, false})
    for (uint16_t seg : {uint16_t(0xA000), uint16_t(0x9FF0)}) {
      auto single = ScatterFrames(false, chained, seg);
      auto scatter = ScatterFrames(true, chained, seg);
      EXPECT_TRUE(single.first == scatter.first) << chained << " " << seg;
      EXPECT_EQ(single.second, scatter.second) << chained << " " << seg;
      EXPECT_GT(g_maskTurn, 20);
    }
}

// Byte copies inside video memory against a Peek8 and a Poke8 each, under the
// turning map mask: latch copies in planar memory, plain copies in chain-4,
// ranges that overlap either way and one that wraps at 64 KB.
struct MoveCase {
  bool chained, latches;
  uint16_t from, to;
  uint32_t count;
};

std::pair<std::vector<uint8_t>, uint64_t> MoveFrames(bool block, const MoveCase& c) {
  pc::Machine m(kivtest::DefaultConfig());
  BiosSetMode(0x13);
  if (!c.chained) UnchainMode13();
  for (uint32_t o = 0; o < 0x10000; ++o)
    for (int p = 0; p < 4; ++p) m.vga.plane(p)[o] = uint8_t(o * 7 + (o >> 8) + p * 64);
  if (c.latches) Out16(0x3CE, 0x4105);
  StartMaskTurns();
  for (int frame = 0; frame < 3; ++frame) {
    const uint16_t from = uint16_t(c.from + frame), to = uint16_t(c.to + 3 * frame);
    if (block) {
      MoveBytes8(0xA000, from, to, c.count);
    } else {
      for (uint32_t i = 0; i < c.count; ++i)
        Poke8(0xA000, uint16_t(to + i), Peek8(0xA000, uint16_t(from + i)));
    }
    Spend(1000 + frame);
  }
  std::vector<uint8_t> state(4 * pc::Vga::kPlaneSize);
  std::memcpy(state.data(), m.vga.planeWords(), state.size());
  for (int p = 0; p < 4; ++p) state.push_back(m.vga.latch(p));
  return {state, m.now()};
}

TEST(VgaByteMove, EqualsLoadAndStorePairsAcrossInterrupts) {
  const MoveCase cases[] = {
      {false, true, 48000, 16000, 16000},  // a page copy
      {false, true, 1000, 1100, 30000},    // overlapping, forwards over its own source
      {false, true, 5100, 5000, 30000},    // overlapping, behind its source
      {false, true, 60000, 2000, 9000},    // the source wraps at 64 KB
      {true, false, 100, 40000, 20000},    // chain-4, plain stores
      {true, true, 0xF000, 0x0800, 8192},  // chain-4 latches, wrapping
  };
  for (const MoveCase& c : cases) {
    auto pairs = MoveFrames(false, c);
    auto moved = MoveFrames(true, c);
    EXPECT_TRUE(pairs.first == moved.first) << c.from << " -> " << c.to;
    EXPECT_EQ(pairs.second, moved.second) << c.from << " -> " << c.to;
    EXPECT_GT(g_maskTurn, 5);
  }
}

// An index and its data as one 16-bit write leave the registers as the two byte writes do.
std::vector<uint8_t> IndexDataWrites(bool words) {
  pc::Machine m(kivtest::DefaultConfig());
  BiosSetMode(0x13);
  const std::pair<uint16_t, uint16_t> writes[] = {
      {0x3C4, 0x0302}, {0x3CE, 0x0204},  // map mask, read map
      {0x3C4, 0x0604},                   // memory mode: unchained
      {0x3CE, 0x0104}, {0x3CE, 0x4105},  // read map, write mode 1
      {0x3C4, 0x5507}, {0x3CE, 0x660F},  // indexes past the last register: data ignored
      {0x3D4, 0x2013}, {0x3C8, 0x0A05},  // CRTC offset; DAC write index 5 and a first component
  };
  for (auto [port, value] : writes) {
    if (words) {
      Out16(port, value);
    } else {
      Out8(port, uint8_t(value));
      Out8(uint16_t(port + 1), uint8_t(value >> 8));
    }
  }
  std::vector<uint8_t> state;
  for (int i = 0; i < 8; ++i) state.push_back(m.vga.seq(i));
  for (int i = 0; i < 16; ++i) state.push_back(m.vga.gc(i));
  for (int i = 0; i < 32; ++i) state.push_back(m.vga.crtc(i));
  for (uint16_t port : {0x3C4, 0x3CE, 0x3D4}) state.push_back(In8(port));
  for (int c = 0; c < 3; ++c) state.push_back(m.vga.dac(5, c));
  // The addressing they select: a store and a load through it.
  Out16(0x3CE, 0x4005);
  Poke8(0xA000, 10, 0x5A);
  state.push_back(Peek8(0xA000, 10));
  for (int p = 0; p < 4; ++p) state.push_back(m.vga.plane(p)[10]);
  return state;
}

TEST(VgaPorts, IndexAndDataInOneWordEqualTwoByteWrites) {
  EXPECT_EQ(IndexDataWrites(true), IndexDataWrites(false));
}

TEST_F(VgaDeviceTest, TextModeCellsRenderThroughAttributesAndDac) {
  BiosSetMode(0x03);
  pc::Frame f = Render();
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  // Cell (row 2, column 5): blank on blue; blue is attribute palette 1 -> DAC 1 (0, 0, 2Ah).
  Poke8(0xB800, uint16_t((2 * 80 + 5) * 2), ' ');
  Poke8(0xB800, uint16_t((2 * 80 + 5) * 2 + 1), 0x1F);
  f = Render();
  const uint8_t* px = Pixel(f, 5 * 9 + 4, 2 * 16 + 7);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0x2A * 255 / 63);
  // Brown (attribute 6) goes through palette register 6 = 14h.
  Poke8(0xB800, 1, 0x60);
  f = Render();
  px = Pixel(f, 3, 3);
  EXPECT_EQ(px[0], 0x2A * 255 / 63);
  EXPECT_EQ(px[1], 0x15 * 255 / 63);
  EXPECT_EQ(px[2], 0);
}

// Every dot of a screen of all characters and attributes as the glyphs give
// it: eight from the font's row, the ninth column of the line-drawing
// characters (C0h-DFh) repeating the eighth, blinking attributes with the
// background's top bit dropped.
TEST_F(VgaDeviceTest, TextModeDotsFollowTheGlyphs) {
  BiosSetMode(0x03);
  for (bool blink : {true, false}) {
    In8(0x3DA);  // the attribute controller's flip-flop to its index
    Out8(0x3C0, 0x30);
    Out8(0x3C0, blink ? 0x0C : 0x04);  // line graphics, with or without blinking
    uint32_t seed = 7;
    std::vector<uint8_t> chars(80 * 25), attrs(80 * 25);
    for (int cell = 0; cell < 80 * 25; ++cell) {
      seed = seed * 1103515245 + 12345;
      chars[size_t(cell)] = uint8_t(cell < 256 ? cell : seed >> 24);
      attrs[size_t(cell)] = uint8_t(seed >> 16);
      Poke8(0xB800, uint16_t(2 * cell), chars[size_t(cell)]);
      Poke8(0xB800, uint16_t(2 * cell + 1), attrs[size_t(cell)]);
    }
    pc::IndexedFrame f;
    vga().RenderIndexed(f);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    const uint8_t* font = pc::RomFont8x8();
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 720; ++x) {
        const int cell = y / 16 * 80 + x / 9;
        const uint8_t ch = chars[size_t(cell)], at = attrs[size_t(cell)];
        const uint8_t bits = font[ch * 8 + y % 16 / 2];
        const int dot = x % 9;
        const bool on = dot < 8 ? (bits & (0x80 >> dot)) != 0 : ch >= 0xC0 && ch <= 0xDF && (bits & 1);
        const uint8_t want = on ? at & 15 : blink ? (at >> 4) & 7 : at >> 4;
        wrong += f.pixels[size_t(y) * 720 + x] != want;
      }
    EXPECT_EQ(wrong, 0) << (blink ? "blinking" : "bright backgrounds");
  }
}

}  // namespace

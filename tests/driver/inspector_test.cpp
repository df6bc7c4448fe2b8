// The inspector shows what the machine holds: the palette grid the DAC, the
// pages the video memory, the voices the card's registers, the pattern the
// row the player read last.
#include "frontend/inspector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "driver/driver.h"
#include "platform/bios.h"
#include "platform/gus_card.h"
#include "platform/rom_font.h"
#include "support/test_machine.h"

namespace {

using frontend::Inspector;

struct Watcher : pc::TraceSink {
  explicit Watcher(const pc::Machine& m) : machine(m) {}
  void OnTrace(const pc::TraceEvent& e) override {
    state.OnTrace(e, machine);
    if (e.kind == pc::TraceKind::kRow) lastRow = e;
  }
  const pc::Machine& machine;
  frontend::ShowState state;
  pc::TraceEvent lastRow{pc::TraceKind::kRow, {}, -1, -1};
};

uint8_t Scale6(uint8_t v) { return uint8_t((v & 63) * 255 / 63); }

const uint8_t* Pixel(const pc::Frame& f, int x, int y) {
  return f.rgb.data() + (size_t(y) * f.width + x) * 3;
}

class InspectorAt : public ::testing::TestWithParam<double> {};

TEST_P(InspectorAt, PanelsShowWhatTheMachineHolds) {
  const double seconds = GetParam();
  pc::Machine m(kivtest::DefaultConfig());
  Watcher watch(m);
  pc::SetTraceSink(&watch);
  kivtest::RunProgram(m, &RunDemo, pc::SecondsToTicks(seconds));
  pc::SetTraceSink(nullptr);
  ASSERT_GE(m.seconds(), seconds);

  pc::Frame show, out;
  m.vga.Render(show);
  Inspector inspector;
  inspector.Render(m, watch.state, show, out);
  ASSERT_EQ(out.width, Inspector::kWidth);
  ASSERT_EQ(out.height, Inspector::kHeight);
  kivtest::WritePng(kivtest::FreshTestDir("inspector") / "layout.png", out);

  // Every cell of the palette grid in the DAC's colour.
  for (int i = 0; i < 256; ++i) {
    const int x = Inspector::kRightX + (i % 16) * Inspector::kPaletteCell + Inspector::kPaletteCell / 2;
    const int y = Inspector::kPaletteY + (i / 16) * Inspector::kPaletteCell + Inspector::kPaletteCell / 2;
    const uint8_t* p = Pixel(out, x, y);
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(p[c], Scale6(m.vga.dac(i, c))) << "entry " << i << " component " << c;
  }

  // The pages: page 0's top left corner inside the mark holds plane byte 4*o+p.
  const uint8_t* vram = reinterpret_cast<const uint8_t*>(m.vga.planeWords());
  for (int x = 8; x < 300; x += 37) {
    const int y = 150;
    const uint32_t i = uint32_t(y) * 320 + uint32_t(x);  // 80-byte lines in both of the show's modes
    const uint8_t v = vram[i] & m.vga.dacMask();
    const uint8_t* p = Pixel(out, Inspector::kPagesX + x, Inspector::kPagesY + y);
    EXPECT_EQ(p[0], Scale6(m.vga.dac(v, 0))) << x;
    EXPECT_EQ(p[2], Scale6(m.vga.dac(v, 2))) << x;
  }

  const frontend::Panels panels = frontend::ReadPanels(m, watch.state);
  // The pattern: the highlighted row is the row read last, its cells the bytes there.
  ASSERT_GE(watch.lastRow.row, 0);
  EXPECT_EQ(panels.highlightedRow, watch.lastRow.row);
  const auto& cells = panels.rows.at(size_t(panels.highlightedRow - panels.firstRow));
  ASSERT_EQ(int(cells.size()), watch.lastRow.channels);
  for (int c = 0; c < watch.lastRow.channels; ++c) {
    const uint32_t a = watch.lastRow.address + uint32_t(c) * 4;
    const uint8_t b0 = m.memory.ReadLinear(a), b1 = m.memory.ReadLinear(a + 1),
                  b2 = m.memory.ReadLinear(a + 2), b3 = m.memory.ReadLinear(a + 3);
    EXPECT_EQ(cells[c].period, (b0 & 0x0F) * 256 + b1) << c;
    EXPECT_EQ(cells[c].sample, (b0 & 0xF0) + (b2 >> 4)) << c;
    EXPECT_EQ(cells[c].effect, b2 & 0x0F) << c;
    EXPECT_EQ(cells[c].param, b3) << c;
  }
  // The highlight band lies behind the row read and nowhere else.
  const int bandX = Inspector::kRightX - 1;
  for (size_t r = 0; r < panels.rows.size(); ++r) {
    const int y = Inspector::kPatternY + int(r) * Inspector::kLine + 3;
    const bool lit = Pixel(out, bandX, y)[2] != Pixel(out, bandX, Inspector::kHeight - 2)[2];
    EXPECT_EQ(lit, panels.firstRow + int(r) == panels.highlightedRow) << "row " << panels.firstRow + int(r);
  }

  // The voices: each running voice of the active ones, with its registers.
  const pc::GusCard& card = *m.gus();
  size_t k = 0;
  for (int n = 0; n < card.activeVoices(); ++n) {
    const pc::GusVoice& g = card.voice(n);
    if (!g.running()) continue;
    ASSERT_LT(k, panels.voices.size());
    const frontend::VoiceView& v = panels.voices[k++];
    EXPECT_EQ(v.voice, n);
    EXPECT_EQ(v.volume, g.volume);
    EXPECT_EQ(v.pan, g.pan);
    EXPECT_NEAR(v.hz, g.frequency / 1024.0 * card.outputRate(), 1e-6);
    EXPECT_NEAR(v.position, (double(g.current) - g.start) / (double(g.end) - g.start), 1e-9);
  }
  EXPECT_EQ(k, panels.voices.size());
  EXPECT_GT(k, 0u) << "the music plays";
}

INSTANTIATE_TEST_SUITE_P(Show, InspectorAt, ::testing::Values(12.0, 61.5));

TEST(Inspector, NamesNotesAndEffects) {
  const struct {
    int period;
    const char* note;
  } notes[] = {{428, "C-2"}, {856, "C-1"}, {214, "C-3"}, {404, "C#2"}, {113, "B-3"}, {0, "---"}};
  for (const auto& n : notes) EXPECT_EQ(frontend::PeriodNote(n.period), n.note) << n.period;
  const struct {
    int effect, param;
    const char* name;
  } effects[] = {{0, 0, ""},           {0, 0x37, "arpeggio"}, {0xA, 0x04, "vol slide"},
                 {0xF, 0x06, "speed"}, {0xF, 0x7D, "tempo"},  {0xE, 0xC3, "note cut"},
                 {0xD, 0, "break"}};
  for (const auto& e : effects) EXPECT_EQ(frontend::EffectName(e.effect, e.param), e.name) << e.effect;
}

// Between scenes the header names the scene that ended, not as if it still
// ran; an eight-channel module shows all eight channels in the pattern.
TEST(Inspector, NamesTheSceneOnlyWhileItRunsAndShowsEveryChannel) {
  const struct {
    double seconds;
    const char* scene;  // the header's second line holds it
    bool running;
    int channels;
  } cases[] = {
      {12, "IntroTitles", true, 6}, {33, "after IntroTitles", false, 6}, {250, "CubeLightScene", true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    pc::Machine m(kivtest::DefaultConfig());
    Watcher watch(m);
    pc::SetTraceSink(&watch);
    kivtest::RunProgram(m, &RunDemo, pc::SecondsToTicks(c.seconds));
    pc::SetTraceSink(nullptr);
    const frontend::Panels p = frontend::ReadPanels(m, watch.state);
    ASSERT_GE(p.header.size(), 2u);
    EXPECT_NE(p.header[1].find(c.scene), std::string::npos) << p.header[1];
    EXPECT_EQ(p.header[1].find("fps") != std::string::npos, c.running) << p.header[1];
    ASSERT_EQ(p.channels, c.channels);
    const int columns = (Inspector::kWidth - Inspector::kRightX) / 8;
    for (size_t r = 0; r < p.rows.size(); ++r) {
      const std::string line = frontend::PatternLine(p, r, columns);
      const frontend::PatternCell& last = p.rows[r].back();
      char tail[8];
      std::snprintf(tail, sizeof tail, "%X%02X", last.effect, last.param);
      EXPECT_LE(int(line.size()), columns);
      EXPECT_EQ(line.substr(line.size() - 3), tail) << line;
    }
  }
}

// In the text mode the memory panel shows the text pages as characters in
// their attributes' colours, not as planar pixels.
TEST(Inspector, ShowsTextModeMemoryAsText) {
  pc::Machine m(kivtest::DefaultConfig());
  m.bios.SetVideoMode(3);
  const char* text = "AM";
  for (int i = 0; i < 2; ++i) {
    m.vga.plane(0)[uint32_t(81 + i)] = uint8_t(text[i]);  // row 1, columns 1 and 2
    m.vga.plane(1)[uint32_t(81 + i)] = 0x1E;              // yellow on blue
  }
  pc::Frame show, out;
  m.vga.Render(show);
  Inspector inspector;
  inspector.Render(m, frontend::ShowState{}, show, out);
  auto colour = [&](int index) {
    const int dac = m.vga.attr(index);
    return std::array<uint8_t, 3>{Scale6(m.vga.dac(dac, 0)), Scale6(m.vga.dac(dac, 1)),
                                  Scale6(m.vga.dac(dac, 2))};
  };
  const auto fg = colour(0x0E), bg = colour(0x01);
  const uint8_t* font = pc::RomFont8x8();
  for (int i = 0; i < 2; ++i)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = Pixel(out, Inspector::kPagesX + (1 + i) * 8 + x, Inspector::kPagesY + 8 + y);
        const auto want = font[uint8_t(text[i]) * 8 + y] & (0x80 >> x) ? fg : bg;
        ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), want) << text[i] << " " << x << "," << y;
      }
}

}  // namespace

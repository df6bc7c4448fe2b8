#include "frontend/inspector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/viewer.h"
#include "output/picture.h"
#include "platform/gus_card.h"
#include "platform/rom_font.h"
#include "platform/vga_regs.h"

namespace frontend {

namespace {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBackground{16, 16, 24}, kText{220, 220, 220}, kDim{120, 120, 140}, kMark{255, 230, 0},
    kHighlight{60, 60, 120}, kBarBack{40, 40, 56}, kBar{90, 200, 120};

// Widens a 6-bit DAC level to 8 bits: 63 becomes 255 and 32 becomes 129. The mask drops the upper
// two bits.
uint8_t Scale6(uint8_t v) { return uint8_t((v & 63) * 255 / 63); }

// Keeps a reference, so the frame must outlive the canvas and its rgb buffer must already have the
// full size. All drawing ends in Put, which clips, so callers may run past the edges.
class Canvas {
 public:
  explicit Canvas(pc::Frame& f) : f_(f) {}
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= f_.width || y >= f_.height) return;
    uint8_t* p = f_.rgb.data() + (size_t(y) * f_.width + x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) Put(x + i, y + j, c);
  }
  void Text(int x, int y, const std::string& s, Rgb c = kText) {
    const uint8_t* font = pc::RomFont8x8();
    for (size_t n = 0; n < s.size(); ++n) {
      // Eight bytes per glyph, one per row, with the leftmost pixel in the top bit. The cast
      // matters where char is signed: codes from 80h up would index before the font.
      const uint8_t* g = font + uint8_t(s[n]) * 8;
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
          if (g[r] & (0x80 >> b)) Put(x + int(n) * 8 + b, y + r, c);
    }
  }
  // A bar of `w` pixels filled to `share` (0..1).
  void Bar(int x, int y, int w, double share) {
    // The bar is six pixels high and one pixel down, which centres it in an eight-pixel text line.
    // The clamp keeps a share outside 0..1 from drawing past the bar's own width.
    Fill(x, y + 1, w, 6, kBarBack);
    Fill(x, y + 1, int(std::lround(std::clamp(share, 0.0, 1.0) * w)), 6, kBar);
  }

 private:
  pc::Frame& f_;
};

// Text beyond 159 characters is cut off. The arguments go straight to snprintf, so strings must be
// passed with c_str() and types must match the format.
std::string Format(const char* fmt, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

void ShowState::OnTrace(const pc::TraceEvent& e, const pc::Machine& m) {
  switch (e.kind) {
    case pc::TraceKind::kSceneStart:
      scene = std::string(e.name);
      inScene = true;
      ++step;
      sceneStartTick = m.ticks();
      sceneFrames = 0;
      break;
    case pc::TraceKind::kSceneEnd:
      if (e.name == scene) inScene = false;
      break;
    case pc::TraceKind::kFrame:
      ++sceneFrames;
      break;
    case pc::TraceKind::kMode:
      mode = std::string(e.name);
      break;
    case pc::TraceKind::kMusicWait:
      waitOrder = e.order;
      waitRow = e.row;
      waiting = true;
      waitTimedOut = false;
      break;
    case pc::TraceKind::kMusicReached:
    case pc::TraceKind::kMusicTimedOut:
      waitOrder = e.order;
      waitRow = e.row;
      waiting = false;
      waitTimedOut = e.kind == pc::TraceKind::kMusicTimedOut;
      break;
    case pc::TraceKind::kRow:
      order = e.order;
      row = e.row;
      rowAddress = e.address;
      channels = e.channels;
      break;
    default:
      break;
  }
}

// Semitones count from C-0, twelve to an octave: 24 is "C-2" and 33 is "A-2". The limit of 119
// keeps the octave a single digit.
std::string NoteName(int semitone) {
  static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (semitone < 0 || semitone > 119) return "???";
  return std::string(names[semitone % 12]) + char('0' + semitone / 12);
}

std::string PeriodNote(int period) {
  if (period <= 0) return "---";
  // Period 428 is semitone 24, C-2. Halving the period raises the note an octave, so 214 gives
  // C-3; periods in between go to the nearest semitone.
  return NoteName(int(std::lround(12 * std::log2(428.0 / period))) + 24);
}

std::string EffectName(int effect, int param) {
  static const char* names[16] = {
      "arpeggio", "porta up", "porta down", "tone porta", "vibrato", "porta+vol", "vib+vol",  "tremolo",
      "pan",      "offset",   "vol slide",  "jump",       "volume",  "break",     "extended", "speed"};
  // Effect 0 with parameter 0 means no effect, not an arpeggio; Render shows the empty name as
  // "-".
  if (effect == 0 && param == 0) return "";
  if (effect == 0xE) {
    static const char* ext[16] = {"filter",   "fine up",    "fine down",     "glissando",
                                  "vib wave", "finetune",   "loop",          "trem wave",
                                  "pan",      "retrigger",  "fine vol+",     "fine vol-",
                                  "note cut", "note delay", "pattern delay", "invert loop"};
    // Extended effects keep their number in the upper half of the parameter: 93h selects entry 9,
    // "retrigger".
    return ext[(param >> 4) & 15];
  }
  // One effect number serves two purposes, split by the parameter: 1Fh still sets the speed, 20h
  // is already a tempo.
  if (effect == 0xF) return param < 0x20 ? "speed" : "tempo";
  return names[effect & 15];
}

Panels ReadPanels(const pc::Machine& m, const ShowState& s) {
  Panels p;
  p.seconds = m.seconds();
  p.retrace = m.frameCount();
  const double sceneSeconds = double(m.ticks() - s.sceneStartTick) / pc::kTimerHz;
  p.sceneFps = sceneSeconds > 0 ? double(s.sceneFrames) / sceneSeconds : 0;
  p.header.push_back(
      Format("clock %9.3f s   retrace %llu", p.seconds, static_cast<unsigned long long>(p.retrace)));
  if (s.inScene)
    p.header.push_back(Format("step %d  %s  %.1f fps", s.step, s.scene.c_str(), p.sceneFps));
  else
    p.header.push_back(Format("step %d  %s", s.step, s.scene.empty() ? "-" : ("after " + s.scene).c_str()));
  if (s.waitOrder < 0)
    p.header.push_back("cue: none yet");
  else
    p.header.push_back(Format("cue: %s order %d row %d",
                              s.waiting        ? "waits for"
                              : s.waitTimedOut ? "gave up on"
                                               : "reached",
                              s.waitOrder, s.waitRow));
  if (s.row >= 0)
    p.header.push_back(Format("music: order %d row %d (%d channels)", s.order, s.row, s.channels));
  else
    p.header.push_back("music: no row read yet");
  const pc::Vga& v = m.vga;
  p.header.push_back(Format("mode %s  start %04Xh  line width %d bytes",
                            s.mode.empty() ? "-" : s.mode.c_str(), v.displayedStart(),
                            v.crtc(vgareg::crtc::kOffset) * 2));

  if (const pc::GusCard* card = const_cast<pc::Machine&>(m).gus()) {
    const double rate = card->outputRate();
    for (int n = 0; n < card->activeVoices(); ++n) {
      const pc::GusVoice& g = card->voice(n);
      if (!g.running()) continue;
      VoiceView vv;
      vv.voice = n;
      vv.hz = g.frequency / 1024.0 * rate;
      vv.note = vv.hz > 0 ? NoteName(int(std::lround(12 * std::log2(vv.hz / 8363.0))) + 24) : "---";
      vv.volume = g.volume;
      vv.pan = g.pan;
      const double span = double(g.end) - double(g.start);
      vv.position = span > 0 ? (double(g.current) - double(g.start)) / span : 0;
      p.voices.push_back(vv);
    }
  }

  if (s.row >= 0 && s.channels > 0 && s.channels <= 8) {
    p.channels = s.channels;
    p.highlightedRow = s.row;
    const uint32_t rowBytes = uint32_t(s.channels) * 4;
    const uint32_t pattern = s.rowAddress - uint32_t(s.row) * rowBytes;
    p.firstRow = std::max(0, s.row - Inspector::kPatternRowsAround);
    const int last = std::min(63, s.row + Inspector::kPatternRowsAround);
    for (int r = p.firstRow; r <= last; ++r) {
      std::vector<PatternCell> cells;
      for (int c = 0; c < s.channels; ++c) {
        const uint32_t a = pattern + uint32_t(r) * rowBytes + uint32_t(c) * 4;
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = m.memory.ReadLinear(a + uint32_t(i));
        cells.push_back({(b[0] & 0x0F) << 8 | b[1], (b[0] & 0xF0) | b[2] >> 4, b[2] & 0x0F, b[3]});
      }
      p.rows.push_back(std::move(cells));
    }
  }
  return p;
}

namespace {

// Video memory in a graphics mode: byte 4o+p is plane p at offset o, which is
// pixel 4o+p of a planar screen and address 4o+p of the chain-4 one; four
// pages of 200 lines of the CRTC's line width, the displayed area marked.
void GraphicsPages(Canvas& c, const pc::Vga& v, const Rgb* pal) {
  const bool chain4 = (v.seq(vgareg::seq::kMemoryMode) & vgareg::seq::kChain4) != 0;
  c.Text(
      Inspector::kPagesX + 4, Inspector::kPagesY - 12,
      chain4 ? "video memory: the mode 13h screen (linear)" : "video memory: four planar pages of 200 lines",
      kDim);
  const int lineBytes = std::max(1, v.crtc(vgareg::crtc::kOffset) * 2);
  const int linePixels = chain4 ? 320 : lineBytes * 4;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.planeWords());
  const uint8_t mask = v.dacMask();
  const int startLine = int(uint32_t(v.displayedStart()) * 4 / uint32_t(linePixels));
  const uint8_t maxScan = v.crtc(vgareg::crtc::kMaxScanLine);
  const int linesPerRow =
      ((maxScan & vgareg::crtc::kScanLinesMask) + 1) * ((maxScan & vgareg::crtc::kDoubleScan) ? 2 : 1);
  const int shownLines = 400 / linesPerRow;
  for (int page = 0; page < 4; ++page) {
    const int px = Inspector::kPagesX + (page & 1) * 320, py = Inspector::kPagesY + (page >> 1) * 200;
    for (int y = 0; y < 200; ++y) {
      const int line = page * 200 + y;
      for (int x = 0; x < 320; ++x) {
        const uint32_t i = uint32_t(line) * uint32_t(linePixels) + uint32_t(x) * uint32_t(linePixels) / 320;
        c.Put(px + x, py + y, i < 4 * pc::Vga::kPlaneSize ? pal[bytes[i] & mask] : kBackground);
      }
      if (line >= startLine && line < startLine + shownLines) {
        c.Put(px, py + y, kMark);
        c.Put(px + 319, py + y, kMark);
        if (line == startLine || line == startLine + shownLines - 1)
          for (int x = 0; x < 320; ++x) c.Put(px + x, py + y, kMark);
      }
    }
    c.Text(px + 2, py + 2, Format("%d %04Xh", page, unsigned(page * 200 * linePixels / 4)), kMark);
  }
}

// Video memory in the text mode: characters in plane 0, attributes in plane
// 1, a cell at each offset. The first two of the BIOS's pages of 80x25 cells
// (4 KB apart), each character in the 8x8 font in its attribute's colours;
// the displayed page marked.
void TextPages(Canvas& c, const pc::Vga& v, const Rgb* pal) {
  namespace attr = vgareg::attr;
  c.Text(Inspector::kPagesX + 4, Inspector::kPagesY - 12,
         "video memory: text pages of 80x25 characters and attributes", kDim);
  Rgb colours[16];
  const uint8_t select = v.attr(attr::kColorSelect), mode = v.attr(attr::kModeControl);
  for (int i = 0; i < 16; ++i) {
    uint8_t index = v.attr(attr::kPalette0 + i) & 0x3F;
    if (mode & attr::kPaletteBits54) index = uint8_t((index & 0x0F) | ((select & 0x03) << 4));
    index = uint8_t(index | ((select & 0x0C) << 4));
    colours[i] = pal[index & v.dacMask()];
  }
  const bool blink = (mode & attr::kBlink) != 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.planeWords());
  const uint8_t* font = pc::RomFont8x8();
  constexpr uint32_t kPageCells = 0x800;
  const uint32_t shownPage = v.displayedStart() / kPageCells;
  for (uint32_t page = 0; page < 2; ++page) {
    const int px = Inspector::kPagesX, py = Inspector::kPagesY + int(page) * 200;
    for (int r = 0; r < 25; ++r)
      for (int col = 0; col < 80; ++col) {
        const uint32_t o = page * kPageCells + uint32_t(r * 80 + col);
        const uint8_t ch = bytes[4 * o], at = bytes[4 * o + 1];
        const Rgb fg = colours[at & 15], bg = colours[blink ? (at >> 4) & 7 : at >> 4];
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            c.Put(px + col * 8 + x, py + r * 8 + y, font[ch * 8 + y] & (0x80 >> x) ? fg : bg);
      }
    if (page == shownPage) {
      c.Fill(px, py, 640, 1, kMark);
      c.Fill(px, py + 199, 640, 1, kMark);
      c.Fill(px, py, 1, 200, kMark);
      c.Fill(px + 639, py, 1, 200, kMark);
    }
    c.Text(px + 560, py + 2, Format("%u %04Xh", page, unsigned(page * kPageCells * 2)), kMark);
  }
}

}  // namespace

std::string PatternLine(const Panels& p, size_t r, int columns) {
  const bool compact = 2 + p.channels * 11 > columns;
  std::string text = Format("%02d", p.firstRow + int(r));
  for (const PatternCell& cell : p.rows[r])
    text += Format(compact ? " %s%02X%X%02X" : " %s %02X %X%02X", PeriodNote(cell.period).c_str(),
                   cell.sample, cell.effect, cell.param);
  return text.substr(0, size_t(columns));
}

void Inspector::Render(const pc::Machine& m, const ShowState& s, const pc::Frame& show, pc::Frame& out) {
  out.width = kWidth;
  out.height = kHeight;
  out.rgb.resize(size_t(kWidth) * kHeight * 3);
  Canvas c(out);
  c.Fill(0, 0, kWidth, kHeight, kBackground);

  output::ScaleFrame(show, kShowW, kShowH, scaled_);
  for (int y = 0; y < kShowH; ++y)
    std::copy_n(scaled_.rgb.data() + size_t(y) * kShowW * 3, kShowW * 3,
                out.rgb.data() + (size_t(kShowY + y) * kWidth + kShowX) * 3);

  const pc::Vga& v = m.vga;
  Rgb pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = {Scale6(v.dac(i, 0)), Scale6(v.dac(i, 1)), Scale6(v.dac(i, 2))};
  if (v.textMode())
    TextPages(c, v, pal);
  else
    GraphicsPages(c, v, pal);

  const Panels p = ReadPanels(m, s);
  for (size_t i = 0; i < p.header.size(); ++i) c.Text(kRightX, 8 + int(i) * kLine, p.header[i]);

  c.Text(kRightX, kPaletteY - 12, "DAC palette", kDim);
  for (int i = 0; i < 256; ++i)
    c.Fill(kRightX + (i % 16) * kPaletteCell, kPaletteY + (i / 16) * kPaletteCell, kPaletteCell - 1,
           kPaletteCell - 1, pal[i]);

  c.Text(kRightX, kVoicesY - 12, "voice note   Hz    volume        pan     position", kDim);
  int y = kVoicesY;
  for (const VoiceView& vv : p.voices) {
    c.Text(kRightX, y, Format("%2d  %s %6.0f", vv.voice, vv.note.c_str(), vv.hz));
    c.Bar(kRightX + 128, y, 100, vv.volume / 4095.0);
    c.Fill(kRightX + 240, y + 1, 64, 6, kBarBack);
    c.Fill(kRightX + 240 + vv.pan * 4, y, 4, 8, kMark);
    c.Bar(kRightX + 320, y, 280, vv.position);
    y += kLine;
    if (y > kPatternY - 24) break;
  }

  c.Text(kRightX, kPatternY - 12, "pattern", kDim);
  for (size_t r = 0; r < p.rows.size(); ++r) {
    const int row = p.firstRow + int(r), ry = kPatternY + int(r) * kLine;
    if (row == p.highlightedRow) c.Fill(kRightX - 2, ry - 1, kWidth - kRightX - 4, kLine, kHighlight);
    const std::string text = PatternLine(p, r, (kWidth - kRightX) / 8);
    c.Text(kRightX, ry, text, row == p.highlightedRow ? kMark : kText);
  }
  if (p.highlightedRow >= 0) {
    const std::vector<PatternCell>& now = p.rows[size_t(p.highlightedRow - p.firstRow)];
    int ey = kPatternY + (2 * kPatternRowsAround + 2) * kLine;
    for (int ch = 0; ch < p.channels; ++ch) {
      std::string name = EffectName(now[size_t(ch)].effect, now[size_t(ch)].param);
      c.Text(kRightX + (ch % 4) * 152, ey + (ch / 4) * kLine,
             Format("%d:%s", ch + 1, name.empty() ? "-" : name.c_str()));
    }
  }
  c.Text(kRightX, kKeysY - 12, "keys", kDim);
  for (size_t i = 0; i < ViewerKeyLines().size(); ++i)
    c.Text(kRightX, kKeysY + int(i) * kLine, ViewerKeyLines()[i], kDim);
}

}  // namespace frontend

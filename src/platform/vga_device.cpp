#include "platform/vga_device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/machine.h"
#include "platform/rom_font.h"
#include "platform/vga_regs.h"

namespace pc {

namespace {
namespace attr = vgareg::attr;
namespace crtc = vgareg::crtc;
namespace gc = vgareg::gc;
namespace port = vgareg::port;
namespace seq = vgareg::seq;
// The 70 Hz modes' frame as their CRTC values lay it out (the BIOS mode
// tables: vertical total 1BFh + 2, blanking from 196h to the line whose low
// byte is B9h, retrace from 19Ch to the line whose low 4 bits are Eh): 449
// lines, of which 400 are shown; the vertical blanking spans lines 406 to
// 441, the retrace pulse lines 412 and 413. The machine's retrace event, at
// which the start address is latched, is line 412. Input Status 1 reports
// the retrace from there to the end of the blanking, 29 lines (923 us): a
// waiting program still sees it when a timer interrupt has run over the
// two-line pulse (docs/vga-timing.md).
constexpr uint64_t kLinesPerFrame = 449;
constexpr uint64_t kRetraceStartLine = 412, kBlankingEndLine = 441;
constexpr uint64_t kStatusLines = kBlankingEndLine - kRetraceStartLine;

// A 6-bit DAC level as 8 bits (0..63 to 0..255), from a table.
constexpr std::array<uint8_t, 64> kScale6 = [] {
  std::array<uint8_t, 64> t{};
  for (int v = 0; v < 64; ++v) t[size_t(v)] = uint8_t(v * 255 / 63);
  return t;
}();
uint8_t Scale6(uint8_t v) { return kScale6[v & 63]; }

// The bytes of a plane word that a 4-bit plane set selects.
constexpr uint32_t PlaneBytes(uint8_t planes) {
  return (planes & 1 ? 0xFFu : 0) | (planes & 2 ? 0xFF00u : 0) | (planes & 4 ? 0xFF0000u : 0) |
         (planes & 8 ? 0xFF000000u : 0);
}
// PlaneBytes by plane set, for the map mask writes drawing code makes per pixel.
constexpr auto kPlaneBytes = [] {
  std::array<uint32_t, 16> t{};
  for (uint8_t p = 0; p < 16; ++p) t[p] = PlaneBytes(p);
  return t;
}();
}  // namespace

static_assert(std::endian::native == std::endian::little, "plane bytes are packed little-endian");

Vga::Vga(Machine& m) : machine_(m), vram_(new uint32_t[kPlaneSize]) { Reset(); }

void Vga::Reset() {
  touched_ = true;
  std::memset(vram_.get(), 0, 4 * kPlaneSize);
  latches_ = 0;
  std::memset(seq_, 0, sizeof seq_);
  std::memset(gc_, 0, sizeof gc_);
  std::memset(crtc_, 0, sizeof crtc_);
  std::memset(attr_, 0, sizeof attr_);
  std::memset(dac_, 0, sizeof dac_);
  std::memset(dacLevels8_, 0, sizeof dacLevels8_);
  seqIndex_ = gcIndex_ = crtcIndex_ = attrIndex_ = 0;
  attrFlipFlop_ = false;
  misc_ = 0;
  dacWriteIndex_ = dacReadIndex_ = dacWriteComponent_ = dacReadComponent_ = dacState_ = 0;
  dacMask_ = 0xFF;
  displayedStart_ = 0;
  lastStatusAt_ = UINT64_MAX;
  lastStatus_ = 0;
  seq_[seq::kMapMask] = seq::kAllPlanes;
  gc_[gc::kBitMask] = 0xFF;
  UpdateAddressing();
}

void Vga::UpdateAddressing() {
  // Memory Map Select: where the window sits in A0000h..BFFFFh.
  static constexpr uint32_t kBase[4] = {0x00000, 0x00000, 0x10000, 0x18000};
  static constexpr uint32_t kSize[4] = {0x20000, 0x10000, 0x08000, 0x08000};
  int map = (gc_[gc::kMisc] >> 2) & 3;
  windowBase_ = kBase[map];
  if (seq_[seq::kMemoryMode] & seq::kChain4) {
    // Linear address A: plane A & 3, plane offset A >> 2.
    addrShift_ = 2;
    for (int i = 0; i < 4; ++i) planeFilter_[i] = PlaneBytes(uint8_t(1 << i));
  } else if (!(seq_[seq::kMemoryMode] & seq::kOddEvenOff)) {
    // Even addresses in planes 0 and 2, odd ones in planes 1 and 3.
    addrShift_ = 1;
    for (int i = 0; i < 4; ++i) planeFilter_[i] = PlaneBytes((i & 1) ? 0x0A : 0x05);
  } else {
    addrShift_ = 0;
    for (int i = 0; i < 4; ++i) planeFilter_[i] = PlaneBytes(seq::kAllPlanes);
  }
  windowSize_ = std::min<uint32_t>(kSize[map], kPlaneSize << addrShift_);
  // Write mode 1 writes the latches; every other mode writes the data as mode 0 does.
  writeKind_ = (gc_[gc::kMode] & gc::kWriteModeMask) == 1 ? kWriteLatches : kWritePlain;
  UpdateReadShift();
  UpdateWriteMasks();
}

void Vga::UpdateReadShift() {
  // The plane a read returns, by address bits 0-1, for the addressing in addrShift_.
  uint8_t readMap = gc_[gc::kReadMapSelect] & 3;
  for (int i = 0; i < 4; ++i) {
    uint8_t plane = addrShift_ == 2   ? uint8_t(i)
                    : addrShift_ == 1 ? uint8_t((readMap & 2) | (i & 1))
                                      : readMap;
    readShift_[i] = uint8_t(8 * plane);
  }
}

void Vga::UpdateWriteMasks() {
  uint8_t mapMask = seq_[seq::kMapMask];
  uint32_t enabled = kPlaneBytes[mapMask & seq::kAllPlanes];
  for (int i = 0; i < 4; ++i) writeMask_[i] = enabled & planeFilter_[i];
  linearStores_ = addrShift_ == 2 && writeKind_ == kWritePlain && enabled == 0xFFFFFFFFu;
}

// The addressing derives from the registers alone, so only a changed value
// of a register it reads needs it recomputed.
void Vga::SetSeq(int index, uint8_t v) {
  uint8_t& r = seq_[index & 7];
  if (r == v) return;
  r = v;
  touched_ = true;
  if ((index & 7) == seq::kMapMask)
    UpdateWriteMasks();
  else if ((index & 7) == seq::kMemoryMode)
    UpdateAddressing();
}
void Vga::SetGc(int index, uint8_t v) {
  uint8_t& r = gc_[index & 15];
  if (r == v) return;
  r = v;
  touched_ = true;
  switch (index & 15) {
    case gc::kReadMapSelect:
      UpdateReadShift();
      break;
    case gc::kMode:
    case gc::kMisc:
      UpdateAddressing();
      break;
    default:
      break;  // held, not applied
  }
}
void Vga::SetCrtc(int index, uint8_t v) {
  crtc_[index & 31] = v;
  touched_ = true;
}

void Vga::SetDac(int entry, uint8_t r, uint8_t g, uint8_t b) {
  touched_ = true;
  uint8_t* e = dac_ + (entry & 255) * 3;
  e[0] = r & 63;
  e[1] = g & 63;
  e[2] = b & 63;
  uint8_t* levels = dacLevels8_ + (entry & 255) * 3;
  for (int k = 0; k < 3; ++k) levels[k] = Scale6(e[k]);
}

// ----------------------------------------------------------------- ports --

uint64_t Vga::RetracePulse() {
  return uint64_t(kTimerHz) * kSubTicksPerTick * kStatusLines / (kRetraceHz * kLinesPerFrame);
}

uint64_t Vga::RetraceBefore(uint64_t t) const {
  // Frame 0 starts at power-on without a retrace.
  return t >= machine_.nextRetraceAt() ? machine_.nextRetraceAt() : machine_.lastRetraceAt();
}

uint8_t Vga::StatusAt(uint64_t t) const {
  // Bit 3: vertical retrace, from the retrace's start to the end of the
  // vertical blanking. Bit 0 (display disabled) is set with it; the
  // horizontal blanking pulses are not modelled.
  uint64_t start = RetraceBefore(t);
  constexpr uint8_t kInRetrace = vgareg::status::kVerticalRetrace | vgareg::status::kDisplayDisabled;
  return start > 0 && t - start < RetracePulse() ? kInRetrace : 0x00;
}

uint8_t Vga::ReadStatus() {
  attrFlipFlop_ = false;
  uint64_t t = machine_.now();
  uint8_t status = StatusAt(t);
  uint64_t cost = machine_.portReadCost();
  if (pollFastForward_ && cost != 0 && t == lastStatusAt_ + cost && status == lastStatus_) {
    // A loop doing nothing but read this port: the reads until the status
    // changes or the machine's next event all return the same value, so
    // charge their time at once. The read that sees the change, or that runs
    // the event, is made for real.
    uint64_t change = status ? RetraceBefore(t) + RetracePulse() : machine_.nextRetraceAt();
    uint64_t limit = std::min(machine_.checkpoint(), change);
    if (limit > t + cost) {
      uint64_t skip = (limit - t - 1) / cost;
      machine_.Charge(skip * cost);
      t += skip * cost;
    }
  }
  lastStatusAt_ = t;
  lastStatus_ = status;
  return status;
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case port::kInputStatus1:
      return ReadStatus();
    case port::kInputStatus1Mono:
      attrFlipFlop_ = false;
      return StatusAt(machine_.now());
    case port::kAttrIndexData:
      return attrIndex_;
    case port::kAttrDataRead:
      return attr_[attrIndex_ & 31];
    case port::kMiscWrite:
      return 0x00;  // Input Status 0
    case port::kSeqIndex:
      return seqIndex_;
    case port::kSeqData:
      return seq_[seqIndex_ & 7];
    case port::kDacMask:
      return dacMask_;
    case port::kDacReadIndex:
      return dacState_;
    case port::kDacWriteIndex:
      return dacWriteIndex_;
    case port::kDacData: {
      uint8_t v = dac_[dacReadIndex_ * 3 + dacReadComponent_];
      if (++dacReadComponent_ == 3) {
        dacReadComponent_ = 0;
        ++dacReadIndex_;
      }
      return v;
    }
    case port::kMiscRead:
      return misc_;
    case port::kGcIndex:
      return gcIndex_;
    case port::kGcData:
      return gc_[gcIndex_ & 15];
    case port::kCrtcIndex:
      return crtcIndex_;
    case port::kCrtcData:
      return crtc_[crtcIndex_ & 31];
    default:
      return 0xFF;
  }
}

void Vga::Out8(uint16_t port, uint8_t value) {
  touched_ = true;
  switch (port) {
    case port::kAttrIndexData:
      if (!attrFlipFlop_) {
        attrIndex_ = value & attr::kIndexMask;
      } else {
        uint8_t i = attrIndex_ & 31;
        if (i < attr::kCount) attr_[i] = value;
      }
      attrFlipFlop_ = !attrFlipFlop_;
      break;
    case port::kMiscWrite:
      misc_ = value;
      break;
    case port::kSeqIndex:
      seqIndex_ = value;
      break;
    case port::kSeqData:
      if ((seqIndex_ & 7) < seq::kCount) SetSeq(seqIndex_, value);
      break;
    case port::kDacMask:
      dacMask_ = value;
      break;
    case port::kDacReadIndex:
      dacReadIndex_ = value;
      dacReadComponent_ = 0;
      dacState_ = 3;
      break;
    case port::kDacWriteIndex:
      dacWriteIndex_ = value;
      dacWriteComponent_ = 0;
      dacState_ = 0;
      break;
    case port::kDacData:
      dacLatch_[dacWriteComponent_] = value & 63;
      if (++dacWriteComponent_ == 3) {
        dacWriteComponent_ = 0;
        SetDac(dacWriteIndex_++, dacLatch_[0], dacLatch_[1], dacLatch_[2]);
      }
      break;
    case port::kGcIndex:
      gcIndex_ = value;
      break;
    case port::kGcData:
      if ((gcIndex_ & 15) < gc::kCount) SetGc(gcIndex_, value);
      break;
    case port::kCrtcIndex:
      crtcIndex_ = value;
      break;
    case port::kCrtcData: {
      uint8_t i = crtcIndex_ & 31;
      if (i < crtc::kCount) crtc_[i] = value;
      break;
    }
    default:
      break;
  }
}

void Vga::Out16(uint16_t port, uint16_t value) {
  const uint8_t index = uint8_t(value), data = uint8_t(value >> 8);
  switch (port) {
    case port::kSeqIndex:
      seqIndex_ = index;
      if ((index & 7) < seq::kCount) SetSeq(index, data);
      break;
    case port::kGcIndex:
      gcIndex_ = index;
      if ((index & 15) < gc::kCount) SetGc(index, data);
      break;
    default:
      PortDevice::Out16(port, value);
  }
}

void Vga::OnRetraceStart() {
  if (displayedStart_ != startAddress()) touched_ = true;
  displayedStart_ = startAddress();
}

// -------------------------------------------------------------- scan-out --

void Vga::Render(Frame& out) const {
  RenderIndexed(scratch_);
  ToRgb(scratch_, out);
}

void Vga::RenderIndexed(IndexedFrame& out) const {
  if (textMode())
    RenderText(out);
  else
    RenderGraphics(out);
  if (blanked()) std::memset(out.palette, 0, sizeof out.palette);
}

const uint8_t* Vga::RenderShown(IndexedFrame& out) const {
  const uint8_t* shown = textMode() ? nullptr : GraphicsPicture(out);
  if (!shown) {
    RenderIndexed(out);
    return out.pixels.data();
  }
  out.pixels.clear();
  if (blanked()) std::memset(out.palette, 0, sizeof out.palette);
  return shown;
}

void ToRgb(const IndexedFrame& in, Frame& out) {
  out.width = in.width;
  out.height = in.height;
  const size_t n = size_t(in.width) * in.height;
  out.rgb.resize(n * 3);
  const uint8_t* __restrict src = in.pixels.data();
  uint8_t* __restrict dst = out.rgb.data();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* c = in.palette + 3 * src[i];
    dst[3 * i] = c[0];
    dst[3 * i + 1] = c[1];
    dst[3 * i + 2] = c[2];
  }
}

uint32_t Vga::AddressStep() const {
  // The CRTC counts in bytes, words or doublewords (Underline Location bit 6,
  // Mode Control bit 6). Chained and odd/even memory already packs four or
  // two CPU bytes per plane offset, which the matching mode undoes.
  uint32_t factor = (crtc_[crtc::kUnderline] & crtc::kDoubleWord)   ? 4
                    : (crtc_[crtc::kModeControl] & crtc::kByteMode) ? 1
                                                                    : 2;
  uint8_t memoryMode = seq_[seq::kMemoryMode];
  uint32_t packed = (memoryMode & seq::kChain4) ? 4 : !(memoryMode & seq::kOddEvenOff) ? 2 : 1;
  return factor > packed ? factor / packed : 1;
}

// Raster lines the CRTC displays (Vertical Display End + 1, with its overflow bits).
static int DisplayedLines(const uint8_t* crtc) {
  uint8_t overflow = crtc[crtc::kOverflow];
  int vde = crtc[crtc::kVerticalDisplayEnd] | ((overflow & crtc::kOverflowDisplayEnd8) << 7) |
            ((overflow & crtc::kOverflowDisplayEnd9) << 3);
  int lines = vde + 1;
  return lines < 2 ? 400 : std::min(lines, 480);
}

// Raster lines a row of a graphics picture takes, and the lines a row of
// the picture emitted stands for: a monitor shows the 400-line raster; when
// every row takes one line we emit all of them, otherwise each frame row is
// a pair of raster lines.
static int LinesPerRow(const uint8_t* crtc) {
  const uint8_t maxScan = crtc[crtc::kMaxScanLine];
  return ((maxScan & crtc::kScanLinesMask) + 1) * ((maxScan & crtc::kDoubleScan) ? 2 : 1);
}
static int LineStep(int linesPerRow) { return linesPerRow == 1 ? 1 : 2; }

const uint8_t* Vga::GraphicsPicture(IndexedFrame& out) const {
  // 256-colour modes: four pixels per plane offset, one from each plane.
  int lines = DisplayedLines(crtc_);
  const int linesPerRow = LinesPerRow(crtc_), lineStep = LineStep(linesPerRow);
  int height = lines / lineStep;
  const int width = 320;
  const uint16_t stride = uint16_t(crtc_[crtc::kOffset] * 2);
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  out.colours = 256;
  std::memcpy(out.palette, dacLevels8_, sizeof dacLevels8_);
  // Byte addressing, each row once and right after the one before, no wrap.
  if (AddressStep() == 1 && dacMask_ == 0xFF && stride == width / 4 && linesPerRow == lineStep &&
      uint32_t(displayedStart_) + uint32_t(height) * stride <= 0x10000)
    return bytes() + size_t(displayedStart_) * 4;
  return nullptr;
}

void Vga::RenderGraphics(IndexedFrame& out) const {
  const uint8_t* shown = GraphicsPicture(out);
  const int width = out.width, height = out.height;
  out.pixels.resize(size_t(width) * height);
  if (shown) {
    std::memcpy(out.pixels.data(), shown, out.pixels.size());
    return;
  }
  const int linesPerRow = LinesPerRow(crtc_), lineStep = LineStep(linesPerRow);
  uint32_t step = AddressStep();
  uint16_t stride = uint16_t(crtc_[crtc::kOffset] * 2);
  const uint32_t mask = dacMask_ * 0x01010101u;
  const uint8_t* b = bytes();
  uint8_t* dst = out.pixels.data();
  for (int y = 0; y < height; ++y) {
    int row = (y * lineStep) / linesPerRow;
    uint16_t base = uint16_t(displayedStart_ + row * stride);
    if (step == 1 && dacMask_ == 0xFF && base + width / 4 <= 0x10000) {
      // The row's plane words in a run: its pixels as they lie in memory
      // (whole pictures that lie so went in one copy above).
      std::memcpy(dst, b + size_t(base) * 4, size_t(width));
      dst += width;
      continue;
    }
    for (int x = 0; x < width; x += 4) {
      uint32_t four;
      std::memcpy(&four, b + size_t(uint16_t((base + (x >> 2)) * step)) * 4, 4);
      four &= mask;
      std::memcpy(dst, &four, 4);
      dst += 4;
    }
  }
}

// A glyph row's eight bits as eight bytes in memory order, 0xFF for each
// bit set, the leftmost dot (bit 7) first.
constexpr std::array<uint64_t, 256> kDotBytes = [] {
  std::array<uint64_t, 256> t{};
  for (int bits = 0; bits < 256; ++bits)
    for (int x = 0; x < 8; ++x) {
      const uint8_t byte = bits & (0x80 >> x) ? 0xFF : 0;
      if constexpr (std::endian::native == std::endian::little)
        t[size_t(bits)] |= uint64_t(byte) << (8 * x);
      else
        t[size_t(bits)] |= uint64_t(byte) << (8 * (7 - x));
    }
  return t;
}();

void Vga::RenderText(IndexedFrame& out) const {
  // 80x25 cells of 9x16 (8 dots per character when Clocking Mode bit 0 is
  // set); character in plane 0, attribute in plane 1.
  int lines = DisplayedLines(crtc_);
  int cellHeight = (crtc_[crtc::kMaxScanLine] & crtc::kScanLinesMask) + 1;
  int cellWidth = (seq_[seq::kClockingMode] & seq::kEightDotChars) ? 8 : 9;
  int cols = crtc_[crtc::kHorizontalDisplayEnd] + 1;
  if (cols < 1 || cols > 90) cols = 80;
  int rows = lines / cellHeight;
  int width = cols * cellWidth;
  int height = rows * cellHeight;
  uint16_t stride = uint16_t(crtc_[crtc::kOffset] * 2);
  uint32_t step = AddressStep();
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  out.pixels.assign(size_t(width) * height, 0);
  // The 16 attribute colours: attribute palette (6 bits) and colour select to a DAC entry.
  out.colours = 16;
  std::memset(out.palette, 0, sizeof out.palette);
  for (int i = 0; i < 16; ++i) {
    uint8_t index = attr_[attr::kPalette0 + i] & 0x3F;
    uint8_t select = attr_[attr::kColorSelect];
    if (attr_[attr::kModeControl] & attr::kPaletteBits54)
      index = uint8_t((index & 0x0F) | ((select & 0x03) << 4));
    index = uint8_t(index | ((select & 0x0C) << 4));
    std::memcpy(out.palette + 3 * i, dacLevels8_ + (index & dacMask_) * 3, 3);
  }
  bool blinkAttr = (attr_[attr::kModeControl] & attr::kBlink) != 0;
  bool lineGraphics = (attr_[attr::kModeControl] & attr::kLineGraphics) != 0;
  const uint8_t* font = RomFont8x8();
  const uint8_t* cells = bytes();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      uint16_t o = uint16_t((displayedStart_ + r * stride + c) * step);
      uint8_t ch = cells[o * 4], at = cells[o * 4 + 1];
      const uint8_t fg = at & 0x0F;
      const uint8_t bg = blinkAttr ? (at >> 4) & 7 : at >> 4;
      bool ninth = lineGraphics && cellWidth == 9 && ch >= 0xC0 && ch <= 0xDF;
      for (int line = 0; line < cellHeight; ++line) {
        // The 8x8 glyph rows are doubled onto the 16 scan lines of a cell.
        int glyphRow = cellHeight >= 16 ? line * 8 / cellHeight : line & 7;
        uint8_t bits = font[ch * 8 + glyphRow];
        uint8_t* d = out.pixels.data() + (size_t(r) * cellHeight + line) * width + size_t(c) * cellWidth;
        // Eight dots at once: the glyph row's bits as bytes select the
        // foreground or the background.
        const uint64_t on = kDotBytes[bits];
        const uint64_t dots = (on & (fg * 0x0101010101010101u)) | (~on & (bg * 0x0101010101010101u));
        std::memcpy(d, &dots, 8);
        if (cellWidth == 9) d[8] = ninth && (bits & 1) ? fg : bg;
      }
    }
  }
}

}  // namespace pc

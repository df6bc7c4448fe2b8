// The scan-line rasterizer: edges are traced into per-row extents, then a
// span filler fills every touched row between its two ends.
#include <cstdlib>
#include <cstring>

#include "engine3d/engine.h"
#include "platform/pc.h"
#include "vga/primitives.h"

ScanlineExtent ScanlineExtents[kScreenHeight];
ShadeExtent ShadeExtents[kScreenHeight];
TexExtent TexExtents[kScreenHeight];

namespace {

// Edge tracers: a division or two to set up, then one addition, one shift
// and the two comparisons per row (per step of the textured walk).
constexpr uint32_t kEdgeSetupCost = 40;
constexpr uint32_t kTraceCostPerRow = 5;
constexpr uint32_t kShadedTraceCostPerRow = 7;
constexpr uint32_t kTexturedTraceCostPerStep = 5;
// Span fillers: the row test, the division of the shaded and textured rows.
constexpr uint32_t kRowTestCost = 6;
constexpr uint32_t kSpanSetupCost = 12;
constexpr uint32_t kShadedSpanSetupCost = 30;
constexpr uint32_t kTexturedSpanSetupCost = 50;
// Per pixel: flat spans store a word per two pixels, shaded ones add and
// store, the brightest-wins filler also reads and compares, the textured
// one advances both coordinates in one addition and fetches the texel.
constexpr uint32_t kFlatCostPerPixelPair = 1;
constexpr uint32_t kShadedCostPerPixel = 2;
constexpr uint32_t kBrightestCostPerPixel = 5;
constexpr uint32_t kTexturedCostPerPixel = 4;
constexpr uint32_t kWireCostPerStep = 10;

constexpr int16_t kUntouchedMin = 320;
constexpr int16_t kUntouchedMax = 0;

pc::ModuleState reset([] {
  ResetScanlineExtents();
  std::memset(ShadeExtents, 0, sizeof ShadeExtents);
  std::memset(TexExtents, 0, sizeof TexExtents);
});

bool VisibleRow(int32_t y) { return y >= 0 && y < kScreenHeight; }

bool Touched(const ScanlineExtent& e) { return e.xmin != kUntouchedMin && e.xmax != kUntouchedMax; }

int16_t Mul16(int32_t a, int32_t b) { return int16_t(a * b); }

// Colour step of an interpolation over n values: the 8.8 difference wraps,
// so the colour moves the shorter way round the 256 values.
int16_t ColourStep(uint8_t from, uint8_t to, int16_t n) {
  if (n == 0) return 0;
  int16_t difference = int16_t(Mul16(to, 256) - Mul16(from, 256));
  return int16_t(difference / n);
}

// Columns a span may write: the part of xmin..xmax on the screen.
struct Clip {
  int16_t first, last;
  bool empty() const { return first > last; }
};
Clip ClipColumns(int16_t xmin, int16_t xmax) {
  return {xmin < 0 ? int16_t(0) : xmin, xmax > kScreenWidth - 1 ? int16_t(kScreenWidth - 1) : xmax};
}

// The Bresenham walk of the textured tracer and the wire lines: calls
// visit(x, y) after every step (the start point is not visited, the end
// point is) and returns the number of steps plus one.
template <typename Visit>
int32_t Walk(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Visit visit) {
  int32_t dx = std::abs(int32_t(x2) - x1), dy = std::abs(int32_t(y2) - y1);
  int32_t sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
  int32_t err = dx == 0 ? 0 : -((dx + 1) / 2);  // round(-dx / 2), halves away from zero
  int32_t x = x1, y = y1, steps = 0;
  while (x != x2 || y != y2) {
    if (err < 0) {
      x += sx;
      err += dy;
    }
    if (err >= 0 && y != y2) {
      y += sy;
      err -= dx;
    }
    ++steps;
    visit(x, y);
  }
  return steps + 1;
}

struct NoVisit {
  void operator()(int32_t, int32_t) const {}
};

}  // namespace

void ResetScanlineExtents() {
  for (ScanlineExtent& e : ScanlineExtents) e = {kUntouchedMin, kUntouchedMax};
}

void TraceEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int16_t dy = int16_t(y2 - y1);
  if (dy == 0) return;
  int16_t step = int16_t(int16_t(Mul16(x2, 64) - Mul16(x1, 64)) / dy);
  // Rows above the screen only advance the accumulator: jump over them.
  int32_t first = y1 < 0 ? 0 : y1;
  int32_t last = y2 - 1 > kScreenHeight - 1 ? kScreenHeight - 1 : y2 - 1;
  uint16_t acc = uint16_t(Mul16(x1, 64) + Mul16(step, first - y1));
  for (int32_t y = first; y <= last; ++y) {
    acc = uint16_t(acc + step);
    int16_t x = int16_t(acc >> 6);  // the accumulator read as unsigned: 0..1023
    ScanlineExtent& e = ScanlineExtents[y];
    if (x < e.xmin) e.xmin = x;
    if (x > e.xmax) e.xmax = x;
  }
  Spend(kEdgeSetupCost + kTraceCostPerRow * uint32_t(uint16_t(dy)));
}

void TraceShadedEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t c1, uint8_t c2) {
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    std::swap(c1, c2);
  }
  int16_t dy = int16_t(y2 - y1);
  if (dy == 0) return;
  int16_t step = int16_t(int16_t(Mul16(x2, 64) - Mul16(x1, 64)) / dy);
  int32_t first = y1 < 0 ? 0 : y1;
  int32_t last = y2 - 1 > kScreenHeight - 1 ? kScreenHeight - 1 : y2 - 1;
  int16_t count = int16_t(last >= first ? last - first + 1 : 0);
  // The colour step is spread over the visible rows but advances on every row.
  int16_t cstep = ColourStep(c1, c2, count);
  uint16_t acc = uint16_t(Mul16(x1, 64) + Mul16(step, first - y1));
  uint16_t cacc = uint16_t(Mul16(c1, 256) + Mul16(cstep, first - y1));
  for (int32_t y = first; y <= last; ++y) {
    acc = uint16_t(acc + step);
    cacc = uint16_t(cacc + cstep);
    int16_t x = int16_t(acc >> 6);
    int16_t c = int16_t(cacc >> 8);
    ScanlineExtent& e = ScanlineExtents[y];
    if (x < e.xmin) {
      e.xmin = x;
      ShadeExtents[y].left = c;
    }
    if (x > e.xmax) {
      e.xmax = x;
      ShadeExtents[y].right = c;
    }
  }
  Spend(kEdgeSetupCost + kShadedTraceCostPerRow * uint32_t(uint16_t(dy)));
}

void TraceTexturedEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t uStart, int16_t vStart,
                       int16_t uEnd, int16_t vEnd, const int16_t* rowShift) {
  int32_t steps = Walk(x1, y1, x2, y2, NoVisit{});
  int16_t n = int16_t(steps);
  int16_t du = n ? int16_t(int16_t(uEnd - uStart) / n) : int16_t(0);
  int16_t dv = n ? int16_t(int16_t(vEnd - vStart) / n) : int16_t(0);
  int16_t u = uStart, v = vStart;
  Walk(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    u = int16_t(u + du);
    v = int16_t(v + dv);
    if (!VisibleRow(y)) return;
    int16_t px = rowShift ? int16_t(x + rowShift[y]) : int16_t(x);
    ScanlineExtent& e = ScanlineExtents[y];
    if (px < e.xmin) {
      e.xmin = px;
      TexExtents[y].uLeft = u;
      TexExtents[y].vLeft = v;
    }
    if (px > e.xmax) {
      e.xmax = px;
      TexExtents[y].uRight = u;
      TexExtents[y].vRight = v;
    }
  });
  Spend(kEdgeSetupCost * 2 + kTexturedTraceCostPerStep * uint32_t(steps) * 2);
}

void FlatSpans(uint8_t colour) {
  if (!RenderBuffer) return;
  uint32_t cost = kRowTestCost * kScreenHeight;
  for (int y = 0; y < kScreenHeight; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (!Touched(e)) continue;
    Clip c = ClipColumns(e.xmin, e.xmax);
    if (c.empty()) continue;
    std::memset(RenderBuffer + y * kScreenWidth + c.first, colour, size_t(c.last - c.first + 1));
    cost += kSpanSetupCost + kFlatCostPerPixelPair * uint32_t(c.last - c.first + 2) / 2;
  }
  Spend(cost);
}

void PlanarSpans(uint8_t colour) {
  uint32_t cost = kRowTestCost * kScreenHeight;
  for (int16_t y = 0; y < kScreenHeight; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (!Touched(e)) continue;
    Clip c = ClipColumns(e.xmin, e.xmax);
    if (c.empty()) continue;
    FillSpan(c.first, c.last, y, colour);
    cost += kSpanSetupCost;
  }
  Spend(cost);
}

namespace {

// One row of colours cLeft..cRight over xmin..xmax, the colour advanced
// before each pixel; store(pixel, colour) writes the columns on the screen.
template <typename Store>
uint32_t ColourSpan(int16_t xmin, int16_t xmax, uint8_t cLeft, uint8_t cRight, int16_t y, Store store) {
  if (!RenderBuffer || !VisibleRow(y) || xmax < xmin) return 0;
  int16_t n = int16_t(xmax - xmin + 1);
  int16_t step = ColourStep(cLeft, cRight, n);
  Clip c = ClipColumns(xmin, xmax);
  if (c.empty()) return 0;
  uint16_t acc = uint16_t(Mul16(cLeft, 256) + Mul16(step, c.first - xmin));
  uint8_t* row = RenderBuffer + y * kScreenWidth;
  for (int x = c.first; x <= c.last; ++x) {
    acc = uint16_t(acc + step);
    store(row[x], uint8_t(acc >> 8));
  }
  return uint32_t(c.last - c.first + 1);
}

}  // namespace

void ShadedSpan(int16_t xmin, int16_t xmax, uint8_t cLeft, uint8_t cRight, int16_t y) {
  uint32_t pixels = ColourSpan(xmin, xmax, cLeft, cRight, y, [](uint8_t& p, uint8_t c) { p = c; });
  Spend(kShadedSpanSetupCost + kShadedCostPerPixel * pixels);
}

void BrightestSpan(int16_t xmin, int16_t xmax, uint8_t cLeft, uint8_t cRight, int16_t y) {
  uint8_t offset = ColourOffset;
  uint32_t pixels = ColourSpan(xmin, xmax, cLeft, cRight, y, [offset](uint8_t& p, uint8_t c) {
    // Signed bytes: 128..255 count as darker than 0..127.
    p = int8_t(c) >= int8_t(p) ? uint8_t(c + offset) : p;
  });
  Spend(kShadedSpanSetupCost + kBrightestCostPerPixel * pixels);
}

void ShadedSpans() {
  for (int16_t y = 0; y < kScreenHeight; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (Touched(e))
      ShadedSpan(e.xmin, e.xmax, uint8_t(ShadeExtents[y].left), uint8_t(ShadeExtents[y].right), y);
  }
  Spend(kRowTestCost * kScreenHeight);
}

void BrightestSpans() {
  for (int16_t y = 0; y < kScreenHeight; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (Touched(e))
      BrightestSpan(e.xmin, e.xmax, uint8_t(ShadeExtents[y].left), uint8_t(ShadeExtents[y].right), y);
  }
  Spend(kRowTestCost * kScreenHeight);
}

void TexturedSpans(const uint8_t* texture) {
  if (!RenderBuffer || !texture) return;
  uint32_t cost = kRowTestCost * kScreenHeight;
  for (int y = 0; y < kScreenHeight; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (!Touched(e)) continue;
    const TexExtent& t = TexExtents[y];
    int32_t w = int32_t(e.xmax) - e.xmin;
    if (w < 0) continue;
    int16_t du = int16_t((int32_t(t.uRight) - t.uLeft) / (w + 1));
    int16_t dv = int16_t((int32_t(t.vRight) - t.vLeft) / (w + 1));
    int16_t u = t.uLeft, v = t.vLeft;
    int32_t x = e.xmin;
    if (e.xmax > kScreenWidth - 1) w = kScreenWidth - 1 - x;
    if (x < 0) {  // u and v step on their own, once per column left of 0
      u = int16_t(u + Mul16(du, -x));
      v = int16_t(v + Mul16(dv, -x));
      w += x;
      x = 0;
    }
    cost += kTexturedSpanSetupCost;
    if (w < 0) continue;
    // u and v advance in one 32-bit addition: a carry out of v reaches u.
    uint32_t uv = uint32_t(uint16_t(u)) << 16 | uint16_t(v);
    uint32_t duv = (uint32_t(uint16_t(du)) << 16) + uint16_t(dv);
    uint8_t* out = RenderBuffer + y * kScreenWidth + x;
    // The texel addresses first (a loop that vectorises), then the look-ups.
    uint16_t texels[kScreenWidth];
    for (int i = 0; i <= w; ++i) {
      uv += duv;
      texels[i] = uint16_t(((uv >> 16) & 0xFF00) | ((uv >> 8) & 0xFF));
    }
    for (int i = 0; i <= w; ++i) out[i] = texture[texels[i]];
    cost += kTexturedCostPerPixel * uint32_t(w + 1);
  }
  Spend(cost);
}

void PlotWide(int16_t x, int16_t y, uint8_t colour) {
  if (!RenderBuffer || !VisibleRow(y)) return;
  uint8_t* row = RenderBuffer + y * kScreenWidth;
  if (x >= 0 && x < kScreenWidth) row[x] = colour;
  if (x + 1 >= 0 && x + 1 < kScreenWidth) row[x + 1] = colour;
}

void WireLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  int32_t steps =
      Walk(x1, y1, x2, y2, [colour](int32_t x, int32_t y) { PlotWide(int16_t(x), int16_t(y), colour); });
  Spend(kEdgeSetupCost + kWireCostPerStep * uint32_t(steps));
}

/*
 * Computes pictures from plain formulas. Colours stay floating point on the 0..63 DAC scale until
 * Pal::Bytes rounds them, while a Canvas holds only palette indices; the two meet through index
 * ranges, which Ramp fills and Shade picks from. Canvas::Paint drives the drawing by asking a
 * callback, built from the noise, shape and text functions, for each pixel. Results depend only on
 * the arguments and the font, so repeated calls agree.
 */
#include "art.h"

#include <algorithm>

#include "platform/rom_font.h"

namespace art {

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Luminance(Rgb c) {
  auto linear = [](double v) {
    double s = Clamp(v / 63);
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Bisects s over 0..2, where 0..1 scales the hue up from black and 1..2 blends it into white.
// Luminance never falls along that path, which the search relies on; a y outside 0..1 ends at
// black or white.
Rgb AtLuminance(Rgb hue, double y) {
  auto along = [&](double s) {
    return s <= 1 ? Rgb{hue.r * s, hue.g * s, hue.b * s} : Mix(hue, {63, 63, 63}, s - 1);
  };
  double lo = 0, hi = 2;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    (Luminance(along(mid)) < y ? lo : hi) = mid;
  }
  return along((lo + hi) / 2);
}

void Pal::Ramp(int first, int last, std::initializer_list<Rgb> stops) {
  std::vector<Rgb> s(stops);
  int n = last - first;
  for (int i = first; i <= last; ++i) {
    double t = n == 0 ? 0 : double(i - first) / n;
    if (s.size() == 1) {
      c[i] = s[0];
      continue;
    }
    double pos = t * double(s.size() - 1);
    // At the last entry pos equals s.size() - 1; capping k keeps s[k + 1] in range and leaves a
    // fraction of 1, which is exactly the last stop. With 5 stops over 16 entries, the ninth has
    // pos 8/15 * 4 = 2.13, so it lies 13% of the way from s[2] to s[3].
    size_t k = std::min(size_t(pos), s.size() - 2);
    c[i] = Mix(s[k], s[k + 1], pos - double(k));
  }
}

std::array<uint8_t, 768> Pal::Bytes() const {
  std::array<uint8_t, 768> out{};
  for (int i = 0; i < 256; ++i) {
    out[3 * i] = uint8_t(std::lround(Clamp(c[i].r, 0, 63)));
    out[3 * i + 1] = uint8_t(std::lround(Clamp(c[i].g, 0, 63)));
    out[3 * i + 2] = uint8_t(std::lround(Clamp(c[i].b, 0, 63)));
  }
  return out;
}

void Canvas::Paint(int x0, int y0, int x1, int y1, const std::function<int(int, int)>& fn) {
  // Clipping first means fn never sees a coordinate outside the canvas.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, w - 1), y1 = std::min(y1, h - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      int c = fn(x, y);
      if (c >= 0) px[size_t(y) * w + x] = uint8_t(c);
    }
}

void Canvas::Rect(int x0, int y0, int x1, int y1, int c) {
  Paint(x0, y0, x1, y1, [c](int, int) { return c; });
}

void Canvas::Blit(const Canvas& src, int dx, int dy, bool transparent0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      uint8_t v = src.px[size_t(y) * src.w + x];
      if (!transparent0 || v) set(dx + x, dy + y, v);
    }
}

double Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

double ValueNoise(double x, double y, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  // The eased fractions have zero slope at whole coordinates, so neighbouring cells join without
  // creases.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
  double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double Fbm(double x, double y, int seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, seed + o * 101);
    norm += amp;
    x *= 2.03, y *= 2.03, amp *= 0.5;
  }
  // Dividing by the summed weights keeps the result in 0..1; octaves must be at least 1.
  return sum / norm;
}

double Bayer(int x, int y) {
  static const int m[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  // Masking repeats the tile, for negative coordinates too, and the added half centres the
  // thresholds on 0.5, so dithering does not shift the mean shade.
  return (m[y & 7][x & 7] + 0.5) / 64.0;
}

int Shade(double t, int first, int last, int x, int y, double dither) {
  t = Clamp(t);
  // With t 0.5, range 0..15 and dither 1, v lies between 7.01 and 7.99, and half the tile's pixels
  // become 7, half 8.
  double v = t * (last - first) + (Bayer(x, y) - 0.5) * dither;
  int i = int(std::floor(v + 0.5));
  // first may exceed last for a descending range, hence the ordered bounds.
  return std::clamp(first + i, std::min(first, last), std::max(first, last));
}

int ShadeN(double t, int first, int last, int levels, int x, int y, double dither) {
  if (levels < 2) levels = 2;
  t = Clamp(t);
  double v = t * (levels - 1) + (Bayer(x, y) - 0.5) * dither;
  int i = std::clamp(int(std::floor(v + 0.5)), 0, levels - 1);
  // Spreads the levels over the range with both ends included: 4 levels on 0..15 give 0, 5, 10 and
  // 15.
  return first + int(std::lround(double(i) * (last - first) / (levels - 1)));
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
double Smooth(double e0, double e1, double v) {
  double t = Clamp((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

bool InDisc(double x, double y, double cx, double cy, double r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  double u = (x - cx) / rx, v = (y - cy) / ry;
  return u * u + v * v <= 1;
}
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double l = dx * dx + dy * dy;
  // Clamping t measures to the nearer end beyond the segment; a zero-length one counts as a point.
  double t = l > 0 ? Clamp(((x - ax) * dx + (y - ay) * dy) / l) : 0;
  double px = ax + t * dx - x, py = ay + t * dy - y;
  return std::sqrt(px * px + py * py);
}
bool InPolygon(double x, double y, const std::vector<std::pair<double, double>>& pts) {
  bool in = false;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    auto [xi, yi] = pts[i];
    auto [xj, yj] = pts[j];
    // Toggles at each edge crossed to the right of the point. The half-open test counts a shared
    // vertex once and skips horizontal edges, so yj - yi is never zero here.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

const uint8_t* Font() { return pc::RomFont8x8(); }

double FontPixel(uint8_t ch, int col, int row) {
  // Blank outside the cell, which lets TextMask::At sample one pixel past a glyph's edge.
  if (col < 0 || row < 0 || col > 7 || row > 7) return 0;
  return (Font()[ch * 8 + row] >> (7 - col)) & 1;
}

double TextMask::At(double x, double y) const {
  double u = x / scale, v = y / (scaleY > 0 ? scaleY : scale);  // font pixels
  int idx = int(std::floor(u / spacing));
  // u < 0 also rules out a negative idx, so text[idx] is reached only with a valid index.
  if (u < 0 || v < 0 || idx >= int(text.size()) || v >= 8) return 0;
  double gu = u - idx * spacing - 0.5, gv = v - 0.5;
  int c0 = int(std::floor(gu)), r0 = int(std::floor(gv));
  double fx = gu - c0, fy = gv - r0;
  uint8_t ch = uint8_t(text[idx]);
  double a = FontPixel(ch, c0, r0), b = FontPixel(ch, c0 + 1, r0);
  double c = FontPixel(ch, c0, r0 + 1), d = FontPixel(ch, c0 + 1, r0 + 1);
  double s = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  return Smooth(0.35, 0.65, s);
}

void Blur(std::vector<double>& f, int w, int h, int radius, int passes) {
  std::vector<double> t(f.size());
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -radius; k <= radius; ++k) {
          // Repeating the edge pixel keeps the divisor constant, so a uniform field stays uniform
          // up to the border.
          int xx = std::clamp(x + k, 0, w - 1);
          s += f[size_t(y) * w + xx];
        }
        t[size_t(y) * w + x] = s / (2 * radius + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -radius; k <= radius; ++k) {
          int yy = std::clamp(y + k, 0, h - 1);
          s += t[size_t(yy) * w + x];
        }
        f[size_t(y) * w + x] = s / (2 * radius + 1);
      }
  }
}

}  // namespace art

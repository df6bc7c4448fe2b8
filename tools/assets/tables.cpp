// The raw members: lens tables, the rotation texture and the five palettes.
#include <algorithm>
#include <cmath>
#include <map>

#include "members.h"

namespace assets {

using namespace art;

namespace {

constexpr int kLensPoints = 8240;

struct LensPoint {
  int dx, dy;
  double d;
};

// The 8240 integer points nearest the centre, nearest first (ties by angle).
std::vector<LensPoint> LensDisc() {
  std::vector<LensPoint> pts;
  for (int y = -60; y <= 60; ++y)
    for (int x = -60; x <= 60; ++x) pts.push_back({x, y, std::sqrt(double(x * x + y * y))});
  std::stable_sort(pts.begin(), pts.end(), [](const LensPoint& a, const LensPoint& b) {
    int ra = a.dx * a.dx + a.dy * a.dy, rb = b.dx * b.dx + b.dy * b.dy;
    if (ra != rb) return ra < rb;
    return std::atan2(a.dy, a.dx) < std::atan2(b.dy, b.dx);
  });
  pts.resize(kLensPoints);
  return pts;
}

// A magnifier laid on the picture: the middle shows it 2.3 times enlarged,
// a ring around it gathers the picture back in, and over the outer rings the
// displacement falls smoothly to nothing, so every point from radius 44 on
// shows its own pixel. The lens never erases: what stays behind is what its
// trailing edge drew, and that is the picture as it was. The source radius
// is d * LensScale(d), rising without a fold (its slope runs 0.43..1.76).
constexpr double kLensMagnification = 2.3;
constexpr double kLensFlatUpTo = 12.0;  // uniform magnification inside
constexpr double kLensTrueFrom = 46.0;  // no displacement outside

double LensScale(double d) {
  double t = Clamp((d - kLensFlatUpTo) / (kLensTrueFrom - kLensFlatUpTo));
  double h = t * t * t * (t * (6 * t - 15) + 10);  // slope and curvature 0 at both ends
  return 1 - (1 - 1 / kLensMagnification) * (1 - h);
}

int PeriodicHashNoise(int x, int y, int period, int seed) {
  return int(Hash((x % period + period) % period, (y % period + period) % period, seed) * 1000);
}

double PeriodicNoise(double x, double y, int period, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto h = [&](int a, int b) { return PeriodicHashNoise(a, b, period, seed) / 1000.0; };
  double a = h(ix, iy), b = h(ix + 1, iy), c = h(ix, iy + 1), d = h(ix + 1, iy + 1);
  double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

}  // namespace

std::vector<uint8_t> LensPairs() {
  std::vector<uint8_t> out;
  for (const LensPoint& p : LensDisc()) {
    out.push_back(uint8_t(int8_t(p.dx)));
    out.push_back(uint8_t(int8_t(p.dy)));
  }
  return out;
}

std::vector<uint8_t> LensBytes() {
  std::vector<uint8_t> out;
  for (const LensPoint& p : LensDisc()) out.push_back(uint8_t(std::lround(p.d)));
  return out;
}

std::vector<uint8_t> LensWords() {
  std::vector<uint8_t> out;
  for (const LensPoint& p : LensDisc()) {
    double s = LensScale(p.d);
    int16_t sx = int16_t(std::lround(p.dx * s)), sy = int16_t(std::lround(p.dy * s));
    for (int16_t v : {sx, sy}) {
      out.push_back(uint8_t(uint16_t(v) & 0xFF));
      out.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  return out;
}

// The rotation texture is made for motion: the scene shows it from 0.14 up
// to 5.6 texels a screen pixel, turning, so it holds only large shapes and
// smooth gradients (drawn at 4x4 points a texel, then blurred), no detail
// finer than about ten texels, and nothing periodic below a medal's size.
// It is painted in colour, then given its own palette of 254 colours.
//
// The still picture shows texture row (256 - 1.28 y) at screen line y, so
// the layout is planned in screen order, Y = (256 - row) mod 256: two gold
// medals above a dark blue band (Y 84..158, gold-trimmed) that lies under
// every caption line (Y 97..143), with large gold stars between the rows.
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The nearest copy of a tiled position: the offset from (cx, cy) wrapped
// into -128..128.
double Wrap(double d) { return d - 256 * std::floor((d + 128) / 256); }

// Lighting of a star's facets, from the upper left.
Rgb StarColour(double u, double v, double r, Rgb dark, Rgb bright) {
  double a = std::atan2(v, u) + kTwoPi / 4;  // 0 at the top point
  double facet = std::floor((a + kTwoPi) / (kTwoPi / 20));
  double normal = (facet + 0.5) * kTwoPi / 20 - kTwoPi / 4;
  double light = 0.55 + 0.4 * std::cos(normal + 3 * kTwoPi / 8) * Clamp(std::hypot(u, v) / (0.3 * r));
  return Mix(dark, bright, Clamp(light));
}

Rgb RotationColour(double x, double y) {
  // Scarlet cloth that brightens and darkens slowly.
  double cloud = PeriodicNoise(x / 64.0, y / 64.0, 4, 7);
  double sheen = 0.5 + 0.5 * std::sin(kTwoPi * (x + y) / 256);
  Rgb c = Mix({46, 6, 6}, {63, 24, 10}, Clamp(0.2 + 0.5 * cloud + 0.3 * sheen));
  const Rgb goldDark{38, 22, 4}, goldBright{63, 56, 24};
  // The band under the captions: deep blue, trimmed with gold.
  if (y >= 84 && y < 158) {
    if (y < 92 || y >= 150) {
      double t = y < 92 ? (y - 84) / 8 : (158 - y) / 8;
      return Mix(goldBright, goldDark, std::fabs(t - 0.5) * 2);
    }
    double across = std::sin(kTwoPi * (y - 92) / 116);  // lighter along the middle
    return Mix({3, 4, 16}, {8, 11, 30}, across * across);
  }
  static const auto star = StarPoints(1.0, 0.42);
  // Large gold stars between the rows (Y 205, columns 0 and 128).
  for (double cx : {0.0, 128.0}) {
    double u = Wrap(x - cx), v = y - 205;
    if (std::fabs(u) < 42 && std::fabs(v) < 42 && InPolygon(u / 40, v / 40, star))
      return StarColour(u, v, 40, goldDark, goldBright);
  }
  // Medals (Y 40, columns 64 and 192): a gold disc with a bevelled rim and a
  // red enamel star.
  for (double cx : {64.0, 192.0}) {
    double u = Wrap(x - cx), v = Wrap(y - 40), d = std::hypot(u, v);
    if (d >= 34) continue;
    double side = -(u + v) / (d + 1e-9) * 0.7071;  // +1 towards the light
    if (d >= 27) return Mix(goldDark, goldBright, Clamp(0.5 + 0.45 * side * (d < 30.5 ? 1 : -1)));
    if (InPolygon(u / 22, v / 22, star)) return StarColour(u, v, 22, {40, 4, 4}, {63, 22, 14});
    return Mix(goldDark, goldBright, Clamp(0.75 - (u + v) / 90));
  }
  return c;
}

struct RotationArt {
  std::vector<uint8_t> texels;  // row * 256 + column
  Pal pal;
};

RotationArt MakeRotationArt() {
  // Paint at 4x4 points a texel, in screen order (Y down), as 6-bit colour.
  std::vector<Rgb> img(65536);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      Rgb sum;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          Rgb c = RotationColour(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          sum.r += c.r / 16, sum.g += c.g / 16, sum.b += c.b / 16;
        }
      img[size_t(y) * 256 + x] = sum;
    }
  // A Gaussian blur (sigma 1.5 texels) that wraps, along rows then columns.
  std::vector<double> kernel;
  for (int i = -5; i <= 5; ++i) kernel.push_back(std::exp(-i * i / (2 * 1.5 * 1.5)));
  double total = 0;
  for (double k : kernel) total += k;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Rgb> out(65536);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        Rgb sum;
        for (int i = -5; i <= 5; ++i) {
          int sx = pass ? x : (x + i + 256) & 255, sy = pass ? (y + i + 256) & 255 : y;
          const Rgb& c = img[size_t(sy) * 256 + sx];
          double k = kernel[size_t(i + 5)] / total;
          sum.r += c.r * k, sum.g += c.g * k, sum.b += c.b * k;
        }
        out[size_t(y) * 256 + x] = sum;
      }
    img.swap(out);
  }
  // 254 colours by k-means over the distinct 6-bit colours (weighted by
  // count), started from colours spread evenly through them in order of
  // luminance; entries 254 and 255 are the captions.
  std::map<uint32_t, int> counts;
  auto key = [](const Rgb& c) {
    auto q = [](double v) { return uint32_t(std::lround(Clamp(v, 0, 63))); };
    return q(c.r) << 12 | q(c.g) << 6 | q(c.b);
  };
  auto unkey = [](uint32_t k) { return Rgb{double(k >> 12), double(k >> 6 & 63), double(k & 63)}; };
  for (const Rgb& c : img) ++counts[key(c)];
  std::vector<std::pair<Rgb, int>> colours;
  for (auto [k, n] : counts) colours.push_back({unkey(k), n});
  std::stable_sort(colours.begin(), colours.end(),
                   [](const auto& a, const auto& b) { return Luminance(a.first) < Luminance(b.first); });
  constexpr int kColours = 254;
  std::vector<Rgb> centre(kColours);
  for (int i = 0; i < kColours; ++i) centre[size_t(i)] = colours[colours.size() * size_t(i) / kColours].first;
  auto distance = [](const Rgb& a, const Rgb& b) {
    double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 0.3 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
  };
  std::vector<int> nearest(colours.size());
  for (int round = 0; round < 12; ++round) {
    for (size_t i = 0; i < colours.size(); ++i) {
      double best = 1e30;
      for (int k = 0; k < kColours; ++k) {
        double d = distance(colours[i].first, centre[size_t(k)]);
        if (d < best) best = d, nearest[i] = k;
      }
    }
    std::vector<Rgb> sum(kColours);
    std::vector<double> weight(kColours, 0);
    for (size_t i = 0; i < colours.size(); ++i) {
      Rgb& s = sum[size_t(nearest[i])];
      double n = colours[i].second;
      s.r += colours[i].first.r * n, s.g += colours[i].first.g * n, s.b += colours[i].first.b * n;
      weight[size_t(nearest[i])] += n;
    }
    for (int k = 0; k < kColours; ++k)
      if (weight[size_t(k)] > 0) {
        const Rgb& s = sum[size_t(k)];
        double w = weight[size_t(k)];
        centre[size_t(k)] = {std::round(s.r / w), std::round(s.g / w), std::round(s.b / w)};
      }
  }
  // Palette in order of luminance; each texel takes its nearest entry.
  std::stable_sort(centre.begin(), centre.end(),
                   [](const Rgb& a, const Rgb& b) { return Luminance(a) < Luminance(b); });
  RotationArt art;
  for (int k = 0; k < kColours; ++k) art.pal.Set(k, centre[size_t(k)]);
  art.pal.Set(254, {63, 63, 63});
  art.pal.Set(255, {63, 63, 8});
  std::map<uint32_t, uint8_t> index;
  for (const auto& [c, n] : colours) {
    double best = 1e30;
    uint8_t pick = 0;
    for (int k = 0; k < kColours; ++k) {
      double d = distance(c, centre[size_t(k)]);
      if (d < best) best = d, pick = uint8_t(k);
    }
    index[key(c)] = pick;
  }
  art.texels.resize(65536);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      art.texels[size_t((256 - y) & 255) * 256 + x] = index[key(img[size_t(y) * 256 + x])];
  return art;
}

const RotationArt& Rotation() {
  static const RotationArt art = MakeRotationArt();
  return art;
}

}  // namespace

std::vector<uint8_t> RotationTexture() { return Rotation().texels; }

// The captions (254 white, 255 yellow) are typed onto the still texture,
// where only the dark band lies under them: every colour there stays below
// a relative luminance of 0.05, more than 7:1 against either caption colour.
Pal RotozoomPalette() { return Rotation().pal; }

Pal CreditsPalette() {
  Pal p;
  p.Ramp(1, 19, {{2, 2, 6}, {6, 6, 14}});
  // Particles: far (20) is dim blue, near (170) is white.
  p.Ramp(20, 170, {{3, 4, 12}, {12, 18, 36}, {34, 42, 58}, {63, 63, 63}});
  p.Ramp(171, 223, {{63, 63, 63}, {63, 58, 44}});
  ChromeRamp(p);
  return p;
}

Pal CubeLightPalette() {
  Pal p;
  // Near the light is bright: 1 is white-hot, 200 is the dark side.
  p.Ramp(1, 200, {{63, 63, 56}, {63, 52, 24}, {50, 30, 10}, {30, 14, 12}, {14, 6, 14}, {4, 2, 8}});
  p.Ramp(201, 254, {{4, 2, 8}, {1, 1, 3}});
  p.Set(255, {63, 63, 63});
  return p;
}

Pal RisingSpherePalette() {
  Pal p;
  // Faces by mean distance to the light, 20 (near, bright) .. 160 (far, dark).
  p.Ramp(1, 20, {{60, 63, 60}, {56, 63, 52}});
  p.Ramp(20, 160, {{56, 63, 52}, {28, 54, 20}, {10, 34, 10}, {2, 12, 6}});
  p.Ramp(161, 255, {{2, 12, 6}, {0, 3, 2}});
  return p;
}

// The copies meet where their shades are equal, and shades are whole numbers,
// so the seam steps like any edge wherever a face's shade changes slowly. Both
// ramps give a shade the same brightness, so the seam is a change of hue only
// (gold against blue, the pair the eye resolves least sharply), and both pale
// into a white-hot glow over the shades where most seams lie (80..100).
Pal TwinCubesPalette() {
  Pal p;
  auto ramp = [&](int first, Rgb glow, std::initializer_list<Rgb> hues) {
    std::vector<Rgb> h(hues);
    for (int v = 1; v < 128; ++v) {
      double t = Clamp((v - 14) / 98.0);
      double pos = t * double(h.size() - 1);
      size_t k = std::min(size_t(pos), h.size() - 2);
      Rgb hue = Mix(glow, Mix(h[k], h[k + 1], pos - double(k)), 1 - 0.92 * Smooth(55, 100, v));
      p.Set(first + v, AtLuminance(hue, 0.95 * std::pow(t, 1.8)));
    }
  };
  ramp(0, {63, 60, 52}, {{63, 20, 0}, {63, 34, 0}, {63, 44, 8}});
  ramp(128, {56, 62, 63}, {{0, 20, 63}, {0, 40, 63}, {10, 50, 63}});
  return p;
}

}  // namespace assets

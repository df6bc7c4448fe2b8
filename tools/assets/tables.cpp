// The raw members: lens tables, the rotation texture and the five palettes.
#include <algorithm>
#include <cmath>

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

// 256x256, seamless: a lattice of medals and stars on red cloth.
// Colours: 1..63 cloth, 64..111 gold, 112..127 ribbon blue, 128..143 ribbon white.
std::vector<uint8_t> RotationTexture() {
  std::vector<uint8_t> t(65536);
  auto star = StarPoints(1.0, 0.42);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Cloth: a diagonal weave with slow periodic variation.
      double weave = 0.5 + 0.25 * std::sin((x + y) * 3.14159265 / 4) * std::sin((x - y) * 3.14159265 / 4);
      double cloud = PeriodicNoise(x / 32.0, y / 32.0, 8, 7);
      int c = 4 + int(Clamp(0.25 + 0.45 * cloud + 0.2 * weave) * 40);
      // Cells of 64: medals on one diagonal, stars on the other.
      int cx = x / 64, cy = y / 64;
      double u = (x % 64) - 31.5, v = (y % 64) - 31.5;
      bool medal = (cx + cy) % 2 == 0;
      if (medal) {
        // Ribbon above, medal disc with a star below.
        if (v < -6 && std::fabs(u) < 11 - (v + 31) * 0.1 && v > -30) {
          int stripe = int(std::floor((u + 11) / 4.4));
          c = stripe % 2 ? 135 + int(3 * std::sin(v * 0.4)) : 118 + int(4 * Clamp(0.5 - v / 60));
        }
        double d = std::sqrt(u * u + (v - 6) * (v - 6));
        if (d < 20) {
          double light = Clamp(0.6 - (u + (v - 6)) / 50);
          c = 64 + int(light * 40);
          if (d > 17) c = 64 + int(Clamp(light + 0.25) * 46);
          if (InPolygon(u / 14, (v - 7) / 14, star)) c = 30 + int(light * 30);  // red enamel star
        }
      } else {
        double s = 1.0;
        if (InPolygon(u / (22 * s), v / (22 * s), star)) {
          double light = Clamp(0.65 - (u + v) / 60);
          c = 70 + int(light * 38);
          if (!InPolygon(u / 18, v / 18, star)) c = 66 + int(light * 16);
        }
      }
      // Small stars where four cells meet.
      for (double ou : {0.0, 64.0})
        for (double ov : {0.0, 64.0})
          if (InPolygon((x % 64 - ou) / 6, (y % 64 - ov) / 6, star)) c = 92;
      t[size_t(y) * 256 + x] = uint8_t(c);
    }
  return t;
}

// The captions (254 white, 255 yellow) are typed straight onto the texture,
// so every texture colour stays below a relative luminance of 0.16: at
// least 4.5:1 against either caption colour. Gold is an old, dark gold and
// the light ribbon stripes are grey.
Pal RotozoomPalette() {
  Pal p;
  p.Ramp(0, 63, {{2, 0, 0}, {14, 1, 2}, {30, 4, 5}, {42, 8, 6}});
  p.Ramp(64, 111, {{12, 6, 1}, {22, 13, 3}, {30, 20, 5}, {35, 25, 8}});
  p.Ramp(112, 127, {{4, 8, 26}, {10, 18, 40}});
  p.Ramp(128, 143, {{18, 18, 20}, {26, 26, 28}});
  p.Ramp(144, 253, {{20, 20, 20}, {40, 40, 40}});
  p.Set(254, {63, 63, 63});
  p.Set(255, {63, 63, 8});
  return p;
}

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

// Motifs shared by several pictures: the emblem, the atom, text.
#include <cmath>
#include <cstring>

#include "members.h"

namespace assets {

using namespace art;

// 21 entries and 5 stops put a stop on every fifth entry: 171, 176, 181, 186 and 191.
void ChromeRamp(Pal& pal) {
  // Dark steel to white; the letters take their chrome look from where in the
  // cell each row sits, so the ramp itself is monotone.
  pal.Ramp(kChromeFirst, kChromeLast, {{4, 6, 14}, {14, 18, 32}, {30, 36, 50}, {46, 50, 60}, {63, 63, 63}});
}

void EmblemRamp(Pal& pal, int first) {
  pal.Ramp(first, first + 15, {{14, 6, 0}, {36, 20, 2}, {54, 38, 8}, {63, 56, 26}, {63, 63, 50}});
}

std::vector<std::pair<double, double>> StarPoints(double outer, double inner) {
  std::vector<std::pair<double, double>> pts;
  for (int k = 0; k < 10; ++k) {
    // Starts at -90 degrees, which is up because y grows downwards, and steps 36 degrees,
    // alternating outer and inner radius.
    double a = -3.14159265358979 / 2 + k * 3.14159265358979 / 5;
    double r = k % 2 ? inner : outer;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return pts;
}

// Works in units of r from the centre and tests from the rim inwards; the first match wins, so the
// nucleus covers the orbits and the orbits cover the star. Pixels matching nothing keep their
// colour.
void DrawEmblem(Canvas& c, double cx, double cy, double r, int first, double dither) {
  const double kPi = 3.14159265358979;
  c.Paint(int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2), [&](int x, int y) {
    double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
    double d = std::sqrt(dx * dx + dy * dy);
    double a = std::atan2(dy, dx);
    // Runs from 1.0 at the top edge (dy -1) to 0.1 at the bottom.
    double light = 0.55 - 0.45 * dy;  // lit from the top
    // Cog ring with 16 teeth.
    double tooth = std::cos(a * 16) > 0.1 ? 1.0 : 0.86;
    if (d >= 0.70 && d <= tooth) {
      double rim = (d < 0.74 || d > tooth - 0.04) ? 0.25 : 0;
      return Shade(Clamp(light + rim), first, first + 15, x, y, dither);
    }
    if (d < 0.70 && d > 0.66) return first + 1;  // dark gap inside the ring
    // Gaps between the teeth and everything outside the ring stay unpainted.
    if (d >= 0.66) return -1;
    // Atom inside: three orbits and the nucleus.
    if (d < 0.13) return Shade(Clamp(0.9 - 0.6 * (dx + dy + 0.13) / 0.26), first, first + 15, x, y, dither);
    for (int k = 0; k < 3; ++k) {
      double t = k * kPi / 3;
      // Turns the point into the axes of an orbit tilted by 0, 60 or 120 degrees; e is 1 on the
      // ellipse itself.
      double u = dx * std::cos(t) + dy * std::sin(t), v = -dx * std::sin(t) + dy * std::cos(t);
      double e = std::sqrt((u / 0.58) * (u / 0.58) + (v / 0.2) * (v / 0.2));
      if (std::fabs(e - 1) < 0.11) return Shade(Clamp(light + 0.15), first, first + 15, x, y, dither);
    }
    // Five-pointed star behind the atom, dim.
    if (InPolygon(dx, dy, StarPoints(0.6, 0.25))) return first + 3;
    return -1;
  });
}

void DrawAtom(Canvas& c, double cx, double cy, double r, int first, double angle) {
  c.Paint(int(cx - r - 1), int(cy - r - 1), int(cx + r + 1), int(cy + r + 1), [&](int x, int y) {
    double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
    double d = std::sqrt(dx * dx + dy * dy);
    // Falls from first+7 at the upper left to first+4 at the lower right.
    if (d < 0.25) return first + 7 - int(Clamp((dx + dy + 0.25) * 2) * 3);
    for (int k = 0; k < 3; ++k) {
      double t = angle + k * 3.14159265358979 / 3;
      double u = dx * std::cos(t) + dy * std::sin(t), v = -dx * std::sin(t) + dy * std::cos(t);
      double e = std::sqrt((u / 0.95) * (u / 0.95) + (v / 0.32) * (v / 0.32));
      // The tolerance shrinks as r grows, 0.24 at r 5 and 0.06 at r 20, so the line keeps about
      // the same width in pixels.
      if (std::fabs(e - 1) < 0.12 * (1.0 / std::max(0.4, r / 10))) return first + 4 + (v < 0 ? 1 : 0);
    }
    if (d < 0.95) {
      double u = dx * std::cos(angle) + dy * std::sin(angle);
      (void)u;
    }
    return -1;
  });
}

// Only set font pixels are written, so the background shows through; Canvas::set clips text that
// runs off the canvas.
void DrawText8(Canvas& c, int x, int y, const char* text, int colour) {
  for (size_t i = 0; text[i]; ++i)
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (FontPixel(uint8_t(text[i]), col, row) > 0) c.set(x + int(i) * 8 + col, y + row, colour);
}

void DrawBigText(Canvas& c, double x, double y, const char* text, double scale, double scaleY, int colour) {
  TextMask m{text, scale, scaleY};
  // A pixel is a palette index and cannot blend, so coverage above 0.5 gets the full colour and
  // the rest is left alone.
  c.Paint(int(x), int(y), int(x + m.Width()), int(y + m.Height()),
          [&](int px, int py) { return m.At(px + 0.5 - x, py + 0.5 - y) > 0.5 ? colour : -1; });
}

}  // namespace assets

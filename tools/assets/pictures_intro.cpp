// Pictures of the first part of the show: the title, the glyph sheet, the
// production's logo, the officials and the medal.
#include <cmath>

#include "members.h"

namespace assets {

using namespace art;

namespace {
constexpr double kPi = 3.14159265358979;
}

// Chrome letters A..] in 24x24 cells: bright top edge, a dark horizon in the
// middle, lighter again towards the foot; 4 pixels clear on the left.
Picture GlyphSheet(double detail) {
  Picture p{Canvas(320, 76), {}};
  ChromeRamp(p.pal);
  for (int k = 0; k < 29; ++k) {
    int cx = (k < 18 ? k % 9 : k - 18) * 24, cy = (k < 18 ? k / 9 : 2) * 24;
    char s[2] = {char('A' + k), 0};
    // A little narrower than the cell and set in from its left: the credits
    // start their lines at the screen's left edge.
    TextMask m{std::string_view(s, 1), 2.5, 3};
    auto in = [&](int x, int y) { return m.At(x - 4 + 0.5, y - 1 + 0.5) > 0.5; };
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        if (!in(x, y)) continue;
        double t;
        double f = y / 21.0;
        if (f < 0.5)
          t = 0.95 - f * 1.3;  // sky reflection, darkening to the horizon
        else
          t = 0.2 + (f - 0.5) * 1.1;                  // ground reflection, lighter below
        if (!in(x, y - 1) || !in(x, y - 2)) t = 1.0;  // bright top edge
        p.img.set(cx + x, cy + y, Shade(t, kChromeFirst, kChromeLast, x, y, detail * 2));
      }
  }
  return p;
}

// The crew's emblem above the empty band where the title lines are spelt.
Picture TitlePicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  p.pal.Ramp(1, 15, {{2, 3, 8}, {20, 22, 34}});
  EmblemRamp(p.pal, 16);
  p.pal.Ramp(32, 47, {{20, 0, 0}, {63, 10, 6}});
  ChromeRamp(p.pal);
  // A sparse field of stars.
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 320; ++x)
      if (Hash(x, y, 3) < 0.002 + 0.004 * detail) p.img.set(x, y, 1 + int(Hash(x, y, 4) * 14));
  p.img.Rect(60, 0, 259, 109, 0);
  p.img.Paint(60, 0, 259, 109,
              [&](int x, int y) { return Hash(x, y, 3) < 0.004 ? 1 + int(Hash(x, y, 4) * 8) : -1; });
  DrawEmblem(p.img, 160, 54, 43, 16, detail * 1.5);
  // Red bars either side of the emblem, narrowing outwards.
  for (int side = -1; side <= 1; side += 2)
    p.img.Paint(0, 44, 319, 60, [&](int x, int y) {
      double dx = (x - 160) * side;
      if (dx < 54 || dx > 150) return -1;
      double half = 7 * (1 - (dx - 54) / 110);
      if (std::fabs(y - 52) > half) return -1;
      return Shade(1 - std::fabs(y - 52) / 9, 32, 47, x, y, detail);
    });
  p.img.Rect(40, 106, 279, 106, 40);
  p.img.Rect(40, 108, 279, 108, 36);
  return p;
}

// "ATOMSTROM", big and white-hot, in a red-orange glow.
Picture LogoPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  p.pal.Ramp(1, 63, {{0, 0, 0}, {16, 2, 0}, {40, 10, 0}, {60, 32, 4}, {63, 56, 24}});
  p.pal.Ramp(64, 95, {{63, 50, 18}, {63, 63, 44}, {63, 63, 63}});
  p.pal.Ramp(96, 111, {{6, 8, 22}, {24, 30, 50}});
  TextMask m{"ATOMSTROM", 4, 6.5};
  double ox = (320 - m.Width()) / 2 + 2, oy = 64;
  int W = 320, H = 200;
  std::vector<double> cover(size_t(W) * H), glow;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) cover[size_t(y) * W + x] = m.At(x + 0.5 - ox, y + 0.5 - oy);
  glow = cover;
  Blur(glow, W, H, 7, 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double c = cover[size_t(y) * W + x];
      double g = glow[size_t(y) * W + x];
      // Horizontal flare through the letters' middle.
      double flare = std::exp(-std::fabs(y - (oy + 26)) / 2.5) * std::exp(-std::fabs(x - 160) / 110.0) * 0.6;
      if (c > 0.5) {
        double t = Clamp(1 - (y - oy) / m.Height() * 0.8);
        p.img.set(x, y, Shade(t, 64, 95, x, y, detail * 2));
      } else {
        double t = Clamp(std::pow(g, 0.6) * 1.15 + flare);
        if (t > 0.04) p.img.set(x, y, Shade(t, 1, 63, x, y, detail * 3));
      }
    }
  // The slogan below, in cool blue.
  TextMask s{"ENERGIE FUER DAS VOLK", 1.5, 2};
  double sx = (320 - s.Width()) / 2;
  p.img.Paint(0, 140, 319, 160, [&](int x, int y) {
    return s.At(x + 0.5 - sx, y + 0.5 - 142) > 0.5 ? Shade(1 - (y - 142) / 16.0, 96, 111, x, y, detail) : -1;
  });
  return p;
}

// Four stern officials in caps and uniforms before a red banner.
Picture FacesPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 15, {{10, 0, 0}, {30, 2, 2}, {44, 6, 4}});        // banner
  pal.Ramp(16, 31, {{22, 12, 8}, {44, 30, 22}, {58, 44, 36}});  // skin
  pal.Ramp(32, 47, {{6, 8, 6}, {16, 20, 14}, {28, 32, 24}});    // uniform
  pal.Ramp(48, 55, {{30, 20, 2}, {63, 52, 16}});                // gold
  pal.Set(56, {50, 4, 4}), pal.Set(57, {8, 16, 48}), pal.Set(58, {60, 60, 60}), pal.Set(59, {4, 30, 10});
  pal.Ramp(64, 71, {{12, 12, 14}, {30, 30, 32}});  // podium
  pal.Ramp(72, 79, {{4, 2, 2}, {14, 6, 6}});       // eyes and shadow
  auto star = StarPoints(1, 0.42);
  // Banner with a faded star.
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double fold = 0.5 + 0.35 * std::sin(x * 0.09 + std::sin(y * 0.05) * 0.8);
    double t = Clamp(0.2 + 0.6 * fold - y / 500.0);
    if (InPolygon((x - 160) / 70.0, (y - 70) / 70.0, star)) t = Clamp(t + 0.25);
    return ShadeN(t, 1, 15, 3 + int(detail * 12), x, y, detail);
  });
  for (int i = 0; i < 4; ++i) {
    double cx = 46 + i * 76 + (i % 2 ? 2 : -2), hy = 82 + (i % 2) * 4;
    double hx = 17 + (i == 2 ? 2 : 0), hr = 22;
    // Shoulders and chest.
    p.img.Paint(int(cx - 38), int(hy + 18), int(cx + 38), 199, [&](int x, int y) {
      double dx = (x + 0.5 - cx), dy = (y - hy - 18);
      double half = 16 + std::min(dy * 1.6, 22.0);
      if (std::fabs(dx) > half) return -1;
      if (std::fabs(dx) < 6 - dy * 0.2 && dy < 18) return 20;  // collar shirt
      double t = 0.55 - dx / 90 - dy / 200;
      // Epaulettes and medals.
      if (dy > 4 && dy < 9 && std::fabs(dx) > half - 12) return 48 + int(Clamp(0.8 - dy / 12) * 7);
      int mx = int(std::floor((dx + 22) / 6)), my = int(std::floor((dy - 22) / 7));
      if (dx > -22 && dx < -4 && my >= 0 && my < 3 && std::fmod(dx + 22, 6) < 4.5 &&
          std::fmod(dy - 22, 7) < 4)
        return 56 + (mx + my + i) % 4;
      if (dx > 6 && dx < 14 && dy > 26 && dy < 38)
        return std::fabs(dx - 10) + std::fabs(dy - 32) < 5 ? 54 : -1;
      return ShadeN(t, 32, 47, 3 + int(detail * 12), x, y, detail);
    });
    // Neck, head and cap.
    p.img.Paint(int(cx - 30), int(hy - 48), int(cx + 30), int(hy + 28), [&](int x, int y) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - hy;
      bool head = InEllipse(x + 0.5, y + 0.5, cx, hy, hx, hr);
      bool neck = std::fabs(dx) < 9 && dy > 10 && dy < 26;
      bool cap = dy < -8 && dy > -30 &&
                 std::fabs(dx) < 22 - std::max(0.0, -dy - 22) * 2 + std::max(0.0, dy + 14) * -0.5;
      bool peak = dy >= -10 && dy < -6 && std::fabs(dx) < 19;
      if (peak) return 72 + int(Clamp(0.3 + dx / 80) * 4);
      if (cap) {
        if (dy > -16) return std::fabs(dx) < 4 && dy > -15 ? 52 : 56;  // red band and badge
        return Shade(0.5 - dx / 60 + dy / 100, 32, 47, x, y, detail);
      }
      if (!head && !neck) return -1;
      double t = 0.62 - dx / 45 - (neck ? 0.25 : 0);
      // Brows, eyes, nose shadow, mouth.
      if (dy > -5 && dy < -2 && std::fabs(std::fabs(dx) - 7) < 5) return 73;
      if (dy > -1 && dy < 2 && std::fabs(std::fabs(dx) - 7) < 3) return 72;
      if (dx > 0 && dx < 3 && dy > 1 && dy < 9) t -= 0.2;
      if (dy > 12 && dy < 14 && std::fabs(dx) < 6) return 74;
      if (std::fabs(dx) > hx - 4) t -= 0.15;
      return ShadeN(t, 16, 31, 4 + int(detail * 12), x, y, detail);
    });
  }
  // Podium with microphones.
  p.img.Paint(0, 170, 319, 199, [&](int x, int y) {
    double t = 0.7 - (y - 170) / 40.0 + (y == 170 ? 0.3 : 0);
    return Shade(t, 64, 71, x, y, detail);
  });
  for (int i = 0; i < 4; ++i) {
    int mx = 60 + i * 76;
    p.img.Rect(mx, 150, mx + 1, 170, 66);
    p.img.Paint(mx - 3, 143, mx + 4, 152, [&](int x, int y) {
      return InEllipse(x, y, mx + 0.5, 147, 3.5, 4.5) ? 64 + (x < mx ? 5 : 2) : -1;
    });
  }
  return p;
}

// The medal, close up: ribbon, rayed gold disc, red enamel star.
Picture MedalPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 23, {{1, 2, 8}, {6, 8, 22}, {10, 12, 30}});                    // velvet
  pal.Ramp(24, 71, {{18, 10, 0}, {40, 26, 4}, {56, 44, 14}, {63, 60, 40}});  // gold
  pal.Ramp(72, 95, {{16, 0, 0}, {44, 4, 4}, {63, 24, 20}});                  // enamel
  pal.Ramp(96, 111, {{6, 10, 30}, {20, 28, 52}});                            // ribbon blue
  pal.Ramp(112, 127, {{40, 40, 40}, {62, 62, 62}});                          // ribbon white
  auto star = StarPoints(1, 0.4);
  double cx = 160, cy = 118, r = 68;
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    double d = std::sqrt(dx * dx + dy * dy);
    double a = std::atan2(dy, dx);
    // Ribbon from the top edge to the ring.
    if (y < cy - r + 18 && std::fabs(dx) < 46 - y * 0.05) {
      int stripe = int(std::floor((dx + 46) / 9.2));
      double shade = Clamp(0.75 - y / 150.0 + 0.1 * std::sin(y * 0.15));
      return stripe % 2 ? ShadeN(shade, 112, 127, 3 + int(detail * 15), x, y, detail)
                        : ShadeN(shade, 96, 111, 3 + int(detail * 15), x, y, detail);
    }
    if (d < r) {
      double light = Clamp(0.62 - (dx + dy) / (2.6 * r));
      if (d > r - 7)
        return ShadeN(Clamp(light + 0.25 - (d - r + 4) * (d - r + 4) / 40), 24, 71, 3 + int(detail * 47), x,
                      y, detail);
      if (std::fabs(d - (r - 11)) < 1.2)
        return ShadeN(light - 0.2, 24, 71, 3 + int(detail * 47), x, y, detail);
      if (d > r - 11) {  // beaded ring
        double bead = std::cos(a * 48);
        return ShadeN(Clamp(light + 0.3 * bead), 24, 71, 3 + int(detail * 47), x, y, detail);
      }
      if (InPolygon(dx / 44, dy / 44, star)) {
        bool facet = (std::fmod(a + 2 * kPi + kPi / 2, 2 * kPi / 5) < kPi / 5);
        double t = Clamp(0.45 + (facet ? 0.25 : -0.1) - dy / 200);
        if (!InPolygon(dx / 40, dy / 40, star))
          return ShadeN(light + 0.3, 24, 71, 3 + int(detail * 47), x, y, detail);
        if (d < 13)
          return ShadeN(Clamp(light + 0.2), 24, 71, 3 + int(detail * 47), x, y, detail);  // gold centre
        return ShadeN(t, 72, 95, 3 + int(detail * 23), x, y, detail);
      }
      // Engraved rays.
      double ray = std::fabs(std::sin(a * 36));
      return ShadeN(Clamp(light * 0.8 + 0.25 * ray), 24, 71, 3 + int(detail * 47), x, y, detail);
    }
    // Shadow of the medal on the velvet, and the velvet's nap.
    double sh = std::sqrt((dx - 8) * (dx - 8) + (dy - 10) * (dy - 10));
    double t = 0.55 + 0.3 * (Fbm(x / 18.0, y / 18.0, 11) - 0.5) - (sh < r + 6 ? 0.35 : 0) - d / 900;
    return ShadeN(t, 1, 23, 3 + int(detail * 22), x, y, detail);
  });
  return p;
}

}  // namespace assets

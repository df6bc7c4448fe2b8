// Pictures of the power plant: the control room, the plant by night, the
// warning poster, the skyline, the reactor hall's doors and the core's glow.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "members.h"

namespace assets {

using namespace art;

namespace {
constexpr double kPi = 3.14159265358979;

// Hyperbolic cooling tower: half width at height fraction f (0 top, 1 foot).
double TowerHalfWidth(double f, double top, double waist, double foot) {
  double w = waist + (top - waist) * std::pow(1 - f / 0.62, 2) * (f < 0.62 ? 1 : 0) +
             (foot - waist) * std::pow(std::max(0.0, f - 0.62) / 0.38, 2);
  return w;
}

void Trefoil(Canvas& c, double cx, double cy, double r, int ink, int paper) {
  c.Paint(int(cx - r - 1), int(cy - r - 1), int(cx + r + 1), int(cy + r + 1), [&](int x, int y) {
    double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    double d = std::sqrt(dx * dx + dy * dy) / r;
    double a = std::atan2(dy, dx) + kPi / 2;
    if (d < 0.18) return ink;
    if (d < 0.28) return paper;
    if (d <= 1.0 && std::fmod(a + 8 * kPi + kPi / 6, 2 * kPi / 3) < kPi / 3) return ink;
    return -1;
  });
}

// A 3x5 lettering for the labels of the control room, too small to read
// until the lens passes over it: each glyph is five rows of three bits
// (4 leftmost), written as octal digits after its character.
void TinyText(Canvas& c, int x, int y, std::string_view text, int ink) {
  static const char* const kGlyphs[] = {
      "075557", "126227", "271747", "371317", "455711", "574717", "674757", "771122", "875757", "975717",
      "A25755", "B65656", "C34443", "D65556", "E74647", "F74644", "G34553", "H55755", "I72227", "K55655",
      "L44447", "M57755", "N65555", "O25552", "P65644", "R65655", "S34216", "T72222", "U55557", "V55552",
      "W55775", "X55255", "Y55222", "Z71247", "-00700", ".00002", "%51245", "/11244", ":02020"};
  for (char ch : text) {
    for (const char* g : kGlyphs)
      if (g[0] == ch)
        for (int r = 0; r < 5; ++r)
          for (int b = 0; b < 3; ++b)
            if ((g[1 + r] - '0') & (4 >> b)) c.set(x + b, y + r, ink);
    x += 4;
  }
}
}  // namespace

// The control room: dial panels, lamp rows, a mimic diagram of the reactor;
// the small logo sits alone in the top-left corner. The scene cuts the
// corner out (leaving it black) and builds the logo in red at two places;
// all three are black plates in the panels, so the hole belongs to the room
// and the red logo stands on black.
Picture LensPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 31, {{6, 8, 8}, {18, 22, 20}, {32, 36, 32}});  // panel green-grey
  pal.Ramp(32, 47, {{44, 42, 34}, {60, 58, 50}});            // dial faces
  pal.Ramp(48, 55, {{2, 2, 2}, {12, 12, 12}});               // ink
  pal.Set(56, {63, 10, 6}), pal.Set(57, {10, 50, 10}), pal.Set(58, {63, 50, 0}), pal.Set(59, {20, 40, 63});
  pal.Set(60, {24, 4, 2}), pal.Set(61, {2, 16, 2}), pal.Set(62, {24, 18, 0}), pal.Set(63, {6, 12, 24});
  pal.Ramp(64, 79, {{4, 10, 6}, {10, 30, 14}});      // mimic screen
  pal.Ramp(80, 95, {{10, 8, 6}, {30, 24, 18}});      // desk
  pal.Ramp(96, 111, {{4, 4, 6}, {16, 16, 20}});      // floor and ceiling
  pal.Ramp(181, 254, {{63, 63, 63}, {40, 40, 63}});  // logo (order of drawing)
  pal.Set(180, {63, 63, 63});
  // Walls of panels.
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    if (y < 14) return Shade(0.3 + 0.2 * (std::sin(x * 0.3) > 0.6), 96, 111, x, y, detail);
    if (y > 150) {  // desk and floor
      if (y < 164) return Shade(0.9 - (y - 150) / 20.0, 80, 95, x, y, detail * 2);
      if (y < 180) return Shade(0.35 + 0.2 * Fbm(x / 6.0, y / 3.0, 5), 80, 95, x, y, detail * 2);
      return Shade(0.25 + 0.15 * ((x / 16 + y / 8) % 2), 96, 111, x, y, detail * 2);
    }
    int px = x % 64;
    double t = 0.55 - (y - 14) / 400.0 + 0.12 * (Fbm(x / 10.0, y / 10.0, 9) - 0.5);
    if (px < 2) t = 0.2;
    if (px == 2) t = 0.85;
    return Shade(t, 1, 31, x, y, detail * 2.5);
  });
  // The plates: the corner, and where the logo is built (its pixel at corner
  // (x, y) lands at (x0 + x - 12, y0 + y - 7) for (x0, y0) = (265, 130) and (210, 28)).
  struct Plate {
    int x0, y0, x1, y1;
  };
  const Plate plates[] = {{0, 0, 35, 35}, {251, 121, 286, 156}, {196, 19, 231, 54}};
  auto onPlate = [&](double x0, double y0, double x1, double y1) {
    for (const Plate& q : plates)
      if (x1 >= q.x0 - 2 && x0 <= q.x1 + 2 && y1 >= q.y0 - 2 && y0 <= q.y1 + 2) return true;
    return false;
  };
  // Dials: three rows per panel bay.
  for (int bay = 0; bay < 5; ++bay)
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < 2; ++k) {
        if (bay == 2) continue;
        double cx = bay * 64 + 18 + k * 28, cy = 30 + row * 30, r = 11 - row;
        if (onPlate(cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2)) continue;
        // Each dial's label below it, in the panel's engraving.
        static const char* const kDialLabels[] = {"KV1", "KV2", "BAR", "MW", "T1", "T2",
                                                  "N/S", "U:V", "P1",  "P2", "%N", "DT"};
        std::string_view label = kDialLabels[size_t(bay * 3 + row * 2 + k) % std::size(kDialLabels)];
        TinyText(p.img, int(cx) - int(label.size()) * 2 + 1, int(cy + r + 2), label, 49);
        double needle = -kPi * 0.75 + Hash(bay, row * 2 + k, 1) * kPi * 1.5;
        p.img.Paint(int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2), [&](int x, int y) {
          double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
          if (d > r + 1.5) return -1;
          if (d > r) return 48 + 3;
          double a = std::atan2(dx, -dy);
          if (SegmentDistance(x + 0.5, y + 0.5, cx, cy, cx + std::sin(needle) * r * 0.85,
                              cy - std::cos(needle) * r * 0.85) < 0.8)
            return 56;
          if (d > r - 2.5 && std::fabs(a) < kPi * 0.75 && std::fmod(a + 4 * kPi, kPi / 8) < 0.12) return 48;
          if (d > r - 3.5 && a > kPi * 0.4 && a < kPi * 0.75) return 60;  // red zone
          return Shade(Clamp(0.8 - (dx + dy) / (4 * r)), 32, 47, x, y, detail);
        });
      }
  // Mimic diagram of the reactor in the middle bay.
  p.img.Paint(132, 22, 187, 118, [&](int x, int y) {
    double t = 0.25 + 0.05 * std::sin(y * 1.6);
    double u = x - 159.5, v = y - 70;
    if (x == 132 || x == 187 || y == 22 || y == 118) return 50;
    if (InEllipse(u, v, 0, -8, 14, 22) && !InEllipse(u, v, 0, -8, 12, 20)) return 79;
    if (std::fabs(u) < 10 && v > -24 && v < 8 && int(u + 12) % 5 == 0) return 58;  // rods
    if (std::fabs(v - 30) < 1 && std::fabs(u) < 22) return 77;                     // pipes
    if (std::fabs(u - 22) < 1 && v > -10 && v < 30) return 77;
    if (std::fabs(u + 22) < 1 && v > -10 && v < 30) return 77;
    return Shade(t, 64, 79, x, y, detail);
  });
  // The mimic's own lettering: the reactor, its loops and their readings.
  TinyText(p.img, 136, 25, "REAKTOR 4", 77);
  TinyText(p.img, 136, 106, "KV1", 77);
  TinyText(p.img, 172, 106, "KV2", 77);
  TinyText(p.img, 136, 112, "312", 79), TinyText(p.img, 172, 112, "298", 79);
  TinyText(p.img, 146, 88, "MW 1440", 58);
  // Lamp numbers above the rows, a nameplate on the desk's edge.
  for (int x = 8, n = 1; x < 318; x += 14, ++n) {
    char number[4];
    std::snprintf(number, sizeof number, "%d", n);
    TinyText(p.img, x, 117, number, 49);
  }
  p.img.Rect(114, 167, 205, 175, 46);
  p.img.Rect(114, 167, 205, 167, 47);
  TinyText(p.img, 116, 169, "BLOCK 4 STEUERPULT 2", 49);
  // Lamp rows and switches along the panels' foot.
  for (int x = 8; x < 318; x += 7)
    for (int row = 0; row < 2; ++row) {
      int c = 56 + int(Hash(x, row, 2) * 4);
      if (Hash(x, row, 3) < 0.4) c += 4;  // dark lamp
      p.img.Rect(x, 124 + row * 9, x + 3, 127 + row * 9, c);
    }
  for (int x = 12; x < 312; x += 12) {
    p.img.Rect(x, 154, x + 5, 157, 52);
    p.img.Rect(x + 2, 150 + int(Hash(x, 0, 8) * 3), x + 3, 154, 36);
  }
  // The first two columns and rows stay black, as the monitor's border: the
  // lens reads no pixel there, so whatever it passes shows black there.
  p.img.Rect(0, 0, 1, 199, 0);
  p.img.Rect(0, 0, 319, 1, 0);
  // Then the logo in the corner: a small atom of 80 pixels at most,
  // coloured by the order in which it builds up (inside out).
  for (const Plate& q : plates) {
    p.img.Rect(q.x0, q.y0, q.x1, q.y1, 40);  // a metal bezel
    p.img.Rect(q.x0 + 1, q.y0 + 1, q.x1 - 1, q.y1 - 1, 0);
  }
  std::vector<std::pair<double, std::pair<int, int>>> logo;
  for (int y = 1; y <= 30; ++y)
    for (int x = 1; x <= 30; ++x) {
      double dx = x - 15.5, dy = y - 15.5, d = std::sqrt(dx * dx + dy * dy);
      bool on = d < 2.2;
      for (int k = 0; k < 3 && !on; ++k) {
        double t = k * kPi / 3, u = dx * std::cos(t) + dy * std::sin(t),
               v = -dx * std::sin(t) + dy * std::cos(t);
        double e = std::sqrt((u / 13.0) * (u / 13.0) + (v / 4.5) * (v / 4.5));
        on = std::fabs(e - 1) < 0.075 && Hash(x, y, 77) < 0.85;
      }
      if (on) logo.push_back({d + std::atan2(dy, dx) * 0.01, {x, y}});
    }
  std::sort(logo.begin(), logo.end());
  if (logo.size() > 80) logo.resize(80);
  for (size_t i = 0; i < logo.size(); ++i)
    p.img.set(logo[i].second.first, logo[i].second.second,
              181 + int(i * 73 / std::max<size_t>(1, logo.size() - 1)));
  return p;
}

// The plant by night: cooling towers with lit steam, the reactor dome,
// blocks with lit windows, warning lights, a river reflecting it all.
Picture NightPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(0, 31, {{0, 0, 4}, {2, 3, 12}, {8, 8, 22}, {18, 12, 24}});        // sky
  pal.Ramp(32, 63, {{6, 6, 10}, {20, 20, 26}, {42, 40, 40}, {58, 52, 44}});  // steam lit from below
  pal.Ramp(64, 95, {{2, 2, 4}, {8, 8, 12}, {16, 16, 20}});                   // concrete at night
  pal.Ramp(96, 111, {{30, 22, 4}, {63, 56, 24}});                            // windows
  pal.Set(112, {63, 0, 0}), pal.Set(113, {40, 0, 0});
  pal.Ramp(114, 127, {{40, 40, 44}, {63, 63, 60}});           // moon and stars
  pal.Ramp(128, 159, {{0, 1, 4}, {4, 6, 14}, {12, 12, 18}});  // water
  const double horizon = 150;
  struct Tower {
    double cx, top, base, waist, topw, footw;
  };
  Tower towers[3] = {
      {70, 46, horizon, 22, 26, 34}, {128, 58, horizon, 18, 21, 28}, {262, 40, horizon, 24, 28, 37}};
  auto sceneAt = [&](double x, double y, int ix, int iy) -> int {
    // Towers.
    for (const Tower& t : towers) {
      if (y >= t.top && y <= t.base) {
        double f = (y - t.top) / (t.base - t.top);
        double hw = TowerHalfWidth(f, t.topw, t.waist, t.footw);
        double dx = x - t.cx;
        if (std::fabs(dx) <= hw) {
          double lit = 0.3 + 0.5 * Clamp(1 - std::fabs(dx + hw * 0.3) / hw) - 0.2 * (1 - f);
          lit += 0.08 * (Fbm(x / 3.0, y / 3.0, 21) - 0.5);
          return Shade(lit, 64, 95, ix, iy, detail * 2);
        }
      }
    }
    // Reactor dome and blocks.
    double dome = 200, dr = 30;
    bool shell = y <= horizon && ((y > horizon - 26 && std::fabs(x - dome) < dr) ||
                                  (y <= horizon - 26 && InEllipse(x, y, dome, horizon - 26, dr, 18)));
    if (shell) {
      double lit = 0.75 - (x - dome) / 70 + 0.1 * (Fbm(x / 4.0, y / 4.0, 3) - 0.5);
      if (std::fabs(y - (horizon - 26)) < 0.8) lit -= 0.3;  // the ring where the cap sits
      return Shade(Clamp(lit), 64, 95, ix, iy, detail * 2);
    }
    double block = std::fmod(x, 40.0);
    double bh = 14 + 10 * Hash(int(x / 40), 0, 12);
    if (y > horizon - bh && y <= horizon && !(x > 40 && x < 100 && y < horizon - 8)) {
      bool window = std::fmod(x, 5.0) < 2 && std::fmod(y, 4.0) < 1.6 && block > 3 && block < 37;
      if (window && Hash(int(x / 5), int(y / 4), 13) < 0.45)
        return 96 + int(Hash(int(x / 5), int(y / 4), 14) * 15);
      return Shade(0.18 + 0.1 * Fbm(x / 5.0, y / 5.0, 15), 64, 95, ix, iy, detail * 2);
    }
    // Chimney with red lights.
    if (std::fabs(x - 165) < 3 - (y - 20) / 120 && y > 20 && y <= horizon) {
      if (std::fmod(y, 24.0) < 2) return 112;
      return Shade(0.3, 64, 95, ix, iy, detail);
    }
    if (InDisc(x, y, 165, 18, 2)) return 112;
    // Steam plumes over the towers, lit orange from below.
    for (const Tower& t : towers) {
      double top = t.top;
      if (y < top + 4 && y > top - 70) {
        double f = (top - y) / 70.0;
        double w = t.topw * (1 + f * 1.6);
        double dx = x - t.cx - f * f * 40;
        double n = Fbm(x / 14.0 - f * 2, y / 10.0, 31, 5);
        double dens = Clamp(1 - std::fabs(dx) / w) * (1 - f) + (n - 0.5) * 0.9;
        if (dens > 0.25) return Shade(Clamp(dens * 0.9 + (1 - f) * 0.25), 32, 63, ix, iy, detail * 3);
      }
    }
    // Sky, moon and stars.
    if (InDisc(x, y, 296, 22, 9) && !InDisc(x, y, 292, 20, 8)) return 126;
    if (Hash(ix, iy, 40) < 0.01 && y < 110) return 114 + int(Hash(ix, iy, 41) * 12);
    return Shade(Clamp(y / horizon * 0.9 + 0.1 * (Fbm(x / 40.0, y / 20.0, 50) - 0.5)), 0, 31, ix, iy,
                 detail * 3);
  };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (y <= horizon) {
        p.img.at(x, y) = uint8_t(sceneAt(x + 0.5, y + 0.5, x, y));
      } else {
        // Water: the scene mirrored, broken into ripples and darkened.
        double ripple = std::sin(y * 0.9 + std::sin(x * 0.05) * 2) * (y - horizon) * 0.08;
        double my = 2 * horizon - (y + 0.5);
        int c = sceneAt(x + 0.5 + ripple, my, x, y);
        int v;
        if (c >= 96 && c <= 113)
          v = 150 + (c - 96) % 10;
        else if (c >= 32 && c < 64)
          v = 128 + (c - 32) / 2;
        else
          v = 128 + (c % 32) / 3;
        if (Hash(x, y, 60) < 0.05 * detail) v = std::max(128, v - 2);
        p.img.at(x, y) = uint8_t(std::min(v, 159));
      }
    }
  return p;
}

// The warning poster: radiation sign, "ACHTUNG!" and the rules.
Picture PosterPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 15, {{40, 30, 0}, {63, 54, 8}});     // yellow paper
  pal.Ramp(16, 23, {{2, 2, 2}, {10, 9, 6}});       // black ink
  pal.Ramp(24, 31, {{36, 2, 2}, {60, 8, 6}});      // red
  pal.Ramp(32, 39, {{10, 10, 12}, {24, 24, 26}});  // wall
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    if (x < 30 || x > 289 || y < 6 || y > 193)
      return Shade(0.5 + 0.3 * (Fbm(x / 8.0, y / 8.0, 2) - 0.5), 32, 39, x, y, detail * 2);
    if (x < 34 || x > 285 || y < 10 || y > 189) return 17;  // shadowed edge
    double t = 0.8 - 0.25 * Fbm(x / 30.0, y / 30.0, 4) - (y > 150 && x > 240 ? 0.2 : 0);
    return Shade(t, 1, 15, x, y, detail * 3);
  });
  // Black and yellow stripes at the top and bottom.
  p.img.Paint(38, 14, 281, 185, [&](int x, int y) {
    if ((y > 22 && y < 178)) return -1;
    return (int(std::floor((x + y) / 8.0)) % 2) ? 16 : -1;
  });
  // The warning triangle with the trefoil.
  p.img.Paint(100, 26, 220, 132, [&](int x, int y) {
    double u = x + 0.5 - 160, v = y + 0.5 - 28;
    double half = v * 0.6;
    if (v < 0 || v > 100 || std::fabs(u) > half) return -1;
    if (v > 6 && v < 94 && std::fabs(u) < half - 7) return -1;
    return 24 + int(Clamp(0.9 - v / 200) * 7);
  });
  Trefoil(p.img, 160, 92, 26, 16, 10);
  DrawBigText(p.img, 160 - 4 * 8 * 2.5, 136, "ACHTUNG!", 2.5, 2.5, 16);
  const char* lines[] = {"STRAHLUNG - NICHT BETRETEN", "KEIN ESSEN IM REAKTORRAUM"};
  for (int i = 0; i < 2; ++i) {
    int len = 0;
    while (lines[i][len]) ++len;
    DrawText8(p.img, 160 - len * 4, 160 + i * 10, lines[i], 24 - 7 * i);
  }
  return p;
}

// The city under the cooling towers at dusk: panel blocks with windows.
Picture SkylinePicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(0, 47, {{6, 2, 14}, {30, 8, 20}, {56, 22, 10}, {63, 46, 18}});  // dusk sky, top to horizon
  pal.Ramp(48, 63, {{20, 14, 24}, {40, 30, 34}});                          // steam
  pal.Ramp(64, 79, {{2, 2, 6}, {12, 10, 16}});                             // silhouettes
  pal.Ramp(80, 87, {{44, 36, 10}, {63, 58, 30}});                          // windows
  const double horizon = 178;
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5;
    // Far cooling towers.
    double towersX[2] = {96, 216};
    for (int i = 0; i < 2; ++i) {
      double top = 60 + i * 12, f = (Y - top) / (horizon - top);
      if (f >= 0 && f <= 1 &&
          std::fabs(X - towersX[i]) < TowerHalfWidth(f, 24 - i * 3, 19 - i * 3, 32 - i * 4))
        return Shade(0.45 - f * 0.25 + (X - towersX[i]) / 300, 64, 79, x, y, detail);
      if (Y < top && Y > top - 60) {
        double g = (top - Y) / 60;
        double dens = Clamp(1 - std::fabs(X - towersX[i] - g * 30) / (22 * (1 + g))) * (1 - g) +
                      (Fbm(X / 12, Y / 9, 70 + i, 4) - 0.5) * 0.8;
        if (dens > 0.3) return Shade(dens, 48, 63, x, y, detail * 2);
      }
    }
    // Blocks in two layers.
    for (int layer = 0; layer < 2; ++layer) {
      double width = layer ? 34 : 22;
      int bi = int(std::floor((X + layer * 11) / width));
      double bh = (layer ? 30 : 48) + Hash(bi, layer, 5) * (layer ? 25 : 28);
      double bx = std::fmod(X + layer * 11, width);
      if (Y > horizon - bh + (layer ? 22 : 0) && bx > 2) {
        bool win = std::fmod(bx, 5) > 2 && std::fmod(Y, 6) > 3 && bx < width - 2;
        if (win && Hash(int(X / 5), int(Y / 6), 9 + layer) < (layer ? 0.5 : 0.25))
          return 80 + int(Hash(x, y / 6, 3) * 7);
        return Shade(layer ? 0.1 : 0.3, 64, 79, x, y, detail);
      }
    }
    if (Y > horizon) return 64;
    return Shade(Y / horizon, 0, 47, x, y, detail * 3);
  });
  return p;
}

// Heavy steel doors with hazard stripes in a concrete wall. Colours 0..100
// are the fire ramp, 101..149 its white-hot end; the picture uses 150..255.
Picture DoorsPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(0, 31, {{0, 0, 0}, {30, 0, 0}, {63, 0, 0}});
  pal.Ramp(32, 55, {{63, 0, 0}, {63, 63, 0}});
  pal.Ramp(56, 100, {{63, 63, 0}, {63, 63, 56}});
  pal.Ramp(101, 149, {{63, 63, 56}, {63, 63, 63}});
  pal.Ramp(150, 197, {{8, 8, 8}, {22, 21, 19}, {38, 37, 34}, {50, 49, 46}});  // concrete
  pal.Ramp(198, 221, {{6, 8, 10}, {20, 24, 28}, {40, 44, 48}});               // steel
  pal.Ramp(222, 233, {{30, 24, 0}, {63, 52, 4}});                             // hazard yellow
  pal.Ramp(234, 239, {{2, 2, 2}, {8, 8, 8}});                                 // black
  pal.Ramp(240, 247, {{30, 2, 2}, {63, 10, 4}});                              // red lamp, sign
  pal.Ramp(248, 255, {{44, 44, 40}, {63, 63, 58}});                           // sign paper
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5;
    // Concrete wall: formwork panels, pores and stains.
    double panel = (std::fmod(X, 80) < 1 || std::fmod(Y, 50) < 1) ? -0.25 : 0;
    double stain = (Fbm(X / 30, Y / 60, 3) - 0.5) * 0.5 - Clamp((Y - 150) / 60) * 0.2;
    double pore = Hash(x, y, 8) < 0.02 ? -0.3 : 0;
    double t = 0.55 + stain + panel + pore + (Fbm(X / 2.5, Y / 2.5, 4, 2) - 0.5) * 0.5 * detail;
    if (Y > 150) t = 0.3 + (Fbm(X / 4, Y / 2, 6) - 0.5) * 0.4 * (0.5 + detail);  // floor
    int c = Shade(Clamp(t), 150, 197, x, y, detail * 3);
    // Door frame: hazard stripes around the opening.
    bool frame = X > 108 && X < 212 && Y > 59 && Y < 136;
    bool opening = X >= 118 && X < 202 && Y >= 69 && Y < 128;
    if (frame && !opening) {
      if (Y >= 128) return Shade(0.45 - (Y - 128) / 30, 198, 221, x, y, detail);  // threshold
      return (int(std::floor((X + Y) / 7)) % 2) ? 222 + int(Clamp(0.9 - Y / 300) * 11)
                                                : 234 + int(Hash(x, y, 1) * 5 * detail);
    }
    if (opening) {
      // Two leaves of riveted steel with a seam in the middle.
      double lx = X < 160 ? X - 118 : 201.5 - X;
      double tt = 0.5 + 0.25 * std::sin(lx / 42 * kPi) * 0.4 - (Y - 69) / 300;
      if (std::fmod(Y - 69, 20) < 1.2) tt -= 0.2;
      if (std::fmod(lx, 20) > 8.5 && std::fmod(lx, 20) < 10.5 && std::fmod(Y - 69 + 10, 20) > 8.5 &&
          std::fmod(Y - 69 + 10, 20) < 10.5)
        tt += 0.35;             // rivets
      if (lx < 1.5) tt = 0.12;  // the seam
      double ly = Y - 69;
      if (std::fabs(ly - 12) < 2.5 || std::fabs(ly - 44) < 2.5)
        tt = 0.75 - (ly > 30 ? 0.15 : 0) - std::fabs(ly - 12) * 0.05;  // cross bars
      if (ly > 50 && lx > 2)
        return (int(std::floor((lx + ly) / 5)) % 2) ? 224 + int(Clamp(0.8 - ly / 200) * 8)
                                                    : 235;  // kick plate
      if (Y > 88 && Y < 104 && lx > 12 && lx < 34) {        // warning plate on each leaf
        if (Y < 90 || Y > 102 || lx < 14 || lx > 32) return 234;
        return 240 + int(Clamp(0.6 + (96 - Y) / 30) * 7);
      }
      tt += (Hash(x, y, 20) - 0.5) * 0.15 * detail;
      return Shade(Clamp(tt), 198, 221, x, y, detail * 2);
    }
    // Red lamps either side and the sign above.
    if (InDisc(X, Y, 96, 66, 5) || InDisc(X, Y, 224, 66, 5)) return 246 - (Y > 66 ? 3 : 0);
    if (X > 116 && X < 204 && Y > 30 && Y < 50) return X < 118 || X > 202 || Y < 32 || Y > 48 ? 234 : 252;
    return c;
  });
  DrawText8(p.img, 160 - 5 * 8, 36, "REAKTOR 1", 240);
  return p;
}

// The reactor hall lit from the core below. The sphere swings in rows
// 50..149, which the scene clears within its first second, so the glow lies
// above and below that band: the hall's ceiling and girders lit from beneath,
// a lit catwalk edge at row 49; the pool's rim at row 150 and the fuel
// assemblies glowing blue in the water. One monotone ramp: 0 black .. 110
// cyan .. 255 white; the picture keeps below 100, so the sphere's wire
// colour 115 stands out.
Picture TrailPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  p.pal.Ramp(0, 110, {{0, 0, 0}, {0, 6, 18}, {4, 20, 40}, {16, 42, 56}});
  p.pal.Ramp(111, 255, {{34, 58, 63}, {50, 63, 63}, {63, 63, 63}});
  int levels = 8 + int(detail * 6);
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5, t = 0;
    if (y < 50) {
      // Light thrown up from the core: brightest low in the middle.
      double u = (X - 160) / 200, v = (Y - 66) / 64;
      t = Clamp(1.2 * (1.05 - std::sqrt(u * u + v * v)));
      bool strut = std::fabs(std::fmod(X + 400, 64) - 32) < 3 && Y > 8;
      bool beam = Y > 14 && Y < 19;
      bool brace = std::fabs(std::fmod(X + 400, 64) - 32 - (Y - 16)) < 2 && Y > 19 && Y < 44;
      if (strut || beam || brace) t *= 0.35;
      if (y >= 45) t = Clamp(t * 1.2 + 0.12) * (y == 45 ? 0.5 : 1.0);  // the lit catwalk edge
    } else if (y >= 150) {
      // The pool: the glow rises from the core below the rim.
      double u = (X - 160) / 190, v = (Y - 196) / 64;
      t = Clamp(1.1 - 0.8 * std::sqrt(u * u + v * v));
      if (y < 154) t = Clamp(t * 1.3 + 0.1);  // the rim catches the light
      double gx = std::fmod(X - 160 + 900, 20), gy = std::fmod(Y - 158 + 200, 12);
      bool head = std::fabs(X - 160) < 130 && Y > 158 && gx > 3 && gx < 17 && gy > 2 && gy < 10;
      if (y >= 154) t = head ? Clamp(t * 1.15 + 0.06) : t * 0.6;
    }
    int level = int(std::floor(Clamp(t) * levels));
    return int(std::lround(level * 98.0 / levels));
  });
  return p;
}

}  // namespace assets

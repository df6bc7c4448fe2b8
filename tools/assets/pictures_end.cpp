// The five sprite sheets of the end sequence, on one shared palette: cyborg
// guards and their legs, the rolling robot that turns into the shooter, the
// guard who is hit, and the big guard who carries the waste away.
#include <cmath>
#include <functional>

#include "members.h"

namespace assets {

using namespace art;

namespace {
constexpr double kPi = 3.14159265358979;

// Palette indices of the end sequence.
constexpr int kSteel = 1;    // 1..15 grey-blue steel
constexpr int kArmour = 16;  // 16..23 olive armour
constexpr int kEye = 24;     // 24..31 red glow
constexpr int kHazard = 32;  // 32..39 yellow
constexpr int kFlame = 48;   // 48..55 orange flame
constexpr int kWhite = 56;   // 56..63 light grey to white
constexpr int kShadow = 64;  // the shadows the figures cast on the floor

using SpriteFn = std::function<int(double u, double v)>;

// Draws fn into the cell (x, y, w, h); fn works in cell coordinates, turned by
// `angle` about (pu, pv).
void Stamp(Canvas& c, int x, int y, int w, int h, const SpriteFn& fn, double angle = 0, double pu = 0,
           double pv = 0) {
  double ca = std::cos(angle), sa = std::sin(angle);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      double du = u + 0.5 - pu, dv = v + 0.5 - pv;
      double su = pu + du * ca + dv * sa, sv = pv - du * sa + dv * ca;
      int col = fn(su, sv);
      if (col > 0) c.set(x + u, y + v, col);
    }
}

int Lit(double t, int first, int count) { return first + int(Clamp(t) * (count - 1) + 0.5); }

// A guard's upper body, 46 (or 48) x 31: helmet with a red visor, shoulder
// pads, armour and a rifle across the chest. `heavy` widens the shoulders.
SpriteFn Guard(int variant, bool heavy) {
  return [=](double u, double v) -> int {
    double cx = heavy ? 24 : 23;
    double du = u - cx;
    double shade = 0.65 - du / 40 - v / 90;
    // Rifle across the chest.
    if (SegmentDistance(u, v, cx - 17, 27, cx + 17, 19) < 1.3)
      return Lit(0.3 + (u - cx) / 80, kSteel, 15) - 4;
    if (SegmentDistance(u, v, cx + 12, 20, cx + 14, 25) < 1.2) return kSteel + 2;
    // Helmet and visor.
    if (InEllipse(u, v, cx, 9, 7.5, 8.5) && v < 12) {
      if (v > 6 && v < 9.5 && std::fabs(du) < 6) return kEye + (std::fabs(du + 2) < 1.5 ? 7 : 4);
      return Lit(shade + 0.1, kArmour, 8) - (variant % 2);
    }
    if (v >= 11 && v < 15 && std::fabs(du) < 4.5) return Lit(shade - 0.1, kSteel, 15);  // neck
    // Shoulder pads.
    double sw = heavy ? 15.5 : 14;
    for (int s = -1; s <= 1; s += 2)
      if (InEllipse(u, v, cx + s * sw, 16.5, heavy ? 7.5 : 6, 4.5))
        return Lit(shade + 0.15 - (v - 16) / 12, kArmour, 8);
    // Arms hanging beside the torso.
    for (int s = -1; s <= 1; s += 2)
      if (std::fabs(u - (cx + s * (sw + 1))) < 3 && v > 18 && v < 31) return Lit(shade - 0.1, kArmour, 8);
    // Torso narrowing to the belt.
    double half = (heavy ? 13 : 12) - (v - 15) * 0.25;
    if (v >= 14 && v < 31 && std::fabs(du) < half) {
      if (v > 28) return kSteel + 3;  // belt
      if (std::fmod(v - 14, 5) < 0.8) return Lit(shade - 0.25, kArmour, 8);
      if (std::fabs(du + 5) < 2 && std::fabs(v - 18.5) < 2) return kHazard + 6 - variant % 3;  // badge
      return Lit(shade, kArmour, 8);
    }
    return 0;
  };
}

// Walking legs, 40x20; frame 2 is the standing pose.
SpriteFn Legs(int frame, double width = 40, double stride = 1, double hips = 1.5) {
  double phase = (frame - 2) * kPi / 3;
  return [=](double u, double v) -> int {
    double cx = width / 2 + 3;  // under the guard's middle (column 23)
    for (int s = -1; s <= 1; s += 2) {
      double swing = s * std::sin(phase) * 0.42 * stride;
      double hipX = cx + s * hips, hipY = 0;
      double kneeX = hipX + std::sin(swing) * 9, kneeY = 9;
      double bend = std::max(0.0, -s * std::sin(phase)) * 0.5;
      double footX = kneeX + std::sin(swing - bend) * 8, footY = 17;
      if (SegmentDistance(u, v, hipX, hipY, kneeX, kneeY) < 2.8) return Lit(0.55 - s * 0.15, kArmour, 8);
      if (SegmentDistance(u, v, kneeX, kneeY, footX, footY) < 2.3) return Lit(0.45 - s * 0.15, kArmour, 8);
      if (v > 16 && v < 20 && u > footX - 3 && u < footX + 5) return kSteel + 1;  // boot
      if (InDisc(u, v, kneeX, kneeY, 2.2)) return kSteel + 6;
    }
    return InEllipse(u, v, cx, 19.5, 13, 2.6) ? kShadow : 0;
  };
}

// The heavy guards' wide stride, 65x19, two frames: feet planted wide, the
// weight shifting from one leg to the other.
SpriteFn WideLegs(int frame) {
  return [=](double u, double v) -> int {
    const double hip = 29;
    for (int s = -1; s <= 1; s += 2) {
      double spread = (frame == 1) == (s < 0) ? 0.75 : 0.45;
      double kneeX = hip + s * (3 + std::sin(spread) * 8), kneeY = 9;
      double footX = kneeX + s * std::sin(spread) * 7, footY = 16;
      if (SegmentDistance(u, v, hip + s * 3, 0, kneeX, kneeY) < 3.2) return Lit(0.6 - s * 0.15, kArmour, 8);
      if (SegmentDistance(u, v, kneeX, kneeY, footX, footY) < 2.6) return Lit(0.5 - s * 0.15, kArmour, 8);
      if (InDisc(u, v, kneeX, kneeY, 2.4)) return kSteel + 6;
      if (v > 15 && v < 19 && u > footX - 4 && u < footX + 4) return kSteel + 1;
    }
    return InEllipse(u, v, hip, 18.5, 20, 2.2) ? kShadow : 0;
  };
}

// The big guard wheels the waste away on a hand truck, 112x85: his legs
// (drawn separately, 40x20 at column -5, row 66) sit under his hips at 18.
SpriteFn BigGuard(int frame) {
  return [=](double u, double v) -> int {
    double bob = frame ? 1 : 0;
    v -= bob;
    // Hand truck: wheel, frame and the barrel on it.
    if (InDisc(u, v, 96, 75.5 - bob, 7.5)) return InDisc(u, v, 96, 75.5 - bob, 3) ? kSteel + 10 : kSteel + 2;
    if (InEllipse(u, v + bob, 95, 84.5, 10, 1.4)) return kShadow;
    if (SegmentDistance(u, v, 56, 40, 100, 70) < 1.6) return kSteel + 9;
    double bu = (u - 80) * 0.87 - (v - 42) * 0.5,
           bv = (u - 80) * 0.5 + (v - 42) * 0.87;  // barrel tilted back
    if (std::fabs(bu) < 17 && std::fabs(bv) < 23) {
      if (std::fabs(bv) > 21 || std::fabs(std::fabs(bv) - 9) < 0.9) return kSteel + 3;
      double d = std::sqrt(bu * bu + bv * bv), a = std::atan2(bv, bu) + kPi / 2;
      if (d < 2.5 || (d > 4 && d < 11 && std::fmod(a + 8 * kPi + kPi / 6, 2 * kPi / 3) < kPi / 3))
        return kSteel;
      return Lit(0.95 - (bu + 17) / 45, kHazard, 8);
    }
    // Arms pushing the handles.
    if (SegmentDistance(u, v, 26, 30, 44, 44) < 4.5) return Lit(0.45, kArmour, 8);
    if (SegmentDistance(u, v, 44, 44, 58, 40) < 3.5) return Lit(0.4, kArmour, 8);
    if (InDisc(u, v, 58, 40, 3.5)) return 40 + 4;  // glove on the handle
    // Torso leaning into the push, hips at (18, 66).
    double t = SegmentDistance(u, v, 18, 62, 24, 28);
    if (t < 12 && v < 67) {
      if (v > 60) return kSteel + 3;  // belt
      if (std::fmod(v, 8) < 1.2) return Lit(0.3, kArmour, 8);
      if (InDisc(u, v, 17, 40, 3)) return kHazard + 6;
      return Lit(0.7 - (u - 10) / 40 - v / 200, kArmour, 8);
    }
    if (InEllipse(u, v, 30, 26, 10, 6)) return Lit(0.65, kArmour, 8);            // shoulder pad
    if (std::fabs(u - 22) < 5 && v > 14 && v < 22) return Lit(0.5, kSteel, 15);  // neck
    if (InEllipse(u, v, 22, 10, 11, 11) && v < 17) {
      if (v > 6 && v < 11 && u > 10 && u < 30) return kEye + (u < 16 ? 7 : 4);  // visor, looking left
      return Lit(0.8 - (u - 12) / 40, kArmour, 8);
    }
    return 0;
  };
}

// The rolling robot's body, 55x45: a dome with a camera eye on a striped box.
int RobotBody(double u, double v) {
  if (u < 0 || v < 0 || u >= 55 || v >= 45) return 0;
  if (v < 4 && std::fabs(u - 40) < 0.8) return kSteel + 8;  // antenna
  if (InDisc(u, v, 40, 2, 1.5)) return kEye + 7;
  if (InEllipse(u, v, 27.5, 20, 20, 16) && v < 22) {
    if (InDisc(u, v, 18, 14, 4.5)) return InDisc(u, v, 17, 13, 2) ? kEye + 7 : kEye + 2;
    return Lit(0.75 - (u - 27) / 50 - (v - 4) / 40, kSteel, 15);
  }
  // The fork down to the wheel, which the scene draws from row 45 with its
  // centre 37..38 columns in.
  if (v >= 40 && std::fabs(u - 37.5) < 5)
    return std::fabs(u - 37.5) > 3.5 ? kSteel + 2 : Lit(0.4, kSteel, 15);
  if (v >= 22 && v < 43 && u > 4 && u < 51) {
    if (v < 26) return Lit(0.5, kSteel, 15);
    if (v > 38) return kSteel + 2;
    return (int(std::floor((u + v) / 5)) % 2) ? Lit(0.8 - v / 80, kHazard, 8) : kSteel;
  }
  return 0;
}

// A wheel of the robot, 15 high, centred in a cell of the given width.
SpriteFn Wheel(int frame, int width) {
  return [=](double u, double v) -> int {
    double cx = width / 2.0, cy = 6.9, dx = u - cx, dy = v - cy, d = std::sqrt(dx * dx + dy * dy);
    // The fork's ends hold the axle, so the wheel hangs from the body even
    // when the body bobs up a row.
    if (std::fabs(dx) > 1.6 && std::fabs(dx) < 3 && v < cy) return kSteel + 6;
    if (d > 6.8) return InEllipse(u, v, cx, 14.6, 8, 1.2) ? kShadow : 0;  // on the floor
    if (d > 5.1)
      return (std::fmod(std::atan2(dy, dx) + frame * kPi / 9 + 4 * kPi, kPi / 6) < kPi / 12) ? kSteel + 1
                                                                                             : kSteel + 3;
    if (d < 1.6) return kSteel + 12;
    double a = std::atan2(dy, dx) + frame * kPi / 9;
    return std::fmod(a + 4 * kPi, 2 * kPi / 3) < 0.5 ? kSteel + 9 : kSteel + 4;
  };
}

// The robot unfolding its gun: frame 1..8 (7 fires, 8 smokes).
SpriteFn Shooter(int frame) {
  return [=](double u, double v) -> int {
    double lift = std::min(frame, 4) / 4.0;  // arm rises over frames 1..4
    double reach = frame >= 5 ? std::min(frame - 4, 2) / 2.0 : 0;
    double shoulderX = 22, shoulderY = 26;
    double a = kPi / 2 * (1 - lift);  // from pointing down to pointing left
    double len = 12 + reach * 10;
    double tipX = shoulderX - std::cos(a) * len, tipY = shoulderY + std::sin(a) * len;
    if (frame == 7 && InPolygon(u - 2, v - 20, StarPoints(6, 2.5)))
      return kFlame + 7 - int(std::fabs(v - 20) / 2);
    if (frame == 8 && InDisc(u, v, 4 + std::sin(v) * 1.5, 17, 4) && Hash(int(u), int(v), 9) < 0.6)
      return kWhite + 1;
    double arm = SegmentDistance(u, v, shoulderX, shoulderY, tipX, tipY);
    if (arm < 1.4) return kWhite + 2;  // highlight along the gun
    if (arm < 3.0) return Lit(0.75 - v / 80, kSteel, 15);
    if (arm < 4.0) return kSteel + 1;                                   // dark outline
    if (InDisc(u, v, tipX, tipY, 3.2) && reach > 0) return kSteel + 1;  // muzzle
    if (InDisc(u, v, shoulderX, shoulderY, 5))
      return InDisc(u, v, shoulderX, shoulderY, 3.5) ? kHazard + 6 : kSteel + 1;
    return RobotBody(u - 6, v + (frame == 8 ? -1 : 0));
  };
}

}  // namespace

Pal EndPalette() {
  Pal p;
  p.Ramp(kSteel, kSteel + 14, {{4, 5, 8}, {20, 22, 28}, {44, 46, 52}});
  p.Ramp(kArmour, kArmour + 7, {{8, 10, 4}, {22, 26, 12}, {36, 40, 24}});
  p.Ramp(kEye, kEye + 7, {{24, 0, 0}, {63, 20, 10}});
  p.Ramp(kHazard, kHazard + 7, {{36, 28, 0}, {63, 56, 8}});
  p.Ramp(40, 47, {{30, 18, 12}, {58, 44, 36}});
  p.Ramp(kFlame, kFlame + 7, {{50, 10, 0}, {63, 63, 40}});
  p.Ramp(kWhite, kWhite + 7, {{30, 30, 32}, {63, 63, 63}});
  // Colour 0, the page the figures stand on, is a concrete floor in the dark.
  p.Set(0, {12, 12, 15});
  p.Set(kShadow, {5, 5, 7});
  p.Ramp(kShadow + 1, 255, {{10, 10, 12}, {30, 30, 34}});
  return p;
}

// [48F53h): guards 1..7, the wide legs and the big guard with the waste barrel.
Picture EndSheet1(double) {
  Picture p{Canvas(320, 172), EndPalette()};
  struct Cell {
    int x, y, w, h;
  };
  Cell figures[7] = {{0, 0, 46, 31},    {48, 0, 46, 31},  {97, 0, 48, 31}, {149, 0, 46, 31},
                     {129, 43, 46, 32}, {27, 43, 48, 32}, {77, 43, 48, 32}};
  for (int i = 0; i < 7; ++i)
    Stamp(p.img, figures[i].x, figures[i].y, figures[i].w, figures[i].h, Guard(i + 1, figures[i].w == 48));
  for (int k = 0; k < 2; ++k) Stamp(p.img, 218, k * 20, 65, 19, WideLegs(k + 1));
  for (int k = 0; k < 2; ++k) Stamp(p.img, k ? 132 : 8, 84, 112, 85, BigGuard(k));
  return p;
}

// [4BAE8h): the bullet and the eight shooter frames.
Picture EndSheet2(double) {
  Picture p{Canvas(320, 192), EndPalette()};
  Stamp(p.img, 80, 161, 7, 4, [](double u, double v) -> int {
    if (v < 1 || v > 3) return 0;
    return u < 3 ? kFlame + int(u * 2) : kWhite + 7;
  });
  int cells[8][2] = {{95, 5}, {152, 4}, {210, 2}, {97, 69}, {155, 70}, {214, 68}, {100, 141}, {164, 141}};
  for (int i = 0; i < 8; ++i) {
    SpriteFn s = Shooter(i + 1);
    // Keep every frame clear of the columns its neighbours' cells share.
    Stamp(p.img, cells[i][0], cells[i][1], 61, 47, [&](double u, double v) {
      return u < 4.5 && (i == 1 || i == 2 || i == 4 || i == 5) ? 0 : s(u, v);
    });
  }
  return p;
}

// [4E690h): the robot's body and its six wheel frames.
Picture EndSheet3(double) {
  Picture p{Canvas(320, 150), EndPalette()};
  Stamp(p.img, 216, 103, 55, 45, [](double u, double v) { return RobotBody(u, v); });
  int cells[6][2] = {{39, 20}, {60, 20}, {81, 22}, {104, 20}, {125, 17}, {143, 22}};
  for (int k = 0; k < 6; ++k) Stamp(p.img, cells[k][0], 67, cells[k][1], 15, Wheel(k + 1, cells[k][1]));
  return p;
}

// [4FD5Ah): the six leg frames.
Picture EndSheet4(double) {
  Picture p{Canvas(320, 200), EndPalette()};
  for (int k = 0; k < 6; ++k) Stamp(p.img, k * 40, 0, 40, 20, Legs(k + 1));
  return p;
}

// [79D71h): the guard who is hit, eight frames: sparks, then he topples back.
Picture EndSheet5(double) {
  Picture p{Canvas(320, 86), EndPalette()};
  int cells[8][2] = {{7, 5}, {67, 5}, {127, 5}, {189, 5}, {252, 5}, {5, 51}, {67, 51}, {127, 51}};
  SpriteFn guard = Guard(2, false);
  for (int k = 0; k < 8; ++k) {
    double angle = k < 2 ? 0 : -(k - 1) * 0.13;
    Stamp(
        p.img, cells[k][0], cells[k][1], 46, 32,
        [&](double u, double v) -> int {
          if (k < 4) {
            double d = std::sqrt((u - 14) * (u - 14) + (v - 19) * (v - 19));
            if (d < 2 + k * 2 && Hash(int(u), int(v), k) < 0.5) return k < 2 ? kWhite + 7 : kFlame + 7 - k;
          }
          return guard(u, v - 1);
        },
        angle, 23, 31);
  }
  return p;
}

}  // namespace assets

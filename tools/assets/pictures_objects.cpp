// Textures of the 3D solids, the cube net, the sprite cloud and the memorial.
#include <algorithm>
#include <cmath>

#include "members.h"

namespace assets {

using namespace art;

Picture LogoPicture(double detail);
Picture FacesPicture(double detail);
Picture MedalPicture(double detail);
Picture DoorsPicture(double detail);

namespace {
constexpr double kPi = 3.14159265358979;

// Fills the rectangle with square plates of `cell` pixels, shading each pixel by its place (u, v)
// within its plate. Later steps overwrite or adjust t, so the order matters: base tone, joints,
// rivets, then grain and scratches on top of everything. `first` and `last` must bound a ramp that
// the caller has already put in the palette.
void Panels(Canvas& c, int x0, int y0, int x1, int y1, int first, int last, int cell, double detail) {
  c.Paint(x0, y0, x1, y1, [&](int x, int y) {
    int u = (x - x0) % cell, v = (y - y0) % cell;
    // The sine takes column plus row, so neighbouring plates differ in tone while plates on one
    // rising diagonal match. The last term darkens a plate by almost 0.2 from top to bottom.
    double t = 0.55 + 0.15 * std::sin(((x - x0) / cell + (y - y0) / cell) * 1.7) - v / (cell * 5.0);
    if (u == 0 || v == 0)
      t = 0.15;
    else if (u == 1 || v == 1)
      t = 0.85;
    double ru = std::min(u, cell - u), rv = std::min(v, cell - v);
    for (int ix = 0; ix < 2; ++ix)
      for (int iy = 0; iy < 2; ++iy) {
        // Rivets sit 6 pixels in from each corner. The offsets are mirrored for the right and
        // bottom ones, so a negative du + dv points to the plate's own corner: that half is
        // bright, and the dark crescent lies on the inner side.
        double du = ix ? cell - 6 - u : u - 6, dv = iy ? cell - 6 - v : v - 6;
        double d = std::sqrt(du * du + dv * dv);
        if (d < 2.4)
          t = du + dv < 0 ? 0.95 : 0.45;
        else if (d < 3.2 && du + dv > 0)
          t = 0.2;
      }
    (void)ru, (void)rv;
    // Dividing x by 3 but y by 9 makes the grain three times as long down the plate as across it.
    t += (Fbm(x / 3.0, y / 9.0, 41, 3) - 0.5) * 0.5 * detail;  // brushed metal
    if (Hash(x, y, 42) < 0.01 * detail) t -= 0.3;              // scratches
    // Grain can push a rivet's 0.95 past the top of the range, and a scratch can push a joint's
    // 0.15 below zero, hence the clamp.
    return Shade(Clamp(t), first, last, x, y, detail * 2);
  });
}
}  // namespace

// Riveted steel panels (the top-left 128x128 becomes the solid's texture).
Picture SolidTexturePicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  p.pal.Ramp(1, 63, {{6, 8, 12}, {22, 26, 30}, {40, 44, 48}, {60, 62, 63}});
  p.pal.Ramp(64, 79, {{30, 24, 0}, {63, 50, 0}});
  p.pal.Ramp(80, 87, {{2, 2, 2}, {10, 10, 10}});
  Panels(p.img, 0, 0, 319, 199, 1, 63, 32, detail);
  // A hazard band and the plant's number across the middle panel row.
  p.img.Paint(0, 56, 319, 71, [&](int x, int y) {
    // x + y is constant along a diagonal, so the parity gives slanted stripes 8 pixels wide. Rows
    // 56 to 59 use the brighter yellow 76, the rest 72, as a lit upper edge.
    return (int(std::floor((x + y) / 8.0)) % 2) ? 64 + (y < 60 ? 12 : 8) : 81;
  });
  DrawBigText(p.img, 20, 88, "KKW 1", 2, 2, 81);
  return p;
}

// The hazard sign (top-left 129x129 becomes the wave cube's texture).
Picture WaveTexturePicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  p.pal.Ramp(1, 31, {{36, 28, 0}, {63, 56, 8}});  // yellow
  p.pal.Ramp(32, 39, {{2, 2, 2}, {10, 10, 10}});  // black
  p.pal.Ramp(40, 47, {{40, 4, 2}, {63, 12, 6}});  // red
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    // The sign repeats every 129 pixels, so any full tile has the same layout. The stripes below
    // use x + y of the whole canvas instead, so they run on across tile joints.
    int tx = x % 129, ty = y % 129;
    bool border = tx < 12 || ty < 12 || tx > 116 || ty > 116;
    if (border) return (int(std::floor((x + y) / 9.0)) % 2) ? 33 : 20 + int(Hash(x, y, 3) * 8 * detail);
    // The border has already returned, so this catches only the two-pixel line at 12, 13 and 115,
    // 116. It leaves 14..114 as the field, the same area the symbol is painted into below.
    if (tx < 14 || ty < 14 || tx > 114 || ty > 114) return 32;
    double t = 0.75 - 0.2 * Fbm(x / 20.0, y / 20.0, 5) + (Hash(x, y, 6) - 0.5) * 0.3 * detail;
    return ShadeN(t, 1, 31, 3 + int(detail * 20), x, y, detail);
  });
  // Tiles start at x 0, 129 and 258 and at y 0 and 129, so the last column and row reach beyond
  // the 320x200 canvas.
  for (int oy = 0; oy < 200; oy += 129)
    for (int ox = 0; ox < 320; ox += 129)
      p.img.Paint(ox + 14, oy + 14, ox + 114, oy + 114, [&](int x, int y) {
        double dx = x + 0.5 - (ox + 64.5), dy = y + 0.5 - (oy + 60.5);
        // d is measured in blade lengths of 40 pixels. Adding a quarter turn makes angle 0 point
        // straight up, since y grows downwards.
        double d = std::sqrt(dx * dx + dy * dy) / 40, a = std::atan2(dy, dx) + kPi / 2;
        if (d < 0.18) return 34;
        if (d < 0.28) return -1;
        // Blades fill 60 of every 120 degrees. Adding kPi / 6 centres one on the top: angle 0
        // gives 30, inside the blade, while 60 gives 90, in the gap. The 8 * kPi is a whole number
        // of periods and only keeps fmod's argument positive.
        if (d <= 1.0 && std::fmod(a + 8 * kPi + kPi / 6, 2 * kPi / 3) < kPi / 3) return 33;
        if (std::fabs(d - 1.12) < 0.06) return 40;
        return -1;
      });
  return p;
}

// Six 64x64 tiles in a cube net: emblem, medal, atom, face, door, logo.
Picture CubeNetPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  EmblemRamp(pal, 16);                                          // emblem gold 16..31
  pal.Ramp(1, 15, {{2, 0, 0}, {40, 4, 4}});                     // red cloth
  pal.Ramp(32, 47, {{2, 4, 16}, {14, 20, 44}});                 // blue
  pal.Ramp(48, 55, {{10, 30, 10}, {40, 63, 30}});               // atom green
  pal.Ramp(56, 71, {{22, 12, 8}, {58, 44, 36}});                // skin
  pal.Ramp(72, 87, {{6, 8, 6}, {28, 32, 24}});                  // uniform
  pal.Ramp(88, 103, {{8, 8, 10}, {44, 46, 48}});                // steel
  pal.Ramp(104, 111, {{40, 30, 0}, {63, 56, 8}});               // hazard yellow
  pal.Ramp(112, 127, {{30, 4, 0}, {63, 40, 4}, {63, 63, 40}});  // logo glow
  pal.Set(128, {63, 0, 0});
  auto star = StarPoints(1, 0.42);
  // The index into tiles is also the case number in the switch below. Together they form a cross:
  // four tiles along the middle, with the atom (2) at the crossing, the emblem (0) above it and
  // the medal (1) below.
  struct Tile {
    int x, y;
  };
  // Tiles as they sit on the screen (top-left corners).
  Tile tiles[6] = {{135, 1}, {135, 134}, {135, 66}, {1, 67}, {67, 67}, {204, 67}};
  for (int k = 0; k < 6; ++k) {
    int tx = tiles[k].x, ty = tiles[k].y;
    auto at = [&](int u, int v, int c) { p.img.set(tx + u, ty + v, c); };
    for (int v = 0; v < 64; ++v)
      for (int u = 0; u < 64; ++u) {
        // U and V run from -31.5 to 31.5 about the tile's centre, which falls between pixels, so
        // shapes tested with fabs come out symmetric.
        double U = u + 0.5 - 32, V = v + 0.5 - 32, d = std::sqrt(U * U + V * V);
        int c = 0;
        // Each case first gives c a background and then lets later shapes replace it, so the last
        // matching test wins.
        switch (k) {
          case 0:  // emblem on red
            c = Shade(0.5 + 0.3 * std::sin(u * 0.2) * 0.5 + (Hash(u, v, 1) - 0.5) * 0.3 * detail, 1, 15, u, v,
                      detail);
            break;
          case 1: {  // medal on blue
            c = Shade(0.4 - V / 160 + (Hash(u, v, 2) - 0.5) * 0.3 * detail, 32, 47, u, v, detail);
            if (d < 24)
              c = Shade(Clamp(0.65 - (U + V) / 60 + 0.15 * std::sin(std::atan2(V, U) * 24)), 16, 31, u, v,
                        detail);
            if (InPolygon(U / 17, V / 17, star)) c = 12;
            // Tested last, so the ribbon covers the disc's top edge. Its 20 columns fall into five
            // stripes of 4, starting and ending with the darker 40.
            if (V < -20 && std::fabs(U) < 10) c = (int(U + 10) / 4) % 2 ? 46 : 40;
            break;
          }
          case 2: {  // atom
            c = Shade(0.3 + 0.2 * (Hash(u, v, 3) - 0.5) * detail, 32, 47, u, v, detail);
            if (d < 6) c = Shade(Clamp(0.9 - (U + V) / 12), 48, 55, u, v, 0);
            for (int o = 0; o < 3; ++o) {
              double t = o * kPi / 3, a = U * std::cos(t) + V * std::sin(t),
                     b = -U * std::sin(t) + V * std::cos(t);
              // The root is 1 exactly on an ellipse with half-axes 28 and 9, turned by 0, 60 or
              // 120 degrees. The tolerance is relative, so the line is about 2.5 pixels to either
              // side at the long ends but under 1 at the flat sides, which also keeps it clear of
              // the nucleus.
              if (std::fabs(std::sqrt(a * a / (28.0 * 28) + b * b / (9.0 * 9)) - 1) < 0.09) c = 53;
            }
            break;
          }
          case 3: {  // an official
            c = Shade(0.5, 1, 15, u, v, detail);
            if (InEllipse(U, V, 0, 2, 14, 18)) c = Shade(0.65 - U / 40, 56, 71, u, v, detail);
            if (V < -8 && V > -24 && std::fabs(U) < 18)
              c = V > -12 ? 128 : Shade(0.5 - U / 50, 72, 87, u, v, detail);
            if (V > 18) c = Shade(0.5 - U / 80, 72, 87, u, v, detail);
            // The nested fabs folds both halves onto one, so a single test draws two eyes, each
            // between 3 and 9 pixels from the middle.
            if (std::fabs(V + 1) < 1.5 && std::fabs(std::fabs(U) - 6) < 3) c = 72;
            if (std::fabs(V - 10) < 1 && std::fabs(U) < 5) c = 72;
            break;
          }
          case 4: {  // door
            c = Shade(0.5 - V / 200 + (Hash(u, v, 4) - 0.5) * 0.3 * detail, 88, 103, u, v, detail);
            // Only the sides and the top are framed; the bottom row is left as plain door.
            if (u < 6 || u > 57 || v < 6) c = (int((u + v) / 5) % 2) ? 104 + 6 : 89;
            if (std::fabs(U) < 1) c = 89;
            if ((u % 14 == 10 || u % 14 == 11) && (v % 14 == 10 || v % 14 == 11)) c = 102;
            break;
          }
          case 5: {  // the logo, tiny, glowing
            TextMask m{"ATOM", 1.9, 2.4};
            TextMask m2{"STROM", 1.5, 2.2};
            double g = std::max(m.At(u - 2, v - 10), m2.At(u - 2, v - 36));
            // The background stops at 120 although the ramp runs to 127, so the letters stay
            // clearly brighter than the glow.
            c = g > 0.5 ? 127
                        : Shade(Clamp(0.3 - d / 100 + (Hash(u, v, 5) - 0.5) * 0.3 * detail), 112, 120, u, v,
                                detail);
            break;
          }
        }
        at(u, v, c);
      }
    // This has to follow the pixel loop, which writes every pixel of the tile and would wipe out
    // the emblem.
    if (k == 0) DrawEmblem(p.img, tx + 32, ty + 32, 29, 16, detail);
  }
  return p;
}

// Atom, molecule and a burning fragment, on black.
Picture CloudSpritesPicture(double detail) {
  Picture p{Canvas(320, 60), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 8, {{10, 20, 40}, {40, 56, 63}});                                          // orbits
  pal.Ramp(9, 16, {{40, 8, 0}, {63, 50, 20}});                                           // nucleus
  pal.Ramp(17, 24, {{10, 30, 8}, {40, 63, 30}});                                         // molecule atoms
  pal.Ramp(25, 32, {{20, 20, 24}, {56, 56, 60}});                                        // bonds
  pal.Ramp(41, 56, {{30, 2, 0}, {56, 16, 0}, {63, 42, 4}, {63, 60, 30}, {63, 63, 58}});  // fire
  // Atom 18x18 at (2,2).
  p.img.Paint(2, 2, 19, 19, [&](int x, int y) {
    double U = x - 10.5 + 0.5, V = y - 10.5 + 0.5, d = std::sqrt(U * U + V * V);
    if (d < 3) return 9 + int(Clamp(1 - (U + V + 3) / 6) * 7);
    for (int o = 0; o < 3; ++o) {
      double t = o * kPi / 3, a = U * std::cos(t) + V * std::sin(t), b = -U * std::sin(t) + V * std::cos(t);
      if (std::fabs(std::sqrt(a * a / 64 + b * b / 9) - 1) < 0.16) return 1 + int(Clamp(0.5 - V / 16) * 7);
    }
    return -1;
  });
  // Molecule 50x17 at (36,3): three balls and bonds.
  double balls[3][3] = {{44, 11, 6}, {61, 9, 7.5}, {78, 12, 6}};
  p.img.Paint(36, 3, 85, 19, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5;
    // The first ball hit wins. b must stay a reference, because the address comparison below picks
    // the middle ball, which takes the nucleus colours 9..16 instead of 17..24.
    for (auto& b : balls)
      if (InDisc(X, Y, b[0], b[1], b[2])) {
        double t = Clamp(0.8 - ((X - b[0]) + (Y - b[1])) / (2.2 * b[2]));
        return (&b == &balls[1] ? 9 : 17) + int(t * 7);
      }
    // One line joins the outer balls. The middle ball has already claimed its centre, so it shows
    // as two short bonds.
    if (SegmentDistance(X, Y, 44, 11, 78, 12) < 1.4 && Y > 5) return 28;
    return -1;
  });
  // The burst sprite 13x31 at (5,23): a white-hot fragment of a fuel rod
  // with its flame streaming back, so the cloud flies apart as fire.
  p.img.Paint(5, 23, 17, 53, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5;
    const double cx = 10.5, cy = 46.5, tipX = 13, tipY = 24;
    double core = std::sqrt((X - cx) * (X - cx) + (Y - cy) * (Y - cy));
    if (core < 4.2) return 41 + 15 - int(Clamp(core / 4.2) * 5);  // white to yellow
    // The flame: along the line to the tip, narrowing and cooling.
    double f = Clamp((cy - Y) / (cy - tipY));
    double axis = cx + (tipX - cx) * f + 0.8 * std::sin(Y * 0.9);
    double half = 4.0 * (1 - f) + 0.6;
    double across = std::fabs(X - axis) / half;
    // The hash threshold grows with f, so more pixels drop out towards the tip and the flame
    // breaks up there.
    if (Y > cy + 4 || across > 1 || Hash(x, y, 41) < f * 0.35) return -1;
    // On the axis at the core 1.1 clamps to 1 and gives colour 53; halfway up it gives 0.55 and
    // colour 47, and at the edge there 0.25 and colour 44.
    return 41 + int(Clamp((1 - f) * (1.1 - 0.6 * across)) * 12);
  });
  (void)detail;
  return p;
}

// The memorial: the crew's emblem over "THE END" on polished granite.
Picture MemorialPicture(double detail) {
  Picture p{Canvas(320, 200), {}};
  Pal& pal = p.pal;
  pal.Ramp(1, 47, {{2, 2, 3}, {10, 10, 12}, {22, 22, 24}});  // granite
  EmblemRamp(pal, 48);                                       // gold 48..63
  pal.Ramp(64, 79, {{4, 16, 4}, {20, 40, 14}});              // laurel
  pal.Ramp(80, 87, {{40, 2, 0}, {63, 40, 10}});              // candle flame
  pal.Ramp(88, 95, {{40, 38, 30}, {60, 58, 50}});            // candle wax
  p.img.Paint(0, 0, 319, 199, [&](int x, int y) {
    double X = x + 0.5, Y = y + 0.5;
    bool slab = X > 40 && X < 280 && Y > 10 && Y < 184;
    double grain = Fbm(X / 3.0, Y / 3.0, 12, 3);
    double fleck = Hash(x, y, 13) < 0.04 * (0.5 + detail) ? 0.3 : 0;
    if (!slab) return ShadeN(0.12 + 0.12 * grain * (0.5 + detail), 1, 47, 3 + int(detail * 20), x, y, detail);
    // The slab's outer 4 pixels are lighter at the left and top and darker at the right and
    // bottom, so it looks raised. The 0.5 added to detail keeps some grain even at detail 0.
    double t = 0.35 + 0.35 * (grain - 0.5) * (0.5 + detail) + fleck + (X < 44 || Y < 14 ? 0.3 : 0) -
               (X > 276 || Y > 180 ? 0.2 : 0);
    return ShadeN(Clamp(t), 1, 47, 4 + int(detail * 40), x, y, detail);
  });
  DrawEmblem(p.img, 160, 62, 42, 48, detail * 1.5);
  TextMask m{"THE END", 4, 4};
  double ox = 160 - m.Width() / 2 + 4, oy = 116;
  p.img.Paint(0, int(oy) - 2, 319, int(oy + 34), [&](int x, int y) {
    double c = m.At(x + 0.5 - ox, y + 0.5 - oy);
    // Sampling one pixel up and to the left shifts the mask down and to the right. Since the
    // letter itself is tested first, only the rim that sticks out is drawn dark.
    double sh = m.At(x - 0.5 - ox, y - 0.5 - oy);
    if (c > 0.5) return Shade(Clamp(0.95 - (y - oy) / 40), 48, 63, x, y, detail);
    if (sh > 0.5) return 2;  // engraved shadow
    return -1;
  });
  // Laurel branches either side of the emblem.
  for (int side = -1; side <= 1; side += 2)
    for (int k = 0; k < 9; ++k) {
      // Steps of about 25 degrees from -27 to 175. As y grows downwards, a sweep starts just above
      // the emblem's side, passes beneath it and ends on the far side, so the two sweeps overlap
      // at the bottom.
      double a = -kPi * 0.15 + k * 0.14 * kPi;
      double cx = 160 + side * (54 * std::cos(a)), cy = 62 + 54 * std::sin(a) * 0.9 + 8;
      p.img.Paint(int(cx - 8), int(cy - 8), int(cx + 8), int(cy + 8), [&](int x, int y) {
        double u = x + 0.5 - cx, v = y + 0.5 - cy;
        double rr = a + kPi / 2;
        // Turns the offset into the leaf's own axes, uu along it and vv across. The leaf reaches 6
        // pixels from its centre, so the 8-pixel box holds it at any angle.
        double uu = u * std::cos(rr) + v * std::sin(rr), vv = -u * std::sin(rr) + v * std::cos(rr);
        return InEllipse(uu, vv, 0, 0, 6, 2.4) ? 64 + int(Clamp(0.6 - vv / 6) * 15) : -1;
      });
    }
  // Two candles.
  for (int cx : {70, 250}) {
    p.img.Rect(cx - 4, 160, cx + 4, 183, 90);
    // Drawn over the wax just laid down, as a lit left edge two pixels wide.
    p.img.Rect(cx - 4, 160, cx - 3, 183, 93);
    // The flame's colour rises with y, from dark red at the tip to bright at the wick, and its box
    // ends on the row above the wax.
    p.img.Paint(cx - 4, 146, cx + 4, 159, [&](int x, int y) {
      return InEllipse(x + 0.5, y + 0.5, cx + 0.5, 154, 2.6, 6) ? 80 + int(Clamp((y - 146) / 13.0) * 7) : -1;
    });
  }
  return p;
}

}  // namespace assets

// Drawing helpers of the asset builder: an indexed canvas, palettes built
// from colour stops, deterministic noise, smooth shapes and scaled text.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace art {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..63
};

// 256 entries of 6-bit DAC values.
struct Pal {
  std::array<Rgb, 256> c{};
  // Entries first..last run through the stops evenly (smoothly interpolated).
  void Ramp(int first, int last, std::initializer_list<Rgb> stops);
  void Set(int i, Rgb v) { c[i] = v; }
  // 768 bytes 0..63.
  std::array<uint8_t, 768> Bytes() const;
};

// Relative luminance 0..1 of a DAC colour (sRGB curve, Rec. 709 weights).
double Luminance(Rgb c);
// The colour of luminance y along the line from black through `hue` (0..63,
// at least one channel 63 for the full range) on to white.
Rgb AtLuminance(Rgb hue, double y);
Rgb Mix(Rgb a, Rgb b, double t);

struct Canvas {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Canvas(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  uint8_t get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[size_t(y) * w + x]; }
  void set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < w && y < h && c >= 0) px[size_t(y) * w + x] = uint8_t(c);
  }
  // Calls fn for every pixel of the rectangle; fn returns a colour or -1 (keep).
  void Paint(int x0, int y0, int x1, int y1, const std::function<int(int x, int y)>& fn);
  void Rect(int x0, int y0, int x1, int y1, int c);  // inclusive corners
  void Blit(const Canvas& src, int dx, int dy, bool transparent0 = true);
};

// Deterministic noise in 0..1.
double Hash(int x, int y, int seed);
double ValueNoise(double x, double y, int seed);
double Fbm(double x, double y, int seed, int octaves = 4);
// Ordered dither threshold 0..1 (8x8 Bayer).
double Bayer(int x, int y);
// Quantises t (0..1) onto colours first..last with ordered dither of the given strength.
int Shade(double t, int first, int last, int x, int y, double dither);

// The same with only `levels` distinct colours spread over first..last.
int ShadeN(double t, int first, int last, int levels, int x, int y, double dither);

double Clamp(double v, double lo = 0, double hi = 1);
double Smooth(double e0, double e1, double v);

// Coverage helpers (true when inside).
bool InDisc(double x, double y, double cx, double cy, double r);
bool InEllipse(double x, double y, double cx, double cy, double rx, double ry);
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by);
bool InPolygon(double x, double y, const std::vector<std::pair<double, double>>& pts);

// Text from the 8x8 font, scaled: glyph cells of 8*scale pixels, smoothed
// outlines. Returns coverage 0..1 at (x, y) relative to the text's top-left.
struct TextMask {
  std::string_view text;
  double scale = 1;
  double scaleY = 0;   // 0: same as scale
  double spacing = 8;  // advance in font pixels
  double At(double x, double y) const;
  double Width() const { return text.size() * spacing * scale; }
  double Height() const { return 8 * (scaleY > 0 ? scaleY : scale); }
};
double FontPixel(uint8_t ch, int col, int row);  // 0 or 1 from the font

const uint8_t* Font();

// Separable box blur of a coverage field (w*h doubles), `passes` times.
void Blur(std::vector<double>& f, int w, int h, int radius, int passes);

}  // namespace art

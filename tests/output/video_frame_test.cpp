// The video's 4:2:0 frames as a player shows them: its chroma interpolated
// bilinearly between the sample sites (the centre of each 2x2 block), BT.709
// in limited range back to R, G and B.
#include "output/video_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "output/picture.h"

namespace {

using output::VideoFrames;

// A plane of w/2 x h/2 samples brought to w x h.
std::vector<double> Interpolated(const uint8_t* plane, int w, int h) {
  const int cw = w / 2, ch = h / 2;
  auto at = [&](int i, int j) {
    return double(plane[size_t(std::clamp(i, 0, ch - 1)) * cw + std::clamp(j, 0, cw - 1)]);
  };
  std::vector<double> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y / 2, j = x / 2, oi = (y & 1) ? i + 1 : i - 1, oj = (x & 1) ? j + 1 : j - 1;
      out[size_t(y) * w + x] = 0.5625 * at(i, j) + 0.1875 * (at(oi, j) + at(i, oj)) + 0.0625 * at(oi, oj);
    }
  return out;
}

std::vector<uint8_t> Shown(const uint8_t* yuv, int w, int h) {
  const size_t n = size_t(w) * h;
  const std::vector<double> cb = Interpolated(yuv + n, w, h), cr = Interpolated(yuv + n + n / 4, w, h);
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  std::vector<uint8_t> rgb(n * 3);
  auto level = [](double v) { return uint8_t(std::clamp(std::lround(v * 255), 0L, 255L)); };
  for (size_t k = 0; k < n; ++k) {
    const double ey = (yuv[k] - 16) / 219.0, pb = (cb[k] - 128) / 224.0, pr = (cr[k] - 128) / 224.0;
    const double r = ey + 2 * (1 - kr) * pr, b = ey + 2 * (1 - kb) * pb, g = (ey - kr * r - kb * b) / kg;
    rgb[3 * k] = level(r);
    rgb[3 * k + 1] = level(g);
    rgb[3 * k + 2] = level(b);
  }
  return rgb;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) squares += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// What the frames were before: each chroma sample the mean of its 2x2
// pixels' own, each luma the pixel's own.
std::vector<uint8_t> BlockMeans(const pc::Frame& rgb) {
  const int w = rgb.width, h = rgb.height;
  const size_t n = size_t(w) * h;
  std::vector<uint8_t> yuv(n + n / 2);
  auto colour = [&](int x, int y) {
    const uint8_t* p = &rgb.rgb[(size_t(y) * w + x) * 3];
    return output::ToYuv(p[0], p[1], p[2]);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) yuv[size_t(y) * w + x] = colour(x, y).y;
  for (int i = 0; i < h / 2; ++i)
    for (int j = 0; j < w / 2; ++j) {
      int cb = 128, cr = 128;
      for (int d = 0; d < 4; ++d) {
        const output::YuvColour c = colour(2 * j + d % 2, 2 * i + d / 2);
        cb += c.cb64;
        cr += c.cr64;
      }
      yuv[n + size_t(i) * (w / 2) + j] = uint8_t(cb >> 8);
      yuv[n + n / 4 + size_t(i) * (w / 2) + j] = uint8_t(cr >> 8);
    }
  return yuv;
}

pc::IndexedFrame Picture(int w, int h) {
  pc::IndexedFrame f;
  f.width = uint16_t(w);
  f.height = uint16_t(h);
  const uint8_t colours[][3] = {{0, 0, 0},     {255, 255, 255}, {200, 20, 30}, {20, 180, 40},
                                {30, 40, 220}, {250, 210, 0},   {120, 0, 140}, {0, 160, 170}};
  std::memcpy(f.palette, colours, sizeof colours);
  f.colours = 256;
  f.pixels.resize(size_t(w) * h);
  return f;
}

const uint8_t* Plane(const VideoFrames& v, int k) {
  const size_t n = size_t(v.width()) * v.height();
  return v.data() + (k == 0 ? 0 : k == 1 ? n : n + n / 4);
}

// Fine detail in saturated colours, where 4:2:0 loses most: the player's
// picture of the frame is nearer the PNG's than with block means, at every
// kind of scaling (uneven, doubled columns, between bars).
TEST(VideoFrames, PlayersShowFineColourDetailNearerThanWithBlockMeans) {
  const struct {
    int sw, sh, w, h;
    double gain;  // dB at least, over block means
  } cases[] = {{320, 200, 1440, 1080, 1.5}, {320, 200, 640, 480, 1.5}, {640, 400, 1920, 1080, 1.5}};
  for (const auto& c : cases) {
    pc::IndexedFrame f = Picture(c.sw, c.sh);
    uint32_t seed = 7;
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) {
        seed = seed * 1103515245 + 12345;
        // Runs of one to four pixels, and every fourth row the row above.
        const bool repeat = y % 4 == 3 || (x > 0 && (seed >> 16) % 4 != 0);
        f.pixels[size_t(y) * c.sw + x] =
            repeat ? f.pixels[size_t(y % 4 == 3 ? (y - 1) * c.sw + x : y * c.sw + x - 1)]
                   : uint8_t((seed >> 20) % 8);
      }
    pc::Frame rgb, png;
    pc::ToRgb(f, rgb);
    output::FitFrame(rgb, c.w, c.h, output::Filter::kNearest, png);
    VideoFrames v;
    v.Setup(c.w, c.h, VideoFrames::Format::kYuv420);
    const std::vector<uint8_t> ours = Shown(v.FromIndexed(f, nullptr), c.w, c.h);
    const double psnr = Psnr(ours, png.rgb), before = Psnr(Shown(BlockMeans(png).data(), c.w, c.h), png.rgb);
    EXPECT_GE(psnr, before + c.gain) << c.sw << "x" << c.sh << " at " << c.w << "x" << c.h;
    // The same picture given as RGB is fitted alike.
    const std::vector<uint8_t> fromRgb = Shown(v.FromRgb(png), c.w, c.h);
    EXPECT_GE(Psnr(fromRgb, png.rgb), psnr - 0.05) << c.sw << "x" << c.sh << " at " << c.w << "x" << c.h;
    std::printf("  %dx%d at %dx%d: %.2f dB, block means %.2f dB\n", c.sw, c.sh, c.w, c.h, psnr, before);
  }
}

// Away from edges a flat area keeps its colour's own Y, Cb and Cr, and
// bars stay black.
TEST(VideoFrames, FlatAreasKeepTheirColoursOwnLevelsAndBarsStayBlack) {
  const int sw = 320, sh = 200, w = 1920, h = 1080;
  pc::IndexedFrame f = Picture(sw, sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      f.pixels[size_t(y) * sw + x] = uint8_t((y < 100 ? 2 : 4) + (x < 160 ? 0 : 1));
  VideoFrames v;
  v.Setup(w, h, VideoFrames::Format::kYuv420);
  v.FromIndexed(f, nullptr);
  const output::Area a = output::PictureArea(w, h);
  ASSERT_EQ(a.x, 240);
  // Samples at least 40 pixels from the picture's edges and the patches' borders.
  for (int y = 40; y < h - 40; y += 2)
    for (int x = 0; x < w; x += 2) {
      const int px = x - a.x;
      const bool bar = px < -40 || px >= a.width + 40;
      const bool inside =
          px >= 40 && px < a.width - 40 && std::abs(px - a.width / 2) > 40 && std::abs(y - h / 2) > 40;
      if (!bar && !inside) continue;
      const uint8_t* p = bar ? f.palette : &f.palette[3 * ((y < h / 2 ? 2 : 4) + (px < a.width / 2 ? 0 : 1))];
      const output::YuvColour c =
          bar ? output::YuvColour{16, 128 * 64, 128 * 64} : output::ToYuv(p[0], p[1], p[2]);
      const size_t chroma = size_t(y / 2) * (w / 2) + size_t(x / 2);
      ASSERT_EQ(Plane(v, 0)[size_t(y) * w + x], c.y) << x << "," << y;
      ASSERT_EQ(Plane(v, 1)[chroma], (c.cb64 + 32) >> 6) << x << "," << y;
      ASSERT_EQ(Plane(v, 2)[chroma], (c.cr64 + 32) >> 6) << x << "," << y;
    }
}

}  // namespace

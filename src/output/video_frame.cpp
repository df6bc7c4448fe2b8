#include "output/video_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace output {

namespace {

// The nearest size to `ideal` that leaves bars of even widths in `size`
// (the larger of two as near); all of `size` when that is nearest.
int FitSide(int size, double ideal) {
  int best = size;
  double bestOff = std::abs(size - ideal);
  for (int s = size - 4; s > 0; s -= 4) {
    const double off = std::abs(s - ideal);
    if (off < bestOff) {
      best = s;
      bestOff = off;
    } else if (s < ideal) {
      break;
    }
  }
  return best;
}

}  // namespace

Area PictureArea(int width, int height) {
  Area a{0, 0, width, height};
  if (int64_t(width) * 3 > int64_t(height) * 4) {
    a.width = FitSide(width, height * 4.0 / 3.0);
    a.x = (width - a.width) / 2;
  } else if (int64_t(width) * 3 < int64_t(height) * 4) {
    a.height = FitSide(height, width * 3.0 / 4.0);
    a.y = (height - a.height) / 2;
  }
  return a;
}

void FitFrame(const pc::Frame& in, int width, int height, Filter filter, pc::Frame& out) {
  const Area a = PictureArea(width, height);
  if (a.width == width && a.height == height) return ScaleFrame(in, width, height, filter, out);
  pc::Frame inner;
  ScaleFrame(in, a.width, a.height, filter, inner);
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  out.rgb.assign(size_t(width) * height * 3, 0);
  const size_t rowBytes = size_t(a.width) * 3;
  for (int y = 0; y < a.height; ++y)
    std::memcpy(&out.rgb[(size_t(y + a.y) * width + a.x) * 3], &inner.rgb[size_t(y) * rowBytes], rowBytes);
}

YuvColour ToYuv(uint8_t r, uint8_t g, uint8_t b) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double ey = kr * R + kg * G + kb * B;
  const double y = 16 + 219 * ey;
  const double cb = 128 + 224 * (B - ey) / (2 * (1 - kb));
  const double cr = 128 + 224 * (R - ey) / (2 * (1 - kr));
  return {uint8_t(std::lround(y)), int16_t(std::lround(cb * 64)), int16_t(std::lround(cr * 64))};
}

void VideoFrames::Setup(int width, int height, Format format) {
  width_ = width;
  height_ = height;
  format_ = format;
  area_ = PictureArea(width, height);
  const size_t area = size_t(width) * height;
  data_.assign(format == Format::kYuv420 ? area + area / 2 : area * 4, 0);
  mapFrom_[0] = mapFrom_[1] = -1;
  rowSource_.assign(size_t(height), -1);
  for (auto* v : {&cb_[0], &cb_[1], &cr_[0], &cr_[1]}) v->assign(size_t(area_.width), 0);
  Black();
}

void VideoFrames::Black() {
  if (format_ == Format::kBgr0) {
    std::fill(data_.begin(), data_.end(), 0);
    return;
  }
  const size_t area = size_t(width_) * height_;
  std::fill(data_.begin(), data_.begin() + ptrdiff_t(area), 16);
  std::fill(data_.begin() + ptrdiff_t(area), data_.end(), 128);
}

const uint8_t* VideoFrames::FromIndexed(const pc::IndexedFrame& frame, const uint8_t* pixels) {
  if (frame.width == 0 || frame.height == 0) {
    Black();
    mapFrom_[0] = mapFrom_[1] = -1;
    return data_.data();
  }
  if (!pixels) pixels = frame.pixels.data();
  const int sw = frame.width, sh = frame.height;
  if (mapFrom_[0] != sw || mapFrom_[1] != sh) {
    map_.Build(sw, sh, area_.width, area_.height);
    std::fill(rowSource_.begin(), rowSource_.end(), -1);
    for (int y = 0; y < area_.height; ++y) rowSource_[size_t(area_.y + y)] = map_.rows[size_t(y)];
    mapFrom_[0] = sw;
    mapFrom_[1] = sh;
  }
  const int* cols = map_.columns.data();
  const int aw = area_.width;
  if (format_ == Format::kBgr0) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = &frame.palette[3 * i];
      lut[i] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    const size_t pitch = size_t(width_) * 4;
    for (int y = area_.y; y < area_.y + area_.height; ++y) {
      uint8_t* row = &data_[size_t(y) * pitch + size_t(area_.x) * 4];
      if (y > area_.y && rowSource_[size_t(y)] == rowSource_[size_t(y) - 1]) {
        std::memcpy(row, row - pitch, size_t(aw) * 4);
        continue;
      }
      const uint8_t* src = pixels + size_t(rowSource_[size_t(y)]) * sw;
      for (int x = 0; x < aw; ++x) {
        const uint32_t c = lut[src[cols[x]]];
        std::memcpy(row + 4 * x, &c, 4);  // B, G, R, 0 in memory
      }
    }
    return data_.data();
  }
  YuvColour lut[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* p = &frame.palette[3 * i];
    lut[i] = ToYuv(p[0], p[1], p[2]);
  }
  // Luma: each source row once, rows that repeat it copied.
  for (int y = area_.y; y < area_.y + area_.height; ++y) {
    uint8_t* row = &data_[size_t(y) * width_ + size_t(area_.x)];
    if (y > area_.y && rowSource_[size_t(y)] == rowSource_[size_t(y) - 1]) {
      std::memcpy(row, row - width_, size_t(aw));
      continue;
    }
    const uint8_t* src = pixels + size_t(rowSource_[size_t(y)]) * sw;
    for (int x = 0; x < aw; ++x) row[x] = lut[src[cols[x]]].y;
  }
  // Chroma: each pair of source rows once.
  const size_t luma = size_t(width_) * height_, cpitch = size_t(width_ / 2);
  uint8_t* cbPlane = &data_[luma];
  uint8_t* crPlane = cbPlane + luma / 4;
  int held[2] = {-1, -1};  // the source rows in cb_/cr_
  auto fill = [&](int k, int source) {
    if (held[k] == source) return;
    const uint8_t* src = pixels + size_t(source) * sw;
    int16_t* cb = cb_[k].data();
    int16_t* cr = cr_[k].data();
    for (int x = 0; x < aw; ++x) {
      const YuvColour& c = lut[src[cols[x]]];
      cb[x] = c.cb64;
      cr[x] = c.cr64;
    }
    held[k] = source;
  };
  for (int cy = area_.y / 2; cy < (area_.y + area_.height) / 2; ++cy) {
    const int s0 = rowSource_[size_t(2 * cy)], s1 = rowSource_[size_t(2 * cy + 1)];
    uint8_t* cbRow = cbPlane + size_t(cy) * cpitch + size_t(area_.x / 2);
    uint8_t* crRow = crPlane + size_t(cy) * cpitch + size_t(area_.x / 2);
    if (cy > area_.y / 2 && s0 == rowSource_[size_t(2 * cy - 2)] && s1 == rowSource_[size_t(2 * cy - 1)]) {
      std::memcpy(cbRow, cbRow - cpitch, size_t(aw / 2));
      std::memcpy(crRow, crRow - cpitch, size_t(aw / 2));
      continue;
    }
    // The row held second may be the one needed first now.
    if (held[1] == s0 && held[0] != s0) {
      std::swap(cb_[0], cb_[1]);
      std::swap(cr_[0], cr_[1]);
      std::swap(held[0], held[1]);
    }
    fill(0, s0);
    const int k1 = s1 == s0 ? 0 : 1;
    fill(k1, s1);
    const int16_t *b0 = cb_[0].data(), *b1 = cb_[k1].data(), *r0 = cr_[0].data(), *r1 = cr_[k1].data();
    for (int x = 0; x < aw / 2; ++x) {
      cbRow[x] = uint8_t((b0[2 * x] + b0[2 * x + 1] + b1[2 * x] + b1[2 * x + 1] + 128) >> 8);
      crRow[x] = uint8_t((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 128) >> 8);
    }
  }
  return data_.data();
}

const uint8_t* VideoFrames::FromRgb(const pc::Frame& frame) {
  if (frame.width != width_ || frame.height != height_) {
    Black();
    return data_.data();
  }
  const uint8_t* rgb = frame.rgb.data();
  if (format_ == Format::kBgr0) {
    for (size_t i = 0, n = size_t(width_) * height_; i < n; ++i) {
      data_[4 * i] = rgb[3 * i + 2];
      data_[4 * i + 1] = rgb[3 * i + 1];
      data_[4 * i + 2] = rgb[3 * i];
      data_[4 * i + 3] = 0;
    }
    return data_.data();
  }
  // Runs of one colour are common: the colour before is kept.
  uint32_t last = UINT32_MAX;
  YuvColour c{};
  auto at = [&](int x, int y) -> const YuvColour& {
    const uint8_t* p = rgb + (size_t(y) * width_ + x) * 3;
    const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    if (key != last) {
      c = ToYuv(p[0], p[1], p[2]);
      last = key;
    }
    return c;
  };
  const size_t luma = size_t(width_) * height_, cpitch = size_t(width_ / 2);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) data_[size_t(y) * width_ + x] = at(x, y).y;
  for (int cy = 0; cy < height_ / 2; ++cy)
    for (int cx = 0; cx < width_ / 2; ++cx) {
      int cb = 128, cr = 128;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const YuvColour& p = at(2 * cx + dx, 2 * cy + dy);
          cb += p.cb64;
          cr += p.cr64;
        }
      data_[luma + size_t(cy) * cpitch + cx] = uint8_t(cb >> 8);
      data_[luma + luma / 4 + size_t(cy) * cpitch + cx] = uint8_t(cr >> 8);
    }
  return data_.data();
}

}  // namespace output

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

namespace {
// BT.709's weights of R and B in the luma.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
}  // namespace

YuvColour ToYuv(uint8_t r, uint8_t g, uint8_t b) {
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double ey = kKr * R + kKg * G + kKb * B;
  const double y = 16 + 219 * ey;
  const double cb = 128 + 224 * (B - ey) / (2 * (1 - kKb));
  const double cr = 128 + 224 * (R - ey) / (2 * (1 - kKr));
  return {uint8_t(std::lround(y)), int16_t(std::lround(cb * 64)), int16_t(std::lround(cr * 64))};
}

namespace {

// The luma of a colour's R, G and B once it is shown with chroma (Cb, Cr)
// off by (dcb, dcr) from its own: the decoder adds dcb * kCb[c] and
// dcr * kCr[c] levels to channel c, and the luma nearest to all three
// channels takes the mean of those back (in luma levels).
constexpr double kRgbPerChroma = 255.0 / 224.0;
constexpr float kLumaPerCb =
    float(219.0 / 255.0 * (2 * (1 - kKb) - 2 * (1 - kKb) * kKb / kKg) * kRgbPerChroma / 3);
constexpr float kLumaPerCr =
    float(219.0 / 255.0 * (2 * (1 - kKr) - 2 * (1 - kKr) * kKr / kKg) * kRgbPerChroma / 3);

// Weights below this are left out of the fit (they fall by about 3.7
// times per chroma sample away from it, changing sign); the rest are
// scaled to keep the whole run's sum, so that a flat area keeps its
// colour's own chroma.
constexpr double kSmallest = 1e-3;

// v + 0.5 as a level: truncated, then held to 0..255 (written so that it
// vectorizes).
inline int ToLevel(float v) {
  const int i = int(v);
  return i < 0 ? 0 : i > 255 ? 255 : i;
}

// What the fit takes of a colour: its chroma centred on 0, and its
// luma-to-be, 16 + 219/255 of the mean of R, G and B.
struct FitColour {
  float cb, cr, m;
};
FitColour ToFitColour(const uint8_t* rgb) {
  const YuvColour c = ToYuv(rgb[0], rgb[1], rgb[2]);
  return {float(c.cb64) / 64 - 128, float(c.cr64) / 64 - 128,
          float(16 + 219.0 / 255.0 * (rgb[0] + rgb[1] + rgb[2]) / 3)};
}

}  // namespace

// The conversion's loops are built for the host's widest vectors too, the
// one to run chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIV_VIDEO_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KIV_VIDEO_CLONES
#endif

// Along one side the decoder interpolates line x from chroma sample x/2 at
// 3/4 and its neighbour on x's side at 1/4 (at the frame's edges the
// sample alone). With U that interpolation and R the lines each source line
// covers, the fit is (U'U)^-1 U' R: U'U is tridiagonal, solved once per
// source line, and each sample keeps the run of source lines that weigh.
void VideoFrames::Fit::Build(const std::vector<int>& sourceOf, int sources, bool byTap) {
  const int lines = int(sourceOf.size()), n = lines / 2;
  struct Tap {
    int a, b;  // b < 0: a alone
    double wa, wb;
  };
  auto tap = [n](int x) {
    const int i = x / 2, other = (x & 1) ? i + 1 : i - 1;
    return other < 0 || other >= n ? Tap{i, -1, 1, 0} : Tap{i, other, 0.75, 0.25};
  };
  std::vector<double> diag(static_cast<size_t>(n), 0.0), upper(static_cast<size_t>(n), 0.0);
  std::vector<std::vector<int>> linesOf(static_cast<size_t>(sources));
  for (int x = 0; x < lines; ++x) {
    const Tap t = tap(x);
    diag[size_t(t.a)] += t.wa * t.wa;
    if (t.b >= 0) {
      diag[size_t(t.b)] += t.wb * t.wb;
      upper[size_t(std::min(t.a, t.b))] += t.wa * t.wb;
    }
    if (sourceOf[size_t(x)] >= 0) linesOf[size_t(sourceOf[size_t(x)])].push_back(x);
  }
  // Thomas's factorisation of U'U.
  std::vector<double> den(static_cast<size_t>(n)), ratio(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    den[size_t(i)] = diag[size_t(i)] - (i > 0 ? upper[size_t(i) - 1] * ratio[size_t(i) - 1] : 0);
    if (i + 1 < n) ratio[size_t(i)] = upper[size_t(i)] / den[size_t(i)];
  }
  std::vector<std::vector<std::pair<int, float>>> taps(static_cast<size_t>(n));
  std::vector<double> z(static_cast<size_t>(n)), total(static_cast<size_t>(n), 0.0);
  for (int k = 0; k < sources; ++k) {
    if (linesOf[size_t(k)].empty()) continue;
    std::fill(z.begin(), z.end(), 0.0);
    for (int x : linesOf[size_t(k)]) {
      const Tap t = tap(x);
      z[size_t(t.a)] += t.wa;
      if (t.b >= 0) z[size_t(t.b)] += t.wb;
    }
    for (int i = 0; i < n; ++i)
      z[size_t(i)] = (z[size_t(i)] - (i > 0 ? upper[size_t(i) - 1] * z[size_t(i) - 1] : 0)) / den[size_t(i)];
    for (int i = n - 2; i >= 0; --i) z[size_t(i)] -= ratio[size_t(i)] * z[size_t(i) + 1];
    for (int i = 0; i < n; ++i) {
      total[size_t(i)] += z[size_t(i)];
      if (std::abs(z[size_t(i)]) >= kSmallest) taps[size_t(i)].push_back({k, float(z[size_t(i)])});
    }
  }
  for (int i = 0; i < n; ++i) {
    double kept = 0;
    for (const auto& tap : taps[size_t(i)]) kept += tap.second;
    if (kept != 0)
      for (auto& tap : taps[size_t(i)]) tap.second = float(tap.second * (total[size_t(i)] / kept));
  }
  first.assign(size_t(n), 0);
  count.assign(size_t(n), 0);
  offset.assign(size_t(n), 0);
  weights.clear();
  this->taps = 0;
  for (int i = 0; i < n; ++i) {
    const auto& t = taps[size_t(i)];
    if (t.empty()) continue;
    first[size_t(i)] = t.front().first;
    count[size_t(i)] = t.back().first - t.front().first + 1;
    this->taps = std::max(this->taps, count[size_t(i)]);
  }
  if (byTap) {
    // Every sample `taps` weights, tap-major, zeros past its own.
    weights.assign(size_t(this->taps) * n, 0.0f);
    for (int i = 0; i < n; ++i)
      for (const auto& [k, w] : taps[size_t(i)]) weights[size_t(k - first[size_t(i)]) * n + size_t(i)] = w;
    return;
  }
  for (int i = 0; i < n; ++i) {
    offset[size_t(i)] = weights.size();
    weights.resize(weights.size() + size_t(count[size_t(i)]), 0.0f);
    for (const auto& [k, w] : taps[size_t(i)]) weights[offset[size_t(i)] + size_t(k - first[size_t(i)])] = w;
  }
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
  columnSource_.assign(size_t(width), -1);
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

void VideoFrames::BuildFit(int sw, int sh) {
  if (format_ != Format::kYuv420) return;
  columnFit_.Build(columnSource_, sw, true);
  rowFit_.Build(rowSource_, sh, false);
  // The padding columns stay zero: only the source's own are written.
  const size_t n = size_t(sw + columnFit_.taps) * sh;
  for (auto* plane : {&sourceCb_, &sourceCr_}) plane->assign(n, 0.0f);
  sourceM_.assign(size_t(sw) * sh, 0.0f);
}

KIV_VIDEO_CLONES void VideoFrames::Convert(const float* cb, const float* cr, const float* m, int sw, int sh) {
  const int cw = width_ / 2, ch = height_ / 2, fw = width_;
  const size_t luma = size_t(fw) * height_;
  uint8_t* planes[2] = {&data_[luma], &data_[luma + luma / 4]};
  const float* sources[2] = {cb, cr};
  const int taps = columnFit_.taps;
  // Across: each chroma column fitted from the source columns, all source
  // rows at once (the source planes are column-major, padded with columns
  // for the taps that run past the last, which weigh nothing), then turned
  // to rows.
  acrossColumns_.resize(size_t(sh) * cw);
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < cw; ++j) {
      float* __restrict out = &acrossColumns_[size_t(j) * sh];
      std::fill(out, out + sh, 0.0f);
      for (int t = 0; t < taps; ++t) {
        const float w = columnFit_.weights[size_t(t) * cw + size_t(j)];
        if (w == 0) continue;
        const float* __restrict in = sources[c] + size_t(columnFit_.first[size_t(j)] + t) * sh;
        for (int r = 0; r < sh; ++r) out[r] += w * in[r];
      }
    }
    std::vector<float>& across = across_[c];
    across.resize(size_t(sh) * cw);
    for (int r0 = 0; r0 < sh; r0 += 16)
      for (int j = 0; j < cw; ++j)
        for (int r = r0; r < std::min(r0 + 16, sh); ++r)
          across[size_t(r) * cw + size_t(j)] = acrossColumns_[size_t(j) * sh + size_t(r)];
  }
  // Down, a chroma row at a time: its two samples from those rows, rounded,
  // and what its chroma shifts the luma by (kept for three rows: the luma
  // rows 2i - 1 and 2i are made once row i is known).
  shift_.resize(size_t(cw) * 3);
  chroma_[0].resize(size_t(cw));
  chroma_[1].resize(size_t(cw));
  row_.resize(size_t(fw));
  own_.resize(size_t(fw));
  down_.resize(size_t(cw));
  int ownFor = -2;
  auto shiftRow = [&](int i) { return &shift_[size_t(i % 3) * cw]; };
  auto lumaRow = [&](int y) {
    const int r = rowSource_[size_t(y)];
    if (r != ownFor) {
      float* __restrict own = own_.data();
      const int* __restrict cols = columnSource_.data();
      if (r < 0) {
        std::fill(own, own + fw, 16.0f);
      } else {
        const float* __restrict src = m + size_t(r) * sw;
        for (int x = 0; x < fw; ++x) own[x] = cols[x] < 0 ? 16.0f : src[cols[x]];
      }
      ownFor = r;
    }
    const int i = y / 2, other = std::clamp((y & 1) ? i + 1 : i - 1, 0, ch - 1);
    const float* __restrict s0 = shiftRow(i);
    const float* __restrict s1 = shiftRow(other);
    float* __restrict d = down_.data();
    for (int j = 0; j < cw; ++j) d[j] = 0.75f * s0[j] + 0.25f * s1[j];
    float* __restrict shift = row_.data();
    shift[0] = d[0];
    shift[fw - 1] = d[cw - 1];
    for (int j = 1; j < cw; ++j) {
      shift[2 * j - 1] = 0.75f * d[j - 1] + 0.25f * d[j];
      shift[2 * j] = 0.75f * d[j] + 0.25f * d[j - 1];
    }
    const float* __restrict own = own_.data();
    uint8_t* __restrict out = &data_[size_t(y) * fw];
    for (int x = 0; x < fw; ++x) out[x] = uint8_t(ToLevel(own[x] - shift[x] + 0.5f));
  };
  for (int i = 0; i < ch; ++i) {
    float* __restrict shift = shiftRow(i);
    std::fill(shift, shift + cw, 0.0f);
    const size_t from = rowFit_.offset[size_t(i)];
    for (int c = 0; c < 2; ++c) {
      float* __restrict row = chroma_[c].data();
      std::fill(row, row + cw, 0.0f);
      for (int t = 0; t < rowFit_.count[size_t(i)]; ++t) {
        const float* __restrict in = &across_[c][size_t(rowFit_.first[size_t(i)] + t) * cw];
        const float wt = rowFit_.weights[from + size_t(t)];
        for (int j = 0; j < cw; ++j) row[j] += wt * in[j];
      }
      uint8_t* __restrict plane = planes[c] + size_t(i) * cw;
      const float toLuma = c == 0 ? kLumaPerCb : kLumaPerCr;
      for (int j = 0; j < cw; ++j) {
        const int level = ToLevel(128.5f + row[j]);
        plane[j] = uint8_t(level);
        shift[j] += toLuma * float(level - 128);
      }
    }
    if (i > 0) {
      lumaRow(2 * i - 1);
      lumaRow(2 * i);
    } else {
      lumaRow(0);
    }
  }
  lumaRow(2 * ch - 1);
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
    std::fill(columnSource_.begin(), columnSource_.end(), -1);
    for (int y = 0; y < area_.height; ++y) rowSource_[size_t(area_.y + y)] = map_.rows[size_t(y)];
    for (int x = 0; x < area_.width; ++x) columnSource_[size_t(area_.x + x)] = map_.columns[size_t(x)];
    mapFrom_[0] = sw;
    mapFrom_[1] = sh;
    BuildFit(sw, sh);
  }
  if (format_ == Format::kBgr0) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = &frame.palette[3 * i];
      lut[i] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    const int* cols = map_.columns.data();
    const int aw = area_.width;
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
  FitColour lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = ToFitColour(&frame.palette[3 * i]);
  for (int r = 0; r < sh; ++r) {
    const uint8_t* src = pixels + size_t(r) * sw;
    float* m = &sourceM_[size_t(r) * sw];
    for (int k = 0; k < sw; ++k) {
      const FitColour& c = lut[src[k]];
      sourceCb_[size_t(k) * sh + size_t(r)] = c.cb;
      sourceCr_[size_t(k) * sh + size_t(r)] = c.cr;
      m[k] = c.m;
    }
  }
  Convert(sourceCb_.data(), sourceCr_.data(), sourceM_.data(), sw, sh);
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
  // Every pixel its own source; runs of one colour are common, so the
  // colour before is kept.
  if (mapFrom_[0] != -2) {
    for (int y = 0; y < height_; ++y) rowSource_[size_t(y)] = y;
    for (int x = 0; x < width_; ++x) columnSource_[size_t(x)] = x;
    mapFrom_[0] = mapFrom_[1] = -2;
    BuildFit(width_, height_);
  }
  uint32_t last = UINT32_MAX;
  FitColour c{};
  for (size_t k = 0, n = size_t(width_) * height_; k < n; ++k) {
    const uint8_t* p = rgb + 3 * k;
    const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    if (key != last) {
      c = ToFitColour(p);
      last = key;
    }
    const size_t column = k % size_t(width_), row = k / size_t(width_);
    sourceCb_[column * height_ + row] = c.cb;
    sourceCr_[column * height_ + row] = c.cr;
    sourceM_[k] = c.m;
  }
  Convert(sourceCb_.data(), sourceCr_.data(), sourceM_.data(), width_, height_);
  return data_.data();
}

}  // namespace output

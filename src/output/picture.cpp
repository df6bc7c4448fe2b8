#include "output/picture.h"

#include <algorithm>
#include <cstring>

namespace output {

void ScaleMap::Build(int sourceWidth, int sourceHeight, int width, int height) {
  columns.resize(size_t(width));
  rows.resize(size_t(height));
  // Rounding down keeps the index below sourceWidth: from 320 to 640, x = 639 gives 319.
  for (int x = 0; x < width; ++x) columns[size_t(x)] = int(int64_t(x) * sourceWidth / width);
  for (int y = 0; y < height; ++y) rows[size_t(y)] = int(int64_t(y) * sourceHeight / height);
}

void ScaleMap::ScaleRow(const uint8_t* source, int sourceWidth, uint8_t* out) const {
  const int width = int(columns.size());
  if (width == sourceWidth) {
    std::memcpy(out, source, size_t(width));
  } else if (width == 2 * sourceWidth) {
    // The same result as the table, since x * sourceWidth / width is x / 2 here.
    for (int x = 0; x < sourceWidth; ++x) out[2 * x] = out[2 * x + 1] = source[x];
  } else {
    const int* __restrict xs = columns.data();
    for (int x = 0; x < width; ++x) out[x] = source[xs[x]];
  }
}

void ScaleFrame(const pc::Frame& in, int width, int height, pc::Frame& out) {
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  // `out` is resized before `in` is read, so they must be different frames.
  out.rgb.resize(size_t(width) * height * 3);
  if (in.width == 0 || in.height == 0) {
    std::fill(out.rgb.begin(), out.rgb.end(), 0);
    return;
  }
  ScaleMap map;
  map.Build(in.width, in.height, width, height);
  const size_t rowBytes = size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out.rgb.data() + size_t(y) * rowBytes;
    // When enlarging, neighbouring rows often share a source row (200 to 400: rows 0 and 1 both
    // read 0), so the finished row above is copied.
    if (y > 0 && map.rows[size_t(y)] == map.rows[size_t(y) - 1]) {
      std::memcpy(dst, dst - rowBytes, rowBytes);
      continue;
    }
    const uint8_t* src = in.rgb.data() + size_t(map.rows[size_t(y)]) * in.width * 3;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = src + size_t(map.columns[size_t(x)]) * 3;
      dst[3 * x] = p[0];
      dst[3 * x + 1] = p[1];
      dst[3 * x + 2] = p[2];
    }
  }
}

void SharpAxis::Build(int sourceSize, int size) {
  source = sourceSize;
  taps.resize(size_t(size));
  weights.clear();
  // In units of 1/size of a source pixel: output pixel x covers
  // [x * sourceSize, (x + 1) * sourceSize), source pixel j [j * size, (j + 1) * size).
  const int64_t s = sourceSize, n = size;
  for (int64_t x = 0; x < n; ++x) {
    const int64_t from = x * s, to = (x + 1) * s;
    const int first = int(from / n), last = int((to - 1) / n);
    Tap& t = taps[size_t(x)];
    t.first = first;
    t.count = last - first + 1;
    t.weight = int(weights.size());
    // Rounded as running sums, so that the weights add up to 256 exactly.
    int given = 0;
    for (int j = first; j <= last; ++j) {
      const int64_t end = std::min(to, (j + 1) * n);
      const int upTo = int(((end - from) * 256 + s / 2) / s);
      weights.push_back(upTo - given);
      given = upTo;
    }
  }
}

namespace {

// The weighted sum of `count` pixels `step` apart, weights of 256; the red
// and blue channels are summed side by side in one word, green in another.
inline uint32_t Blend(const uint32_t* p, int count, ptrdiff_t step, const int* w) {
  uint32_t rb = 0x00800080, g = 0x00008000;
  for (int i = 0; i < count; ++i, p += step) {
    rb += (*p & 0x00FF00FF) * uint32_t(w[i]);
    g += (*p & 0x0000FF00) * uint32_t(w[i]);
  }
  return (rb >> 8 & 0x00FF00FF) | (g >> 8 & 0x0000FF00);
}

}  // namespace

void SharpScaler::Scale(const uint32_t* in, int w, int h, int inPitch, uint32_t* out, int width, int height,
                        int outPitch) {
  if (columns_.source != w || int(columns_.taps.size()) != width) columns_.Build(w, width);
  if (rows_.source != h || int(rows_.taps.size()) != height) rows_.Build(h, height);
  scaledRows_.resize(size_t(width) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = in + size_t(y) * size_t(inPitch);
    uint32_t* dst = scaledRows_.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const SharpAxis::Tap& t = columns_.taps[size_t(x)];
      dst[x] =
          t.count == 1 ? src[t.first] : Blend(src + t.first, t.count, 1, &columns_.weights[size_t(t.weight)]);
    }
  }
  for (int y = 0; y < height; ++y) {
    const SharpAxis::Tap& t = rows_.taps[size_t(y)];
    uint32_t* dst = out + size_t(y) * size_t(outPitch);
    const uint32_t* src = scaledRows_.data() + size_t(t.first) * size_t(width);
    if (t.count == 1) {
      std::memcpy(dst, src, size_t(width) * 4);
      continue;
    }
    const int* wt = &rows_.weights[size_t(t.weight)];
    for (int x = 0; x < width; ++x) dst[x] = Blend(src + x, t.count, width, wt);
  }
}

void ScaleFrame(const pc::Frame& in, int width, int height, Filter filter, pc::Frame& out) {
  if (filter == Filter::kNearest || in.width == 0 || in.height == 0 ||
      (width % in.width == 0 && height % in.height == 0)) {
    ScaleFrame(in, width, height, out);
    return;
  }
  std::vector<uint32_t> source(size_t(in.width) * in.height), scaled(size_t(width) * height);
  for (size_t i = 0; i < source.size(); ++i) {
    const uint8_t* p = in.rgb.data() + 3 * i;
    source[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  SharpScaler scaler;
  scaler.Scale(source.data(), in.width, in.height, in.width, scaled.data(), width, height, width);
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  out.rgb.resize(scaled.size() * 3);
  for (size_t i = 0; i < scaled.size(); ++i) {
    out.rgb[3 * i] = uint8_t(scaled[i] >> 16);
    out.rgb[3 * i + 1] = uint8_t(scaled[i] >> 8);
    out.rgb[3 * i + 2] = uint8_t(scaled[i]);
  }
}

}  // namespace output

/*
 * Resizes pictures by picking one source pixel for each output pixel, without blending.
 * ScaleMap::Build tabulates the source column and row of each output position; ScaleRow applies
 * the columns to a row of one-byte pixels, and ScaleFrame applies both tables to RGB.
 */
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

}  // namespace output

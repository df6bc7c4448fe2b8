// FLI frames for ffmpeg's flic demuxer: what changed from one picture to the next.
#include "frontend/fli_frames.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frontend {

namespace {

void Put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

}  // namespace

// Copies with stores that go past the caches (a cache line at a time where
// `dst` allows): the recorder's frames are read by ffmpeg on another core and
// never again here, and each would otherwise push 64 KB or more of the
// emulation's memory out of the caches.
static void StreamCopy(uint8_t* dst, const uint8_t* src, size_t bytes) {
#ifdef __SSE2__
  size_t i = 0;
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
  if (head) {
    i = std::min(head, bytes);
    std::memcpy(dst, src, i);
  }
  for (; i + 64 <= bytes; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  if (i < bytes) std::memcpy(dst + i, src + i, bytes - i);
  _mm_sfence();  // in memory before the pipe is given the pages
#else
  std::memcpy(dst, src, bytes);
#endif
}

namespace {

// Rows compared and copied 16 pixels a step (SSE2, on every x86-64) or 32
// (AVX2, where the processor has it). First: where rows a and b of n pixels
// first differ (n if nowhere); Last: where they last differ (when they do);
// Copy: n pixels, without the string instructions a copy of unknown length
// otherwise becomes (they take longer to start than a row's span to copy).
struct Scan16 {
  static size_t First(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
      const unsigned same = unsigned(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
      if (same != 0xFFFF) return i + size_t(std::countr_zero(~same & 0xFFFF));
    }
#endif
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }
  static size_t Last(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = n;
#ifdef __SSE2__
    for (; i >= 16; i -= 16) {
      const unsigned same = unsigned(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i - 16)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i - 16)))));
      if (same != 0xFFFF) return i - 16 + size_t(31 - std::countl_zero(~same & 0xFFFF));
    }
#endif
    while (i > 0 && a[i - 1] == b[i - 1]) --i;
    return i - 1;
  }
  static void Copy(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n >= 16) {
#ifdef __SSE2__
      for (size_t i = 0; i + 16 < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16)));
#else
      std::memcpy(dst, src, n);
#endif
    } else if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, src, 8);
      std::memcpy(&b, src + n - 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + n - 8, &b, 8);
    } else {
      for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
  }
};

#if defined(__x86_64__) || defined(__i386__)
#define KIV_AVX2 __attribute__((target("avx2")))
struct Scan32 {
  KIV_AVX2 static unsigned Same(const uint8_t* a, const uint8_t* b) {
    return unsigned(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)))));
  }
  KIV_AVX2 static size_t First(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
      if (const unsigned same = Same(a + i, b + i); same != ~0u) return i + size_t(std::countr_zero(~same));
    return i + Scan16::First(a + i, b + i, n - i);
  }
  KIV_AVX2 static size_t Last(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = n;
    for (; i >= 32; i -= 32)
      if (const unsigned same = Same(a + i - 32, b + i - 32); same != ~0u)
        return i - 32 + size_t(31 - std::countl_zero(~same));
    return Scan16::Last(a, b, i);
  }
  KIV_AVX2 static void Copy(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n < 32) return Scan16::Copy(dst, src, n);
    for (size_t i = 0; i + 32 < n; i += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 32)));
  }
};
#endif

// FLI's chunks.
constexpr uint16_t kFliMagic = 0xAF11, kFrameMagic = 0xF1FA;
constexpr uint16_t kColours256 = 4, kLineDelta = 12, kWholePicture = 16;
constexpr size_t kChunkHeader = 6;

void PutChunkHeader(uint8_t* at, size_t bytes, uint16_t type) {
  Put32(at, uint32_t(bytes));
  Put16(at + 4, type);
}

size_t PutFrameHeader(uint8_t* at, size_t bytes, uint16_t chunks) {
  Put32(at, uint32_t(bytes));
  Put16(at + 4, kFrameMagic);
  Put16(at + 6, chunks);
  std::memset(at + 8, 0, 8);
  return bytes;
}

}  // namespace

size_t FliFrames::MaxFrameBytes(int width, int height) {
  // The frame's header, every colour, the whole picture (its rows padded to
  // four bytes), and a row more of line deltas than the whole picture takes
  // (before they give way to it).
  const size_t w = size_t(std::max(width, 1)), area = ((w + 3) & ~size_t(3)) * size_t(std::max(height, 1));
  return kEmptyFrameBytes + kChunkHeader + 4 + 3 * 256 + kChunkHeader + 4 + area + 2 * w + 16;
}

void FliFrames::Begin(int width, int height, uint8_t* out) {
  width_ = width;
  height_ = height;
  begun_ = false;
  shown_.assign(size_t(width) * size_t(height), 0);
  std::memset(colours_, 0, sizeof colours_);
  std::memset(out, 0, kHeaderBytes);
  Put16(out + 4, kFliMagic);  // the file's size and frame count stay 0: a stream
  Put16(out + 8, uint16_t(width));
  Put16(out + 10, uint16_t(height));
  Put16(out + 12, 8);  // bits a pixel
  Put32(out + 16, 1);  // a frame lasts one 70th of a second
}

namespace {

// The rows of `pixels` (width w) that differ from `shown` as a line-delta
// chunk at `out`, `shown` brought up to them: as FliFrames::ChangedRows.
template <class Scan>
[[gnu::always_inline]] inline size_t LineDeltas(uint8_t* shown, const uint8_t* pixels, size_t w, int height,
                                                uint8_t* out, size_t most) {
  auto same = [&](int y) { return Scan::First(shown + size_t(y) * w, pixels + size_t(y) * w, w) == w; };
  int first = 0, last = height - 1;
  while (first <= last && same(first)) ++first;
  if (first > last) return 0;
  while (same(last)) --last;
  uint8_t* q = out + kChunkHeader;
  Put16(q, uint16_t(first));
  Put16(q + 2, uint16_t(last - first + 1));
  q += 4;
  for (int y = first; y <= last; ++y) {
    uint8_t* was = shown + size_t(y) * w;
    const uint8_t* row = pixels + size_t(y) * w;
    uint8_t* packets = q++;
    int count = 0;
    const size_t from = Scan::First(was, row, w);
    if (from < w) {
      // Skips of up to 255 pixels, then the changed span as it is, up to
      // 127 pixels a packet.
      const size_t to = Scan::Last(was, row, w) + 1;
      size_t skip = from;
      for (; skip > 255; skip -= 255, ++count) {
        *q++ = 255;
        *q++ = 0;
      }
      for (size_t x = from; x < to; ++count) {
        const size_t n = std::min<size_t>(to - x, 127);
        *q++ = uint8_t(skip);
        *q++ = uint8_t(n);
        Scan::Copy(q, row + x, n);
        q += n;
        x += n;
        skip = 0;
      }
      Scan::Copy(was + from, row + from, to - from);
    }
    *packets = uint8_t(count);
    // Behind the whole picture's rows so far: most rows change throughout,
    // and the whole picture is sent at once.
    if (size_t(q - out) > std::min(most, size_t(y + 1) * w + 16)) return most + 1;
  }
  const size_t bytes = size_t(q - out);
  PutChunkHeader(out, bytes, kLineDelta);
  return bytes;
}

size_t LineDeltas16(uint8_t* shown, const uint8_t* pixels, size_t w, int height, uint8_t* out, size_t most) {
  return LineDeltas<Scan16>(shown, pixels, w, height, out, most);
}

#ifdef KIV_AVX2
KIV_AVX2 size_t LineDeltas32(uint8_t* shown, const uint8_t* pixels, size_t w, int height, uint8_t* out,
                             size_t most) {
  return LineDeltas<Scan32>(shown, pixels, w, height, out, most);
}
#endif

}  // namespace

bool FliFrames::SetVectorScan(bool enabled) {
#ifdef KIV_AVX2
  wide_ = enabled && __builtin_cpu_supports("avx2");
#else
  (void)enabled;
#endif
  return wide_;
}

size_t FliFrames::ChangedRows(const uint8_t* pixels, uint8_t* out, size_t most) {
#ifdef KIV_AVX2
  if (wide_) return LineDeltas32(shown_.data(), pixels, size_t(width_), height_, out, most);
#endif
  return LineDeltas16(shown_.data(), pixels, size_t(width_), height_, out, most);
}

size_t FliFrames::Add(const uint8_t* pixels, const uint8_t* palette, int colours, uint8_t* out) {
  uint8_t* q = out + kEmptyFrameBytes;
  uint16_t chunks = 0;
  // The colours from the first changed to the last, in one packet.
  uint8_t shown[256 * 3] = {};
  std::memcpy(shown, palette, size_t(std::clamp(colours, 0, 256)) * 3);
  int first = 0, last = 255;
  if (begun_) {
    const size_t from = Scan16::First(shown, colours_, sizeof shown);
    first = int(from / 3);
    last = from < sizeof shown ? int(Scan16::Last(shown, colours_, sizeof shown) / 3) : -1;
  }
  if (first <= last) {
    const size_t n = size_t(last - first + 1), bytes = kChunkHeader + 4 + 3 * n;
    PutChunkHeader(q, bytes, kColours256);
    Put16(q + 6, 1);  // one packet
    q[8] = uint8_t(first);
    q[9] = uint8_t(n);  // 256 as 0
    std::memcpy(q + 10, shown + 3 * first, 3 * n);
    std::memcpy(colours_ + 3 * first, shown + 3 * first, 3 * n);
    q += bytes;
    ++chunks;
  }
  const size_t area = size_t(width_) * size_t(height_);
  // A repeated picture (four frames in ten) is found by one compare of the
  // whole, twice as fast as row by row.
  const size_t rows = !begun_                                     ? area + 1
                      : !std::memcmp(shown_.data(), pixels, area) ? 0
                                                                  : ChangedRows(pixels, q, area);
  if (rows > area) {
    // Rows padded to four bytes.
    const size_t w = size_t(width_), stride = (w + 3) & ~size_t(3), image = stride * size_t(height_);
    PutChunkHeader(q, kChunkHeader + image, kWholePicture);
    if (stride == w) {
      StreamCopy(q + kChunkHeader, pixels, area);
    } else {
      for (int y = 0; y < height_; ++y) {
        uint8_t* row = q + kChunkHeader + size_t(y) * stride;
        std::memcpy(row, pixels + size_t(y) * w, w);
        std::memset(row + w, 0, stride - w);
      }
    }
    std::memcpy(shown_.data(), pixels, area);
    q += kChunkHeader + image;
    ++chunks;
  } else if (rows > 0) {
    q += rows;
    ++chunks;
  }
  begun_ = true;
  return PutFrameHeader(out, size_t(q - out), chunks);
}

size_t FliFrames::AddRepeat(uint8_t* out) { return PutFrameHeader(out, kEmptyFrameBytes, 0); }

}  // namespace frontend

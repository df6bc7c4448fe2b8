// PCX pictures as bytes: the 128-byte header, the 769-byte palette block at
// the end and the run-length data between them. Pure functions, no machine:
// the picture loader reads the bytes and puts the pixels where they belong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "vga/shared.h"

namespace pcx {

// A 16-bit field stored low byte first.
struct Le16 {
  uint8_t bytes[2];
  constexpr uint16_t value() const { return uint16_t(bytes[0] | bytes[1] << 8); }
};
static_assert(sizeof(Le16) == 2);

struct Header {
  uint8_t manufacturer;  // 10
  uint8_t version;       // 5: with a 256-colour palette at the end
  uint8_t encoding;      // 1: run-length
  uint8_t bitsPerPixel;  // 8
  Le16 xMin, yMin, xMax, yMax;
  Le16 horizontalDpi, verticalDpi;
  uint8_t egaPalette[48];
  uint8_t reserved;
  uint8_t planes;  // 1
  Le16 bytesPerLine;
  Le16 paletteInfo;
  Le16 screenWidth, screenHeight;
  uint8_t filler[54];
};
static_assert(sizeof(Header) == 128);
static_assert(offsetof(Header, xMax) == 8 && offsetof(Header, planes) == 65);

struct PaletteBlock {
  uint8_t marker;    // 12
  uint8_t rgb[768];  // 8 bits per component
};
static_assert(sizeof(PaletteBlock) == 769);

constexpr uint8_t kPaletteMarker = 12;

// Result codes of a load (0 ok).
constexpr uint8_t kOk = 0;
constexpr uint8_t kOpenFailed = 1;
constexpr uint8_t kReadFailed = 3;
constexpr uint8_t kUnsupported = 5;  // not an 8-bit single-plane RLE version 5
constexpr uint8_t kNoPaletteMarker = 7;

inline Header ReadHeader(std::span<const uint8_t, sizeof(Header)> bytes) {
  Header h;
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

// The one kind of picture the loader takes.
bool Supported(const Header& h);

// The palette block's colours at 6 bits per component; false (and `out`
// untouched) when the marker is missing.
bool ReadPalette(std::span<const uint8_t, sizeof(PaletteBlock)> bytes, Palette& out);

// Where the next pixel goes: left to right up to xMax, then the next row. The
// row count stops at its 32-bit limit.
struct Cursor {
  uint32_t x = 0, y = 0;
  uint32_t xMax = 0;
  // Pixels left in the row, the one under the cursor included.
  uint32_t RowLeft() const { return xMax - x + 1; }
  // Moves on by n <= RowLeft() pixels.
  void Advance(uint32_t n) {
    if (n == RowLeft()) {
      x = 0;
      if (y < 0xFFFFFFFFu) ++y;
    } else {
      x += n;
    }
  }
};

// Splits run-length data into runs. The data may come in any number of
// pieces; a count byte that ends a piece takes its value from the next one,
// and one that ends the data is dropped.
//
// A sink has Pixels(x, y, n, value) for n pixels from (x, y) to the right,
// called for each row a run touches, and RunDone(count) after the run.
class RunDecoder {
 public:
  explicit RunDecoder(uint16_t xMax) { cursor_.xMax = xMax; }

  template <class Sink>
  void Feed(std::span<const uint8_t> data, Sink& sink) {
    size_t i = 0;
    if (pending_ != 0 && !data.empty()) {
      Emit(pending_, data[0], sink);
      pending_ = 0;
      i = 1;
    }
    while (i < data.size()) {
      uint8_t b = data[i];
      if (b < 0xC1) {
        Emit(1, b, sink);
        ++i;
      } else if (i + 1 < data.size()) {
        Emit(b - 0xC0u, data[i + 1], sink);
        i += 2;
      } else {
        pending_ = b - 0xC0u;
        ++i;
      }
    }
  }

  const Cursor& cursor() const { return cursor_; }

 private:
  template <class Sink>
  void Emit(uint32_t n, uint8_t value, Sink& sink) {
    for (uint32_t left = n; left > 0;) {
      uint32_t row = cursor_.RowLeft();
      uint32_t part = left < row ? left : row;
      sink.Pixels(cursor_.x, cursor_.y, part, value);
      cursor_.Advance(part);
      left -= part;
    }
    sink.RunDone(n);
  }

  Cursor cursor_;
  uint32_t pending_ = 0;  // count of a run whose value is still to come
};

// The three targets' address rules.
constexpr uint32_t kBufferBytes = 64000;

// Index into the 320x200 buffer; kBufferBytes or more is dropped.
constexpr uint64_t BufferIndex(uint32_t x, uint32_t y) { return uint64_t(y) * 320 + x; }

// Offset in the mode 13h window: wraps inside the 64 KB segment.
constexpr uint16_t LinearOffset(uint32_t x, uint32_t y) { return uint16_t(y * 320u + x); }

// A pixel of the planar draw page at `pageOffset` (bytes from the start of
// the video window) lands inside the 64 KB window; beyond its end it is dropped.
constexpr bool PlanarInWindow(uint32_t pageOffset, uint16_t lineBytes, uint32_t x, uint32_t y) {
  return y <= 0xFFFF && pageOffset + y * lineBytes + x / 4 <= 0xFFFF;
}

// A member already in memory, with the loader's rules: header, palette
// block at the very end, data between them. Returns a result code; pixels
// go to `sink` only when the header and the palette are good.
template <class Sink>
uint8_t DecodeMember(std::span<const uint8_t> member, Palette& palette, Sink& sink) {
  if (member.size() < sizeof(Header)) return kReadFailed;
  Header h = ReadHeader(member.first<sizeof(Header)>());
  if (!Supported(h)) return kUnsupported;
  if (member.size() < sizeof(PaletteBlock)) return kReadFailed;
  if (!ReadPalette(member.last<sizeof(PaletteBlock)>(), palette)) return kNoPaletteMarker;
  size_t dataEnd = member.size() - sizeof(PaletteBlock);
  if (dataEnd <= sizeof(Header)) return kOk;
  RunDecoder decoder(h.xMax.value());
  decoder.Feed(member.subspan(sizeof(Header), dataEnd - sizeof(Header)), sink);
  return kOk;
}

}  // namespace pcx

// The PCX decoder on arbitrary members, in memory. The member is decoded
// whole and again in pieces as the loader reads it; the pieces must not change
// the picture. Every row span must lie inside its row, land in the buffered
// target as its clipping says, and cut the planar page where its window ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "archive/pcx.h"

namespace {

constexpr uint32_t kPage3 = 48000;  // the draw page the planar loads use most
constexpr uint16_t kLineBytes = 80;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Buffered(uint8_t* buffer, uint32_t x, uint32_t y, uint32_t n, uint8_t v) {
  uint64_t from = pcx::BufferIndex(x, y);
  if (from >= pcx::kBufferBytes) return;
  std::memset(buffer + from, v, std::min<uint64_t>(n, pcx::kBufferBytes - from));
}

// The pixels of a span inside the planar window are a prefix of it.
void PlanarCut(uint32_t x, uint32_t y, uint32_t n) {
  uint64_t row = kPage3 + uint64_t(y) * kLineBytes;
  uint64_t end = uint64_t(x) + n;  // one past the span
  uint64_t cut = y > 0xFFFF || row > 0xFFFF ? 0 : std::min<uint64_t>(end, (0x10000 - row) * 4);
  if (cut > x) Check(pcx::PlanarInWindow(kPage3, kLineBytes, uint32_t(cut - 1), y));
  if (cut < end) Check(!pcx::PlanarInWindow(kPage3, kLineBytes, uint32_t(std::max<uint64_t>(cut, x)), y));
}

struct Whole {
  uint8_t* buffer;
  void Pixels(uint32_t x, uint32_t y, uint32_t n, uint8_t v) { Buffered(buffer, x, y, n, v); }
  void RunDone(uint32_t) {}
};

struct Pieces {
  uint8_t* buffer;
  uint32_t xMax;
  uint32_t pending = 0;  // pixels of the current run not yet seen
  void Pixels(uint32_t x, uint32_t y, uint32_t n, uint8_t v) {
    Check(n > 0 && uint64_t(x) + n - 1 <= xMax);
    pending += n;
    Buffered(buffer, x, y, n, v);
    PlanarCut(x, y, n);
  }
  void RunDone(uint32_t n) {
    Check(n >= 1 && n <= 63 && pending == n);
    pending = 0;
  }
};

uint8_t whole[pcx::kBufferBytes];
uint8_t pieces[pcx::kBufferBytes];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> member(data, size);
  Palette palette{};
  std::memset(whole, 0, sizeof whole);
  Whole once{whole};
  if (pcx::DecodeMember(member, palette, once) != pcx::kOk) return 0;

  // As the loader takes it: header, palette, then the data in pieces (the
  // loader's are 4000 bytes; any size must do).
  pcx::Header h = pcx::ReadHeader(member.first<sizeof(pcx::Header)>());
  Palette again{};
  Check(pcx::Supported(h) && pcx::ReadPalette(member.last<sizeof(pcx::PaletteBlock)>(), again) &&
        again == palette);
  if (size <= sizeof(pcx::Header) + sizeof(pcx::PaletteBlock)) return 0;
  std::span<const uint8_t> runs =
      member.subspan(sizeof(pcx::Header), size - sizeof(pcx::Header) - sizeof(pcx::PaletteBlock));
  std::memset(pieces, 0, sizeof pieces);
  Pieces sink{pieces, h.xMax.value()};
  size_t piece = 1 + (size * 2654435761u >> 7) % 4000;
  pcx::RunDecoder decoder(h.xMax.value());
  for (size_t at = 0; at < runs.size(); at += piece)
    decoder.Feed(runs.subspan(at, std::min(piece, runs.size() - at)), sink);
  Check(sink.pending == 0 && std::memcmp(whole, pieces, sizeof whole) == 0);
  return 0;
}

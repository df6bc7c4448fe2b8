// The PCX picture loader: one forward pass over a member of the archive,
// palette first, then the run-length data in 4000-byte chunks, into the
// planar draw page, the mode 13h screen or ScreenBuffer.
#include "archive/archive.h"

#include <cstring>

#include "archive/pcx.h"
#include "platform/pc.h"
#include "platform/vga_regs.h"
#include "vga/display.h"
#include "vga/palette.h"
#include "vga/primitives.h"

// Set to ok at the start of each load and left holding its first failure; once it is not ok, no
// picture data is decoded.
uint8_t PictureError = 0;
Palette PicturePalette{};
uint8_t* ScreenBuffer = nullptr;

namespace {

constexpr uint16_t kChunkSize = 4000;
constexpr uint32_t kBufferBytes = pcx::kBufferBytes;
constexpr uint16_t kBufferParagraphs = kBufferBytes / 16;

// DOS segment behind ScreenBuffer, kept because DosRelease takes the segment, not the pointer. The
// two are set and cleared together.
uint16_t bufferSegment = 0;

pc::ModuleState reset([] {
  PictureError = 0;
  PicturePalette = {};
  ScreenBuffer = nullptr;
  bufferSegment = 0;
});

void SeekTo(uint16_t handle, int64_t offset) {
  uint32_t position = 0;
  // Offsets come in as 64 bits so that a member end smaller than the palette block shows up as
  // negative here instead of wrapping to a huge position.
  if (offset < 0 || offset > INT32_MAX) RunError(dos::kInvalidFunction);
  uint8_t rc = DosSeek(handle, int32_t(offset), dos::kSeekSet, position);
  if (rc != dos::kOk) RunError(rc);
}

// True when all `count` bytes arrived.
bool ReadBlock(uint16_t handle, void* buffer, uint16_t count) {
  uint16_t got = 0;
  return DosRead(handle, buffer, count, got) == dos::kOk && got == count;
}

// Only the index is checked, not the column: in a picture wider than 320, pixel (320, 0) has index
// 320 and lands on (0, 1).
void BufferedPixel(uint32_t x, uint32_t y, uint8_t value) {
  uint64_t index = pcx::BufferIndex(x, y);
  if (index < kBufferBytes) ScreenBuffer[index] = value;
}

// Rows past the segment's end wrap to its start: (0, 205) is 65600, which becomes offset 64.
void LinearPixel(uint32_t x, uint32_t y, uint8_t value) {
  Poke8(kVideoSegment, pcx::LinearOffset(x, y), value);
}

void PlanarPixel(uint32_t x, uint32_t y, uint8_t value) {
  // Segments count 16-byte paragraphs, so a draw page 1000 paragraphs into the window starts at
  // byte 16000.
  uint32_t page = uint32_t(uint16_t(DrawSegment - kVideoSegment)) << 4;
  if (!pcx::PlanarInWindow(page, LineBytes, x, y)) return;
  if (x <= 0x7FFF) {
    PutPixel(int16_t(x), int16_t(y), value);
    return;
  }
  // Columns beyond the signed 16-bit range, written as PutPixel writes.
  Out8(vgareg::port::kSeqIndex, vgareg::seq::kMapMask);
  // Four neighbouring columns share one address and differ only in plane: x = 32770 selects mask 4
  // and byte 8192 of its row.
  Out8(vgareg::port::kSeqData, uint8_t(1u << (x & 3)));
  Poke8(DrawSegment, uint16_t(y * LineBytes + x / 4), value);
}

// A target takes a row's pixels one at a time; each run costs its time.
template <void (*Put)(uint32_t, uint32_t, uint8_t)>
struct Sink {
  void Pixels(uint32_t x, uint32_t y, uint32_t n, uint8_t value) {
    for (uint32_t k = 0; k < n; ++k) Put(x + k, y, value);
  }
  // Charged once for the whole run, even if it spans several rows: a run of 10 costs 46.
  void RunDone(uint32_t n) { Spend(6 + 4 * n); }
};

// The data in [from, to) of the file, in chunks of kChunkSize; a short read
// ends the picture with a read error.
template <class Target>
void Decode(uint16_t handle, int64_t from, int64_t to, uint16_t xMax, Target sink) {
  static uint8_t chunk[kChunkSize];
  // One decoder serves all chunks, because a count byte may end one chunk and find its value at
  // the start of the next.
  pcx::RunDecoder decoder(xMax);
  for (int64_t at = from; at < to;) {
    // 10000 bytes of data are read as 4000, 4000 and 2000, so the last read stops short of the
    // palette block.
    uint16_t count = uint16_t(to - at >= kChunkSize ? kChunkSize : to - at);
    if (!ReadBlock(handle, chunk, count)) {
      PictureError = pcx::kReadFailed;
      return;
    }
    at += count;
    decoder.Feed(std::span<const uint8_t>(chunk, count), sink);
  }
}

}  // namespace

void LoadPicture(std::string_view fileName, PictureTarget target, ArchiveOffset start, ArchiveOffset end) {
  const bool buffered = Has(target, PictureTarget::kBuffered);
  const bool planar = Has(target, PictureTarget::kPlanar);
  if (buffered) {
    if (ScreenBuffer == nullptr) {
      uint8_t rc = DosAllocate(kBufferParagraphs, bufferSegment);
      if (rc != dos::kOk) RunError(kHeapOverflow);
      ScreenBuffer = MemPtr(bufferSegment);
    }
    std::memset(ScreenBuffer, 0, kBufferBytes);
    Spend(16000);
  }
  PictureError = pcx::kOk;
  uint16_t handle = 0;
  if (DosOpen(fileName, dos::kOpenRead, handle) != dos::kOk) {
    PictureError = pcx::kOpenFailed;
    return;
  }
  SeekTo(handle, start);
  uint8_t header[sizeof(pcx::Header)];
  pcx::Header h{};
  if (!ReadBlock(handle, header, sizeof header)) {
    PictureError = pcx::kReadFailed;
  } else if (h = pcx::ReadHeader(header); !pcx::Supported(h)) {
    PictureError = pcx::kUnsupported;
  } else {
    uint8_t block[sizeof(pcx::PaletteBlock)];
    SeekTo(handle, int64_t(end) - int64_t(sizeof block));
    if (!ReadBlock(handle, block, sizeof block)) {
      PictureError = pcx::kReadFailed;
    } else if (!pcx::ReadPalette(block, PicturePalette)) {
      PictureError = pcx::kNoPaletteMarker;
    } else if (!buffered) {
      SetPalette(PicturePalette, 0, 255);
    }
    SeekTo(handle, int64_t(start) + int64_t(sizeof header));
  }
  if (PictureError == pcx::kOk) {
    int64_t from = int64_t(start) + int64_t(sizeof(pcx::Header));
    int64_t to = int64_t(end) - int64_t(sizeof(pcx::PaletteBlock));
    uint16_t xMax = h.xMax.value();
    if (buffered)
      Decode(handle, from, to, xMax, Sink<BufferedPixel>{});
    else if (planar)
      Decode(handle, from, to, xMax, Sink<PlanarPixel>{});
    else
      Decode(handle, from, to, xMax, Sink<LinearPixel>{});
  }
  uint8_t rc = DosClose(handle);
  if (rc != dos::kOk) RunError(rc);
}

void ShowBuffer(BufferStep step) {
  if (step == BufferStep::kRelease) {
    if (ScreenBuffer != nullptr) {
      uint8_t rc = DosRelease(bufferSegment);
      if (rc != dos::kOk) RunError(kInvalidPointer);
    }
    ScreenBuffer = nullptr;
    bufferSegment = 0;
    return;
  }
  WaitRetrace();
  SetPalette(PicturePalette, 0, 255);
  if (ScreenBuffer == nullptr) return;
  for (uint32_t i = 0; i < kBufferBytes; i += 4) {
    uint32_t v;
    std::memcpy(&v, ScreenBuffer + i, 4);
    Poke32(kVideoSegment, uint16_t(i), v);
  }
}

void BufferPixel(int16_t x, int16_t y, uint8_t colour) {
  int32_t index = int32_t(y) * 320 + x;
  if (ScreenBuffer == nullptr || index < 0 || index >= int32_t(kBufferBytes)) return;
  ScreenBuffer[index] = colour;
}

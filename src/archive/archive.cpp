// The PCX picture loader: one forward pass over a member of the archive,
// palette first, then the run-length data in 4000-byte chunks, into the
// planar draw page, the mode 13h screen or ScreenBuffer.
#include "archive/archive.h"

#include <cstring>

#include "platform/pc.h"
#include "vga/display.h"
#include "vga/palette.h"
#include "vga/primitives.h"

uint8_t PictureError = 0;
Palette PicturePalette{};
uint8_t* ScreenBuffer = nullptr;

namespace {

constexpr uint16_t kChunkSize = 4000;
constexpr uint32_t kBufferBytes = 64000;
constexpr uint16_t kBufferParagraphs = kBufferBytes / 16;
constexpr int32_t kPaletteBlock = 769;

enum class Target { kPlanar, kLinear, kBuffered };

struct Loader {
  uint16_t handle = 0;
  uint8_t chunk[kChunkSize] = {};
  int32_t count = 0;         // valid bytes in the chunk
  int64_t readPosition = 0;  // next unread data byte
  int64_t dataEnd = 0;       // end - 769
  uint32_t xmax = 0;
  uint32_t x = 0, y = 0;
  Target target = Target::kLinear;
};

uint16_t bufferSegment = 0;

pc::ModuleState reset([] {
  PictureError = 0;
  PicturePalette = {};
  ScreenBuffer = nullptr;
  bufferSegment = 0;
});

void SeekTo(uint16_t handle, int64_t offset) {
  uint32_t position = 0;
  if (offset < 0 || offset > INT32_MAX) RunError(dos::kInvalidFunction);
  uint8_t rc = DosSeek(handle, int32_t(offset), dos::kSeekSet, position);
  if (rc != dos::kOk) RunError(rc);
}

// True when all `count` bytes arrived.
bool ReadBlock(uint16_t handle, void* buffer, uint16_t count) {
  uint16_t got = 0;
  return DosRead(handle, buffer, count, got) == dos::kOk && got == count;
}

void Refill(Loader& l) {
  int64_t left = l.dataEnd - l.readPosition;
  l.count = left >= kChunkSize ? kChunkSize : int32_t(left > 0 ? left : 0);
  if (l.count == 0) return;
  if (!ReadBlock(l.handle, l.chunk, uint16_t(l.count))) {
    PictureError = 3;
    return;
  }
  l.readPosition += l.count;
}

void PlanarPixel(uint32_t x, uint32_t y, uint8_t value) {
  // Pixels beyond the end of the 64 KB window are dropped.
  uint32_t window = (uint32_t(uint16_t(DrawSegment - kVideoSegment)) << 4) + y * LineBytes + x / 4;
  if (y > 0xFFFF || window > 0xFFFF) return;
  if (x <= 0x7FFF) {
    PutPixel(int16_t(x), int16_t(y), value);
    return;
  }
  // Columns beyond the signed 16-bit range, written as PutPixel writes.
  Out8(0x3C4, 2);
  Out8(0x3C5, uint8_t(1u << (x & 3)));
  Poke8(DrawSegment, uint16_t(y * LineBytes + x / 4), value);
}

void Emit(Loader& l, uint32_t n, uint8_t value) {
  for (uint32_t k = 0; k < n; ++k) {
    switch (l.target) {
      case Target::kBuffered: {
        uint64_t index = uint64_t(l.y) * 320 + l.x;
        if (index < kBufferBytes) ScreenBuffer[index] = value;
        break;
      }
      case Target::kPlanar:
        PlanarPixel(l.x, l.y, value);
        break;
      case Target::kLinear:
        Poke8(kVideoSegment, uint16_t(l.y * 320u + l.x), value);
        break;
    }
    if (l.x == l.xmax) {
      l.x = 0;
      if (l.y < 0xFFFFFFFFu) ++l.y;
    } else {
      ++l.x;
    }
  }
  Spend(6 + 4 * n);
}

void Decode(Loader& l) {
  do {
    Refill(l);
    if (PictureError != 0 || l.count == 0) break;
    int32_t i = 0;  // 0-based here
    while (i < l.count && PictureError == 0) {
      uint8_t b = l.chunk[i];
      uint32_t n = 1;
      uint8_t value = b;
      bool emit = true;
      if (b >= 0xC1) {
        n = b - 0xC0u;
        if (i < l.count - 1) {
          value = l.chunk[i + 1];
          i += 2;
        } else {
          // The marker ends the chunk: its value is the next chunk's first byte.
          Refill(l);
          if (PictureError == 0 && l.count != 0) {
            value = l.chunk[0];
            i = 1;
          } else {
            emit = false;
            i = l.count;
          }
        }
      } else {
        ++i;
      }
      if (emit && PictureError == 0 && l.count != 0) Emit(l, n, value);
    }
  } while (l.readPosition < l.dataEnd && PictureError == 0);
}

}  // namespace

void LoadPicture(std::string_view fileName, bool planar, bool buffered, ArchiveOffset start,
                 ArchiveOffset end) {
  static Loader l;
  l = Loader{};
  l.target = buffered ? Target::kBuffered : planar ? Target::kPlanar : Target::kLinear;
  if (buffered) {
    if (ScreenBuffer == nullptr) {
      uint8_t rc = DosAllocate(kBufferParagraphs, bufferSegment);
      if (rc != dos::kOk) RunError(203);
      ScreenBuffer = MemPtr(bufferSegment);
    }
    std::memset(ScreenBuffer, 0, kBufferBytes);
    Spend(16000);
  }
  PictureError = 0;
  if (DosOpen(fileName, dos::kOpenRead, l.handle) != dos::kOk) {
    PictureError = 1;
    return;
  }
  SeekTo(l.handle, start);
  uint8_t header[128];
  if (!ReadBlock(l.handle, header, sizeof header)) {
    PictureError = 3;
  } else if (header[0] != 10 || header[1] != 5 || header[2] != 1 || header[3] != 8 || header[65] != 1) {
    PictureError = 5;
  } else {
    l.xmax = uint32_t(header[8]) | uint32_t(header[9]) << 8;
    SeekTo(l.handle, int64_t(end) - kPaletteBlock);
    if (!ReadBlock(l.handle, l.chunk, kPaletteBlock)) {
      PictureError = 3;
    } else if (l.chunk[0] != 12) {
      PictureError = 7;
    } else {
      for (int i = 0; i < 768; ++i) PicturePalette[i] = uint8_t(l.chunk[1 + i] >> 2);
      if (!buffered) SetPalette(PicturePalette, 0, 255);
    }
    SeekTo(l.handle, int64_t(start) + 128);
  }
  if (PictureError == 0) {
    l.readPosition = int64_t(start) + 128;
    l.dataEnd = int64_t(end) - kPaletteBlock;
    Decode(l);
  }
  uint8_t rc = DosClose(l.handle);
  if (rc != dos::kOk) RunError(rc);
}

void ShowBuffer(bool release) {
  if (release) {
    if (ScreenBuffer != nullptr) {
      uint8_t rc = DosRelease(bufferSegment);
      if (rc != dos::kOk) RunError(204);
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

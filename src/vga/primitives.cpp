/*
 * Draws on a planar screen where pixel x sits in plane x & 3 of byte x >> 2, so plotting sets the
 * map mask and reading sets the read map before bytes are touched. Pixels, spans and lines go to
 * the page in DrawSegment, while the block and sprite routines take page numbers. GrabBlock stores
 * an image by column phase, DrawSprite draws from that layout, and FreeBlock releases it.
 */
#include "vga/primitives.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc.h"
#include "vga/display.h"
#include "vga/video_window.h"

using vgawin::Load8;
using vgawin::Move8;
using vgawin::PageSegment;
using vgawin::SetMapMask;
using vgawin::SetReadMap;
using vgawin::Store16;
using vgawin::Store32;
using vgawin::Store8;

namespace {

constexpr int16_t kLine = 80;  // fixed line length of spans, lines and blocks

// Planes first..last (0..3) as a map mask.
uint8_t PlaneRange(int first, int last) { return uint8_t((0xF << first) & (0xF >> (3 - last))); }

// Byte of the group that holds pixel x, and its plane (floor division, so
// that x = -1 is plane 3 of the byte before x = 0).
int16_t GroupOf(int16_t x) { return int16_t(x >> 2); }
int PlaneOf(int16_t x) { return x & 3; }

uint16_t LineOffset(int16_t x, int16_t y) { return uint16_t(y * kLine + GroupOf(x)); }

}  // namespace

void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  SetMapMask(uint8_t(1 << PlaneOf(x)));
  Store8(DrawSegment, uint16_t(y * LineBytes + GroupOf(x)), colour);
}

uint8_t GetPixel(int16_t x, int16_t y) {
  SetReadMap(uint8_t(PlaneOf(x)));
  return Load8(DrawSegment, uint16_t(y * LineBytes + GroupOf(x)));
}

// Splits the span into a masked first byte, whole bytes on all four planes, and a masked last
// byte. For x1 = 5, x2 = 30 the first byte takes planes 1..3, next is 8 and n is 22: a doubleword
// covers 8..23, a byte 24..27, and the last byte takes planes 0..2 for 28..30.
void FillSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour) {
  if (x2 < x1) return;  // no caller does this; draw nothing
  uint16_t seg = DrawSegment;
  uint16_t off = LineOffset(x1, y);
  Spend(12);
  if (GroupOf(x1) == GroupOf(x2)) {
    SetMapMask(PlaneRange(PlaneOf(x1), PlaneOf(x2)));
    Store8(seg, off, colour);
    return;
  }
  SetMapMask(PlaneRange(PlaneOf(x1), 3));
  Store8(seg, off++, colour);
  int16_t next = int16_t((x1 & ~3) + 4);
  uint16_t n = uint16_t(x2 - next);
  SetMapMask(0x0F);
  uint32_t quad = 0x01010101u * colour;
  for (uint16_t i = n / 16; i > 0; --i, off += 4) Store32(seg, off, quad);
  Spend(n / 16 + 6);
  if (n & 8) {
    Store16(seg, off, uint16_t(quad));
    off += 2;
  }
  if (n & 4) Store8(seg, off++, colour);
  SetMapMask(PlaneRange(0, PlaneOf(x2)));
  Store8(seg, off, colour);
}

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  // y is an int so that y2 = 32767 still ends the loop; an int16_t would wrap.
  for (int y = y1; y <= y2; ++y) FillSpan(x1, x2, int16_t(y), colour);
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  uint16_t seg = DrawSegment;
  auto plot = [&](int16_t x, int16_t y) {
    SetMapMask(uint8_t(1 << PlaneOf(x)));
    Store8(seg, LineOffset(x, y), colour);
  };
  int16_t dx = int16_t(x2 > x1 ? x2 - x1 : x1 - x2);
  int16_t dy = int16_t(y2 > y1 ? y2 - y1 : y1 - y2);
  // Here err would start at 0 with y already at its end, so the loop would never leave the first
  // point.
  if (dx == 1 && y1 == y2) {
    plot(x1, y1);
    plot(x2, y2);
    return;
  }
  int16_t err = dx == 0 ? int16_t(0) : int16_t(-(dx / 2));
  int16_t sx = x1 > x2 ? -1 : 1;
  int16_t sy = y1 > y2 ? -1 : 1;
  int16_t x = x1, y = y1;
  Spend(20);
  // Every step moves x or y, so no line has more points than this; the bound
  // only matters for end points so far apart that the 16-bit distances wrap.
  int32_t steps = std::abs(int32_t(x2) - x1) + std::abs(int32_t(y2) - y1) + 1;
  for (; steps > 0; --steps) {
    plot(x, y);
    Spend(9);
    if (x == x2 && y == y2) return;
    // A negative err steps x and adds dy; if err is then zero or more, y steps and dx comes off.
    // From (0,0) to (4,2) err starts at -2 and the points are (0,0), (1,1), (2,1), (3,2), (4,2).
    if (err < 0) {
      x = int16_t(x + sx);
      err = int16_t(err + dy);
    }
    if (err >= 0 && y != y2) {
      y = int16_t(y + sy);
      err = int16_t(err - dx);
    }
  }
}

// Moves whole bytes, so the low two bits of each x and of width are dropped: width 10 copies 8
// pixels. The write mode is the caller's choice; it is left as found.
void CopyBlock(int16_t sourcePage, int16_t sourceX, int16_t sourceY, int16_t width, int16_t height,
               int16_t targetPage, int16_t targetX, int16_t targetY, bool waitForRetrace) {
  if (waitForRetrace) WaitRetrace();
  uint16_t fromSeg = PageSegment(sourcePage), toSeg = PageSegment(targetPage);
  uint16_t from = LineOffset(sourceX, sourceY), to = LineOffset(targetX, targetY);
  int bytes = width / 4;
  for (int r = 0; r < height; ++r) {
    for (int b = 0; b < bytes; ++b) Move8(fromSeg, uint16_t(from + b), toSeg, uint16_t(to + b));
    Spend(uint32_t(std::max(bytes, 0)) + 8);
    from = uint16_t(from + kLine);
    to = uint16_t(to + kLine);
  }
}

// The old contents of block are overwritten, not freed, so pass an empty one. It stays empty when
// a side is not positive or the size exceeds 65535 bytes; otherwise the caller owns the data until
// FreeBlock.
void GrabBlock(int16_t page, int16_t x, int16_t y, int16_t width, int16_t height, PlanarBlock& block) {
  block = {};
  int32_t size = int32_t(width) * height;
  if (width > 0 && height > 0 && size <= 0xFFFF) {
    block.data = new uint8_t[size];
    block.width = uint16_t(width);
    block.height = uint16_t(height);
    uint16_t seg = PageSegment(page);
    uint16_t start = LineOffset(x, y);
    int plane = PlaneOf(x);
    uint8_t* out = block.data;
    for (int k = 0; k < 4; ++k) {
      int count = width / 4 + (k < width % 4 ? 1 : 0);
      SetReadMap(uint8_t(plane));
      for (int r = 0; r < height; ++r) {
        uint16_t row = uint16_t(start + r * kLine);
        for (int b = 0; b < count; ++b) *out++ = Load8(seg, uint16_t(row + b));
        Spend(uint32_t(count) * 2 + 6);
      }
      // After plane 3 comes plane 0 of the next byte: from x = 6 the phases read planes 2 and 3 of
      // byte 1, then planes 0 and 1 of byte 2.
      if (++plane == 4) {
        plane = 0;
        ++start;
      }
    }
  }
  NormalWriteMode();
}

void DrawSprite(int16_t page, int16_t x, int16_t y, const PlanarBlock& block) {
  // Enough for one phase of a row: every fourth of 320 visible columns.
  uint16_t rowOffsets[80];
  uint8_t rowValues[80];
  int w = block.width, h = block.height;
  if (!block.data || x > 319 || x + w < 0 || y > 199 || y + h < 0) return;
  // Visible rows and columns of the block.
  int rowFirst = std::max(0, -y), rowLast = std::min(h - 1, 199 - y);
  int colFirst = std::max(0, -x), colLast = std::min(w - 1, 319 - x);
  NormalWriteMode();
  uint16_t seg = PageSegment(page);
  const uint8_t* phase = block.data;
  for (int k = 0; k < 4; ++k) {
    int count = w > k ? (w - k + 3) / 4 : 0;  // bytes per row of this phase
    // Phase columns k + 4j that are visible: j in [jFirst, jLast].
    int jFirst = std::max(0, (colFirst - k + 3) / 4);
    // The test on colLast is needed because the division rounds toward zero and would let in
    // column k when it lies just past the edge.
    int jLast = colLast >= k ? std::min(count - 1, (colLast - k) / 4) : -1;
    if (jFirst <= jLast && rowFirst <= rowLast) {
      int16_t sx = int16_t(x + k);
      SetMapMask(uint8_t(1 << PlaneOf(sx)));
      for (int r = rowFirst; r <= rowLast; ++r) {
        const uint8_t* src = phase + r * count;
        uint16_t row = uint16_t((y + r) * kLine + GroupOf(sx));
        // The row's stores (the non-zero bytes inside the window) in one go.
        uint32_t n = 0;
        for (int j = jFirst; j <= jLast; ++j) {
          uint16_t off = uint16_t(row + j);
          if (src[j] != 0 && vgawin::InWindow(seg, off)) {
            rowOffsets[n] = off;
            rowValues[n++] = src[j];
          }
        }
        PokeScatter8(seg, rowOffsets, rowValues, n);
        Spend(uint32_t(jLast - jFirst + 1) * 3 + 8);
      }
    }
    // A phase that is clipped away must still be stepped over, or the next would read its bytes.
    phase += count * h;
  }
}

void FreeBlock(PlanarBlock& block) {
  delete[] block.data;
  block = {};
}

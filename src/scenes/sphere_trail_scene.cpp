// A sphere swings over a picture inside a window that follows it; from frame
// 101 each frame is blurred upward into the other buffer before it is shown,
// so the sphere leaves a rising, fading trail. Later its faces turn into
// outlines and vanish one by one, and the picture melts upward at the end.
#include <cstring>
#include <utility>

#include "archive/archive.h"
#include "engine3d/engine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scene_parts.h"
#include "scenes/scenes.h"
#include "vga/display.h"

namespace {

// Per blurred pixel: four byte loads, three additions, the shift, the fade
// test and the store.
constexpr uint32_t kBlurCostPerPixel = 32;
constexpr uint32_t kBlurCostPerRow = 10;
// Copies and clears move a dword per instruction or so.
constexpr uint32_t kCopyCostPerDword = 1;
constexpr uint32_t kShowCostPerRow = 8;
constexpr uint32_t kClearCostPerDword = 1;

constexpr int16_t kFrames = 910;
constexpr int16_t kFadeFrames = 9;
constexpr uint8_t kFade = 7;
constexpr uint8_t kWireColour = 115;

// A byte of a 320x200 buffer at a signed offset; whatever lies outside the
// 64000 bytes reads as 0.
uint8_t Sample(const uint8_t* buffer, int32_t offset) {
  return offset >= 0 && offset < int32_t(kFrameBytes) ? buffer[offset] : 0;
}

void Frame() { pc::TraceFrame(); }

}  // namespace

void BlurRect(int16_t x, int16_t y, int16_t w, int16_t h) {
  if (!RenderBuffer || !SpareBuffer) return;
  const uint8_t* src = RenderBuffer;
  uint8_t* dst = SpareBuffer;
  uint32_t pixels = 0, rows = 0;
  for (int32_t r = 0; r < h; ++r) {
    int32_t row = int32_t(y) + r;
    if (row < 0 || row >= kScreenHeight) continue;  // only rows 0..199 are written
    ++rows;
    for (int32_t c = 0; c < w; ++c) {
      int32_t at = row * kScreenWidth + x + c;
      if (at < 0 || at >= int32_t(kFrameBytes)) continue;
      uint16_t sum = uint16_t(Sample(src, at + 2 * kScreenWidth) + Sample(src, at) +
                              Sample(src, at + kScreenWidth + 1) + Sample(src, at + kScreenWidth - 1));
      uint8_t s = uint8_t(sum >> 2);
      dst[at] = s >= kFade ? uint8_t(s - kFade) : 0;
      ++pixels;
    }
  }
  Spend(kBlurCostPerPixel * pixels + kBlurCostPerRow * rows);
}

void ShowRect(int16_t x, int16_t y, int16_t w, int16_t h) {
  if (!RenderBuffer || !SpareBuffer) return;
  int32_t width = w > 0 ? (w & ~3) : 0;
  uint32_t dwords = 0;
  for (int32_t r = 0; r < h; ++r) {
    int32_t start = (int32_t(y) + r) * kScreenWidth + x;
    if (start >= 0 && start + width <= int32_t(kFrameBytes)) {
      PokeBlock32(kVideoSegment, uint16_t(start), SpareBuffer + start, uint32_t(width / 4));
      dwords += uint32_t(width / 4);
      continue;
    }
    for (int32_t c = 0; c < width; c += 4) {
      int32_t at = start + c;
      uint32_t v = uint32_t(Sample(SpareBuffer, at)) | uint32_t(Sample(SpareBuffer, at + 1)) << 8 |
                   uint32_t(Sample(SpareBuffer, at + 2)) << 16 | uint32_t(Sample(SpareBuffer, at + 3)) << 24;
      Poke32(kVideoSegment, uint16_t(at), v);
      ++dwords;
    }
  }
  Spend(kCopyCostPerDword * dwords + kShowCostPerRow * uint32_t(h > 0 ? h : 0));
  std::swap(RenderBuffer, SpareBuffer);
}

void ClearRenderBuffer() {
  if (!RenderBuffer) return;
  std::memset(RenderBuffer, 0, kFrameBytes);
  Spend(kClearCostPerDword * (kFrameBytes / 4));
}

void SphereTrailScene() {
  int16_t i = 0, j = 0;
  int32_t a = 0;
  SubdivisionLevel = 1;
  BuildObject(4, kModeFlat);
  CentreY = 104;
  SetLightPoint(0, 0, -30);
  for (int16_t f = 1; f <= 32; ++f) FaceColour[f] = kWireColour;
  ScreenOff();
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kTrailPicture, member::kDoorsPicture);
  ScreenOn();

  while (i != kFrames) {
    i = int16_t(i + 1);
    a += 3;
    if (a > 360) a -= 360;
    CentreX = int16_t(SinTable[a] / 3 + 160);
    ViewDistance = int16_t(CosTable[a] + 660);
    int16_t wx = int16_t(CentreX - 90);
    RotateObject(3, 3, 3);
    DrawObject();
    if (i % 10 == 0 && i >= 200) {
      if (j < 32) j = int16_t(j + 1);
      FaceMode[j] = kModeWire;
    }
    if (i == 520) BackfaceCull = false;
    if (i > 530 && i % 10 == 0 && FaceCount > 0) FaceCount = int16_t(FaceCount - 1);
    if (i > 100) BlurRect(wx, 50, 200, 100);
    ShowRect(wx, 50, 200, 100);
    if (i <= 100) ClearRenderBuffer();
    Frame();
  }

  // The picture with its trail melts upward between columns 50 and 305.
  for (uint16_t off = 0; off < kFrameBytes; off += 4) {
    uint32_t v = Peek32(kVideoSegment, off);
    std::memcpy(RenderBuffer + off, &v, 4);
  }
  Spend(kCopyCostPerDword * (kFrameBytes / 4));
  for (int16_t n = 0; n < kFadeFrames; ++n) {
    BlurRect(50, 0, 259, 210);
    WaitRetrace();
    ShowRect(50, 0, 259, 200);
    Frame();
  }
  FreeObject();
}

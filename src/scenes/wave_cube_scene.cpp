// A texture-mapped cube turned about the centre of one of its faces rises
// into view and tumbles; from frame 200 every screen row of its outline is
// pushed sideways by a sine wave that grows with the row's index into the
// wave table, while the index sweeps up and down. At the end the cube drifts
// right and shoots off to the left.
#include <cmath>
#include <numbers>

#include "archive/archive.h"
#include "engine3d/engine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scene_parts.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/shared.h"

int16_t WaveTable[kWaveEntries];

namespace {

constexpr int16_t kLastFrame = 700;
constexpr int16_t kPhases = 300;
constexpr int16_t kWaveStart = 200;
constexpr int16_t kWaveTop = 1700;
constexpr int16_t kWaveBottom = 300;
constexpr int16_t kWaveStep = 10;
constexpr int kFlatEntries = 199;
constexpr int kTextureSize = 129;
// Per texel copied: the load from the screen and the store, with the loop.
constexpr uint32_t kTexelCopyCost = 4;
// Per table entry: a sine, a multiplication and a division in the FPU.
constexpr uint32_t kWaveEntryCost = 150;
// Per face: the orientation test; per drawn face resetting the 200 rows.
constexpr uint32_t kFaceTestCost = 20;
constexpr uint32_t kFaceResetCost = 240;

// The square mapping, corner 1 to 2, 2 to 3, 3 to 4, 4 to 1.
constexpr EdgeTexCoords kSquareEdges[4] = {
    {32767, 0, 0, 0}, {0, 0, 0, 32767}, {0, 32767, 32767, 32767}, {32767, 32767, 32767, 0}};

struct WaveState {
  int16_t w = 0;
  bool up = false;
};
WaveState wave;

pc::ModuleState reset([] {
  wave = {};
  for (int16_t& e : WaveTable) e = 0;
});

}  // namespace

void FillWaveTable() {
  for (int n = 0; n < kWaveEntries; ++n) {
    if (n < kFlatEntries) {
      WaveTable[n] = 0;
      continue;
    }
    double v = std::sin(n * std::numbers::pi / 180.0) * n / 25.0;
    WaveTable[n] = int16_t(std::lround(v));  // halves away from zero
  }
  Spend(kWaveEntryCost * (kWaveEntries - kFlatEntries));
}

int16_t WavePosition() { return wave.w; }
void SetWavePosition(int16_t w) { wave.w = w; }

void TraceWaveEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t uStart, int16_t vStart,
                   int16_t uEnd, int16_t vEnd) {
  // Rows 0..199 read entries w..w + 199; w stays within 0..1710.
  int16_t w = wave.w;
  if (w < 0) w = 0;
  if (w > kWaveEntries - kScreenHeight) w = int16_t(kWaveEntries - kScreenHeight);
  TraceTexturedEdge(x1, y1, x2, y2, uStart, vStart, uEnd, vEnd, WaveTable + w);
}

void DrawWaveObject() {
  for (int16_t f = 1; f <= FaceCount; ++f) {
    Spend(kFaceTestCost);
    if (BackfaceCull && FaceOrientation(f) < 0) continue;
    ResetScanlineExtents();
    Spend(kFaceResetCost);
    for (int k = 0; k < 4; ++k) {
      int16_t a = FaceVertices[f][k], b = FaceVertices[f][(k + 1) % 4];
      const EdgeTexCoords& t = kSquareEdges[k];
      TraceWaveEdge(ScreenX[a], ScreenY[a], ScreenX[b], ScreenY[b], t.uStart, t.vStart, t.uEnd, t.vEnd);
    }
    TexturedSpans(Texture);
  }
}

void WaveCubeScene() {
  BackfaceCull = true;
  ViewDistance = 140;
  wave = {};
  CentreX = 130;
  CentreY = 330;
  BuildObject(2, kModeTextured);
  FillWaveTable();
  for (int16_t v = 1; v <= 8; ++v) ModelX[v] = int16_t(ModelX[v] + 40);
  ScreenOff();
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kWaveTexture, member::kCloudSprites);
  for (int x = 0; x < kTextureSize; ++x)
    for (int y = 0; y < kTextureSize; ++y)
      Texture[y * 256 + x] = Peek8(kVideoSegment, uint16_t(y * kScreenWidth + x));
  Spend(kTexelCopyCost * kTextureSize * kTextureSize);
  ClearAllPages();
  ClearAllPages();
  ScreenOn();
  int16_t i = 0, k = 0;

  while (i <= kLastFrame) {
    i = int16_t(i + 1);
    if (CentreY > 100) CentreY = int16_t(CentreY - 5);
    if (i > 540) CentreX = int16_t(CentreX + 3);
    if (i > 670) CentreX = int16_t(CentreX - 30);
    if (i == kWaveStart) wave.w = kWaveStart;
    if (i > kWaveStart) {
      if (wave.w > kWaveTop) wave.up = false;
      if (wave.w <= kWaveBottom) wave.up = true;
      wave.w = int16_t(wave.up ? wave.w + kWaveStep : wave.w - kWaveStep);
    }
    k = int16_t(k + 1);
    if (k >= kPhases) k = 0;
    ScheduledTurn(k);
    DrawWaveObject();
    if (FastMachine) WaitRetrace();
    PresentFrame();
    pc::TraceFrame();
  }
  FreeObject();
}

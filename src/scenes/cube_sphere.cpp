// A cube with six picture tiles tumbles from above the screen down through it
// and out at the bottom; passing the middle it swells into a sphere. Each face
// is cut into 64 small quadrilaterals beforehand, drawn by an affine texture
// mapper into a linear frame buffer that is copied to the screen every frame.
// The scene is not paced: it runs at the speed of the machine.
#include "scenes/cube_sphere.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "archive/archive.h"
#include "engine3d/engine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "vga/display.h"

namespace {

constexpr int16_t kCubeHalf = 55;
constexpr int16_t kSphereRadius = 75;
constexpr int16_t kViewDistance = 620;
constexpr int16_t kStartOffset = -110;
constexpr int16_t kLastOffset = 320;
constexpr int16_t kMorphFrom = 100, kMorphTo = 120;  // exclusive bounds on yOffset
constexpr int kLevels = 3;
constexpr int16_t kTexMax = 0x7FFF;
constexpr uint16_t kFrameParagraphs = kFrameBytes / 16;
// The six textures lie back to back, as they would on the heap; a texel read
// that strays beyond a square (the carry from a negative column step, at most
// 15 rows and columns on) lands in the next texture, and past the last one in
// a tail kept clear for it.
constexpr uint32_t kTextureTail = 15 * 256 + 15 + 56 * 257 - kCubeTextureBytes + 1;
constexpr uint16_t kTextureParagraphs = uint16_t((6 * kCubeTextureBytes + kTextureTail + 15) / 16);

// Costs on the CPU: twelve 16-bit multiplications and six shifts per rotated
// point; per projected point two multiplications and a 32-bit division.
constexpr uint32_t kRotateCost = 100;
constexpr uint32_t kProjectCost = 60;
// The orientation test of a face; per drawn face resetting the 200 lines.
constexpr uint32_t kFaceTestCost = 25;
constexpr uint32_t kFaceResetCost = 220;
// An edge: three divisions to set up, then per line three additions, a
// shift, two comparisons and the stores of the ends.
constexpr uint32_t kEdgeSetupCost = 80;
constexpr uint32_t kEdgeCostPerLine = 12;
constexpr uint32_t kEdgeCostPerSkippedLine = 5;
// The span filler: the test of each of the 200 lines, two 32-bit divisions
// per span, and per pixel the 32-bit step, the address and the load (two
// pixels per store).
constexpr uint32_t kLineTestCost = 7;
constexpr uint32_t kSpanSetupCost = 110;
constexpr uint32_t kTexelCost = 5;
// The frame-buffer copy and clear, one dword per move.
constexpr uint32_t kCopyCostPerDword = 1;
// Per vertex of a morph step: three comparisons and adjustments.
constexpr uint32_t kMorphCost = 20;
// Set-up: the midpoint search over all vertices, one square root per target.
constexpr uint32_t kSearchCostPerVertex = 8;
constexpr uint32_t kTargetCost = 200;
constexpr uint32_t kTexelCopyCost = 4;

CubeSphereMesh mesh;
uint16_t frameSegment = 0, textureSegment = 0;
uint8_t* frameBuffer = nullptr;
uint8_t* textures = nullptr;

pc::ModuleState reset([] {
  mesh = {};
  frameSegment = textureSegment = 0;
  frameBuffer = textures = nullptr;
});

// round(s / 2), halves away from zero.
int16_t HalfRounded(int32_t s) { return int16_t(s >= 0 ? (s + 1) / 2 : -((1 - s) / 2)); }

int16_t RoundAway(double v) { return int16_t(std::lround(v)); }

struct Point {
  int16_t x, y, z;
};

Point VertexAt(int16_t v) { return {mesh.x[v], mesh.y[v], mesh.z[v]}; }

Point Midpoint(const Point& a, const Point& b) {
  return {HalfRounded(int32_t(a.x) + b.x), HalfRounded(int32_t(a.y) + b.y), HalfRounded(int32_t(a.z) + b.z)};
}

int16_t AppendVertex(const Point& p) {
  int16_t v = int16_t(mesh.vertexCount + 1);
  if (v > kCubeSphereTableSize) return kCubeSphereTableSize;  // never with three levels
  mesh.vertexCount = v;
  mesh.x[v] = p.x;
  mesh.y[v] = p.y;
  mesh.z[v] = p.z;
  return v;
}

// The vertex with exactly these coordinates (the highest index if several),
// or a new one.
int16_t FindOrAppend(const Point& p) {
  int16_t found = 0;
  for (int16_t v = 1; v <= mesh.vertexCount; ++v)
    if (mesh.x[v] == p.x && mesh.y[v] == p.y && mesh.z[v] == p.z) found = v;
  Spend(kSearchCostPerVertex * uint32_t(mesh.vertexCount));
  return found ? found : AppendVertex(p);
}

uint8_t* Allocate(uint16_t paragraphs, uint16_t& segment) {
  if (DosAllocate(paragraphs, segment) != dos::kOk) RunError(kHeapOverflow);
  uint8_t* p = MemPtr(segment);
  std::memset(p, 0, size_t(paragraphs) * 16);
  Spend(paragraphs * 4u);
  return p;
}

void Release(uint16_t& segment) {
  if (segment) DosRelease(segment);
  segment = 0;
}

void StoreCube() {
  constexpr int16_t c = kCubeHalf;
  const Point corners[8] = {{c, c, c},   {c, c, -c},   {c, -c, c}, {c, -c, -c},
                            {-c, -c, c}, {-c, -c, -c}, {-c, c, c}, {-c, c, -c}};
  for (int16_t v = 1; v <= 8; ++v) {
    mesh.x[v] = corners[v - 1].x;
    mesh.y[v] = corners[v - 1].y;
    mesh.z[v] = corners[v - 1].z;
  }
  const CubeFace faces[6] = {{2, 4, 6, 8, 3, 0}, {3, 1, 7, 5, 4, 0}, {4, 2, 1, 3, 6, 0},
                             {5, 7, 8, 6, 5, 0}, {5, 6, 4, 3, 1, 0}, {8, 7, 1, 2, 2, 0}};
  for (int16_t f = 1; f <= 6; ++f) mesh.faces[f] = faces[f - 1];
}

void FillSceneTrigTable() {
  for (int i = 0; i <= 360; ++i) {
    double a = i * std::numbers::pi / 180.0;
    mesh.sine[i] = RoundAway(256.0 * std::sin(a));
    mesh.cosine[i] = RoundAway(256.0 * std::cos(a));
  }
}

int16_t Turn(int16_t angle, int16_t by) {
  angle = int16_t(angle + by);
  if (angle > 360) angle = int16_t(angle - 360);
  return angle;
}

void RotateAndProject() {
  const int16_t sA = mesh.sine[mesh.angleX], sB = mesh.sine[mesh.angleY], sC = mesh.sine[mesh.angleZ];
  const int16_t cA = mesh.cosine[mesh.angleX], cB = mesh.cosine[mesh.angleY], cC = mesh.cosine[mesh.angleZ];
  for (int16_t v = 1; v <= mesh.vertexCount; ++v) {
    RotatedPoint p = RotatePoint(mesh.x[v], mesh.y[v], mesh.z[v], sA, sB, sC, cA, cB, cC);
    mesh.rx[v] = p.x;
    mesh.ry[v] = p.y;
    mesh.rz[v] = p.z;
  }
  for (int16_t v = 1; v <= mesh.vertexCount; ++v) {
    int32_t k = (int32_t(mesh.viewDistance) - mesh.rz[v]) * 65536 / mesh.viewDistance;
    // The upper halves of the 32-bit products: floor(r * k / 65536).
    mesh.sx[v] = int16_t(160 + int16_t(int32_t(uint32_t(int32_t(mesh.rx[v])) * uint32_t(k)) >> 16));
    mesh.sy[v] = int16_t(mesh.yOffset + int16_t(int32_t(uint32_t(int32_t(mesh.ry[v])) * uint32_t(k)) >> 16));
  }
  Spend((kRotateCost + kProjectCost) * uint32_t(mesh.vertexCount));
}

bool FaceShown(const CubeFace& f) {
  const int16_t x1 = mesh.sx[f.vertex1], y1 = mesh.sy[f.vertex1];
  const int16_t x2 = mesh.sx[f.vertex2], y2 = mesh.sy[f.vertex2];
  const int16_t x3 = mesh.sx[f.vertex3], y3 = mesh.sy[f.vertex3];
  int16_t a = int16_t(int16_t(x3 - x1) * int16_t(y2 - y1));
  int16_t b = int16_t(int16_t(x2 - x1) * int16_t(y3 - y1));
  return int16_t(a - b) >= 0;
}

void DrawFace(const CubeFace& f) {
  ResetScanlineExtents();
  Spend(kFaceResetCost);
  const int16_t v[4] = {f.vertex1, f.vertex2, f.vertex3, f.vertex4};
  // (row, column) at the corners.
  const int16_t row[4] = {kTexMax, 0, 0, kTexMax};
  const int16_t col[4] = {0, 0, kTexMax, kTexMax};
  for (int k = 0; k < 4; ++k) {
    int n = (k + 1) % 4;
    ScanTexturedEdge(mesh.sx[v[k]], mesh.sy[v[k]], row[k], col[k], mesh.sx[v[n]], mesh.sy[v[n]], row[n],
                     col[n]);
  }
  FillTexturedSpans(CubeTexture(f.texture), uint16_t(f.texOffset));
}

void PresentCubeFrame() {
  PokeBlock32(kVideoSegment, 0, frameBuffer, kFrameBytes / 4);
  std::memset(frameBuffer, 0, kFrameBytes);
  Spend(2 * kCopyCostPerDword * (kFrameBytes / 4));
}

}  // namespace

CubeSphereMesh& CubeSphere() { return mesh; }
uint8_t* CubeFrameBuffer() { return frameBuffer; }
uint8_t* CubeTexture(int t) {
  if (!textures || t < 1 || t > 6) return nullptr;
  return textures + size_t(t - 1) * kCubeTextureBytes;
}

void SubdivideFace(int16_t f) {
  CubeFace& face = mesh.faces[f];
  const Point p1 = VertexAt(face.vertex1), p2 = VertexAt(face.vertex2);
  const Point p3 = VertexAt(face.vertex3), p4 = VertexAt(face.vertex4);
  const Point m12 = Midpoint(p2, p1), m23 = Midpoint(p3, p2), m34 = Midpoint(p4, p3), m41 = Midpoint(p1, p4);
  const Point c = Midpoint(m41, m23);
  const int16_t v12 = FindOrAppend(m12), v23 = FindOrAppend(m23), v34 = FindOrAppend(m34),
                v41 = FindOrAppend(m41);
  const int16_t vc = AppendVertex(c);
  const int16_t n = mesh.faceCount;
  if (n + 3 > kCubeSphereTableSize) return;  // never with three levels
  mesh.faces[n + 1] = {face.vertex1, v12, vc, v41, 0, 0};
  mesh.faces[n + 2] = {v12, face.vertex2, v23, vc, 0, 0};
  mesh.faces[n + 3] = {v41, vc, v34, face.vertex4, 0, 0};
  face = {vc, v23, face.vertex3, v34, face.texture, face.texOffset};
  mesh.faceCount = int16_t(n + 3);
}

void AssignSubfaceTextures(int16_t f, int16_t s) {
  const int16_t last = mesh.faceCount;
  CubeFace& face = mesh.faces[f];
  const int16_t offset = face.texOffset;
  for (int16_t g = int16_t(last - 2); g <= last; ++g) mesh.faces[g].texture = face.texture;
  mesh.faces[last - 2].texOffset = int16_t(offset + 256 * s);
  mesh.faces[last - 1].texOffset = offset;
  mesh.faces[last].texOffset = int16_t(offset + 257 * s);
  face.texOffset = int16_t(offset + s);
}

void BuildCubeSphereMesh() {
  mesh = {};
  FillSceneTrigTable();
  mesh.vertexCount = 8;
  mesh.faceCount = 6;
  mesh.viewDistance = kViewDistance;
  mesh.textureStep = 64;
  mesh.angleX = mesh.angleY = mesh.angleZ = 0;
  StoreCube();
  frameBuffer = Allocate(kFrameParagraphs, frameSegment);
  textures = Allocate(kTextureParagraphs, textureSegment);
  for (int level = 0; level < kLevels; ++level) {
    mesh.facesAtLevelStart = mesh.faceCount;
    mesh.textureStep = int16_t(mesh.textureStep / 2);
    for (int16_t f = 1; f <= mesh.facesAtLevelStart; ++f) {
      SubdivideFace(f);
      AssignSubfaceTextures(f, mesh.textureStep);
    }
  }
}

void CopyCubeTiles() {
  struct Tile {
    int16_t x0, y0, rowSign;  // texel (r, c) is screen pixel (x0 + c, y0 + rowSign * r)
  };
  constexpr Tile kTiles[6] = {{135, 64, -1}, {135, 197, -1}, {135, 66, 1},
                              {1, 130, -1},  {67, 130, -1},  {204, 130, -1}};
  for (int t = 1; t <= 6; ++t) {
    const Tile& tile = kTiles[t - 1];
    uint8_t* texture = CubeTexture(t);
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) {
        int px = tile.x0 + c, py = tile.y0 + tile.rowSign * r;
        texture[r * 256 + c] = Peek8(kVideoSegment, uint16_t(py * 320 + px));
      }
  }
  Spend(kTexelCopyCost * 6 * 64 * 64);
}

void ComputeSphereTargets(int16_t radius) {
  for (int16_t v = 1; v <= mesh.vertexCount; ++v) {
    const int16_t x = mesh.x[v], y = mesh.y[v], z = mesh.z[v];
    const int16_t n = int16_t(x * x + y * y + z * z);
    if (n <= 0) {  // no vertex of the cube lies at its centre
      mesh.tx[v] = mesh.ty[v] = mesh.tz[v] = 0;
      continue;
    }
    const double d = std::sqrt(double(n));
    mesh.tx[v] = RoundAway(x * double(radius) / d);
    mesh.ty[v] = RoundAway(y * double(radius) / d);
    mesh.tz[v] = RoundAway(z * double(radius) / d);
  }
  Spend(kTargetCost * uint32_t(mesh.vertexCount));
}

void ScanTexturedEdge(int16_t x1, int16_t y1, int16_t row1, int16_t col1, int16_t x2, int16_t y2,
                      int16_t row2, int16_t col2) {
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    std::swap(row1, row2);
    std::swap(col1, col2);
  }
  const int16_t dy = int16_t(y2 - y1);
  if (dy == 0) return;
  const int16_t dRow = int16_t(int16_t(row2 - row1) / dy);
  const int16_t dCol = int16_t(int16_t(col2 - col1) / dy);
  const int16_t dX = int16_t(int16_t(int16_t(x2 * 64) - int16_t(x1 * 64)) / dy);
  int16_t x = int16_t(x1 * 64), row = row1, col = col1;
  if (y2 > 200) y2 = 200;
  uint32_t cost = kEdgeSetupCost;
  if (y1 < 0) {
    // Stepping over the lines above the screen, all at once.
    const int32_t skipped = -int32_t(y1);
    x = int16_t(x + dX * skipped);
    row = int16_t(row + dRow * skipped);
    col = int16_t(col + dCol * skipped);
    y1 = 0;
    cost += kEdgeCostPerSkippedLine * uint32_t(skipped);
  }
  uint32_t lines = 0;
  for (int16_t y = y1; y < y2; ++y, ++lines) {
    x = int16_t(x + dX);
    row = int16_t(row + dRow);
    col = int16_t(col + dCol);
    const int16_t xs = int16_t(uint16_t(x) >> 6);
    ScanlineExtent& e = ScanlineExtents[y];
    SpanEnds& s = mesh.spans[y];
    if (xs < e.xmin) {
      e.xmin = xs;
      s.rowLeft = row;
      s.colLeft = col;
    }
    if (xs > e.xmax) {
      e.xmax = xs;
      s.rowRight = row;
      s.colRight = col;
    }
  }
  Spend(cost + kEdgeCostPerLine * lines);
}

void FillTexturedSpans(const uint8_t* texture, uint16_t texOffset) {
  uint32_t cost = kLineTestCost * 200;
  for (int16_t y = 0; y < 200; ++y) {
    const ScanlineExtent& e = ScanlineExtents[y];
    if (e.xmin == 320 || e.xmax == 0) continue;
    const SpanEnds& s = mesh.spans[y];
    const int32_t n = int32_t(e.xmax) - e.xmin + 1;
    const int32_t dRow = (int32_t(s.rowRight) - s.rowLeft) / n;
    const int32_t dCol = (int32_t(s.colRight) - s.colLeft) / n;
    const uint32_t step = uint32_t(dRow) * 65536u + uint16_t(dCol);
    uint32_t acc = uint32_t(uint16_t(s.rowLeft)) << 16 | uint16_t(s.colLeft);
    const int32_t start = int32_t(y) * 320 + e.xmin;
    // Spans stay well inside the screen; a stray one is cut at the buffer.
    const int32_t first = std::max(0, -start), end = std::min(n, int32_t(kFrameBytes) - start);
    // In pieces: the texel addresses (a loop that vectorises), then the look-ups.
    uint32_t texels[256];
    for (int32_t i = 0; i < end; i += 256) {
      const int32_t count = std::min<int32_t>(256, end - i);
      for (int32_t k = 0; k < count; ++k) {
        acc += step;
        texels[k] = (acc >> 28) * 256 + ((acc >> 12) & 0xF) + texOffset;
      }
      for (int32_t k = std::max(0, first - i); k < count; ++k)
        frameBuffer[start + i + k] = texture[texels[k]];
    }
    cost += kSpanSetupCost + kTexelCost * uint32_t(n);
  }
  Spend(cost);
}

void MorphStep() {
  auto toward = [](int16_t& c, int16_t target) {
    if (c < target) ++c;
    if (c > target) --c;
  };
  for (int16_t v = 1; v <= mesh.vertexCount; ++v) {
    toward(mesh.x[v], mesh.tx[v]);
    toward(mesh.y[v], mesh.ty[v]);
    toward(mesh.z[v], mesh.tz[v]);
  }
  Spend(kMorphCost * uint32_t(mesh.vertexCount));
}

void CubeSphereFrame() {
  mesh.angleX = Turn(mesh.angleX, 3);
  mesh.angleY = Turn(mesh.angleY, 4);
  mesh.angleZ = Turn(mesh.angleZ, 3);
  RotateAndProject();
  for (int16_t f = 1; f <= mesh.faceCount; ++f) {
    if (FaceShown(mesh.faces[f])) DrawFace(mesh.faces[f]);
  }
  Spend(kFaceTestCost * uint32_t(mesh.faceCount));
  PresentCubeFrame();
  pc::TraceFrame();
  mesh.yOffset = int16_t(mesh.yOffset + 1);
  if (mesh.yOffset > kMorphFrom && mesh.yOffset < kMorphTo) MorphStep();
}

void FreeCubeSphere() {
  Release(textureSegment);
  Release(frameSegment);
  textures = frameBuffer = nullptr;
}

void CubeSphereScene() {
  BuildCubeSphereMesh();
  ScreenOff();
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kCubeNet, member::kEndSheet1);
  CopyCubeTiles();
  ComputeSphereTargets(kSphereRadius);
  mesh.yOffset = kStartOffset;

  ResetScanlineExtents();
  ClearAllPages();
  ScreenOn();
  while (mesh.yOffset <= kLastOffset) CubeSphereFrame();
  FreeCubeSphere();
}

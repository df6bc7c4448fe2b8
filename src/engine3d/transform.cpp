// Rotation, perspective projection, the light point, the visibility test,
// the per-face choice of tracer and filler, and presenting a frame.
#include <cstring>

#include "engine3d/engine.h"
#include "platform/pc.h"
#include "vga/display.h"

namespace {

// Twelve 16-bit multiplications (slow on a 486) and six shifts per point.
constexpr uint32_t kRotateCostPerVertex = 100;
// Two 32-by-16-bit divisions and the additions of the centre.
constexpr uint32_t kProjectCostPerVertex = 30;
// Orientation test: two multiplications, a handful of subtractions.
constexpr uint32_t kVisibilityCostPerFace = 20;
// Per face drawn: the loop over corners, resetting the 200 row extents.
constexpr uint32_t kFaceSetupCost = 40;
constexpr uint32_t kResetCostPerRow = 1;
// Three squares, the sum and the square root's few divisions.
constexpr uint32_t kDistanceCost = 90;
// Copying a frame: one dword per move (the bus time is charged apart).
constexpr uint32_t kCopyCostPerDword = 1;

// Table lookup; angles are kept in 0..360, anything else is folded in.
int16_t TableAngle(int16_t a) {
  // The tables have 361 entries, so 360 is a valid index and is returned as it is. Others fold by
  // remainder: 725 becomes 5, and -10 stays -10 after the remainder and then becomes 350.
  if (a >= 0 && a <= 360) return a;
  int r = a % 360;
  return int16_t(r < 0 ? r + 360 : r);
}

// The perspective division; a depth of 0 becomes -1.
void Project(int16_t i) {
  // A depth of 0 would stop the program at the division. The numerators are cut to 16 bits, so
  // rotated coordinates must stay within -128..127: 127 * 256 = 32512 fits, while 128 * 256 wraps
  // to -32768. With RotX 50, depth 300 and CentreX 160 the column is 12800 / 300 + 160 = 202.
  int16_t d = int16_t(RotZ[i] + ViewDistance);
  if (d == 0) d = -1;
  int32_t nx = int16_t(RotX[i] * 256);
  int32_t ny = int16_t(RotY[i] * 256);
  ScreenX[i] = int16_t(nx / d + CentreX);
  ScreenY[i] = int16_t(ny / d + CentreY);
}

// Starts from the model coordinates each time, so the truncation of one frame doesn't build up in
// the next. The screen position stays stale until Project runs for the same index.
void Rotate(int16_t i, int16_t ax, int16_t ay, int16_t az) {
  ax = TableAngle(ax);
  ay = TableAngle(ay);
  az = TableAngle(az);
  RotatedPoint p = RotatePoint(ModelX[i], ModelY[i], ModelZ[i], SinTable[ax], SinTable[ay], SinTable[az],
                               CosTable[ax], CosTable[ay], CosTable[az]);
  RotX[i] = p.x;
  RotY[i] = p.y;
  RotZ[i] = p.z;
}

// Folds once and only from above: 358 + 3 gives 1, 357 + 3 stays 360. Negative results are kept;
// TableAngle folds them for the lookup.
int16_t AdvanceAngle(int16_t angle, int16_t increment) {
  angle = int16_t(angle + increment);
  if (angle > 360) angle = int16_t(angle - 360);
  return angle;
}

int16_t Corner(int16_t face, int k) { return FaceVertices[face][k]; }

// Both coordinates are tested, because a column of 320 would otherwise land at the start of the
// next row. The caller has to check RenderBuffer first.
void PutClipped(int16_t x, int16_t y, uint8_t colour) {
  if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) RenderBuffer[y * kScreenWidth + x] = colour;
}

}  // namespace

// Turns about x, then y, then z; each turn feeds the next, so swapping them changes the result.
// The last turn leaves depth alone, which is why z2 is returned directly.
RotatedPoint RotatePoint(int16_t x, int16_t y, int16_t z, int16_t sinA, int16_t sinB, int16_t sinC,
                         int16_t cosA, int16_t cosB, int16_t cosC) {
  // Products keep their low 16 bits, sums are 16-bit, shifts arithmetic.
  auto mul = [](int16_t a, int16_t b) { return int16_t(a * b); };
  auto sum = [](int16_t a, int16_t b) { return int16_t(a + b); };
  auto dif = [](int16_t a, int16_t b) { return int16_t(a - b); };
  // The table values are scaled by 256 and the shift takes that scale out again: y = 50 with a
  // sine of 256 gives 12800 >> 8 = 50. The shift rounds down, so small negative sums become -1 and
  // not 0.
  int16_t y1 = int16_t(dif(mul(y, cosA), mul(z, sinA)) >> 8);
  int16_t z1 = int16_t(sum(mul(y, sinA), mul(z, cosA)) >> 8);
  int16_t x2 = int16_t(sum(mul(x, cosB), mul(z1, sinB)) >> 8);
  int16_t z2 = int16_t(dif(mul(z1, cosB), mul(x, sinB)) >> 8);
  int16_t x3 = int16_t(dif(mul(x2, cosC), mul(y1, sinC)) >> 8);
  int16_t y3 = int16_t(sum(mul(x2, sinC), mul(y1, cosC)) >> 8);
  return {x3, y3, z2};
}

void RotateObject(int16_t dA, int16_t dB, int16_t dC) {
  ObjectAngleX = AdvanceAngle(ObjectAngleX, dA);
  ObjectAngleY = AdvanceAngle(ObjectAngleY, dB);
  ObjectAngleZ = AdvanceAngle(ObjectAngleZ, dC);
  // Vertices count from 1; index 0 belongs to the light point, which RotateLight turns separately.
  for (int16_t i = 1; i <= VertexCount; ++i) {
    Rotate(i, ObjectAngleX, ObjectAngleY, ObjectAngleZ);
    Project(i);
  }
  Spend((kRotateCostPerVertex + kProjectCostPerVertex) * uint32_t(VertexCount > 0 ? VertexCount : 0));
}

// Reuses the rotated coordinates of the last turn, so a changed centre or ViewDistance takes
// effect without advancing the angles.
void ProjectObject() {
  for (int16_t i = 1; i <= VertexCount; ++i) Project(i);
  Spend(kProjectCostPerVertex * uint32_t(VertexCount > 0 ? VertexCount : 0));
}

// The rotated copy is set as well, so LightDistance works before any RotateLight. The light's
// screen position is not touched here; RotateLight projects it.
void SetLightPoint(int16_t x, int16_t y, int16_t z) {
  ModelX[0] = RotX[0] = x;
  ModelY[0] = RotY[0] = y;
  ModelZ[0] = RotZ[0] = z;
}

// Unlike RotateObject this also folds negative angles before storing them: 2 - 5 = -3 is kept as
// 357.
void RotateLight(int16_t dA, int16_t dB, int16_t dC) {
  auto advance = [](int16_t angle, int16_t increment) {
    angle = AdvanceAngle(angle, increment);
    if (angle < 0) angle = int16_t(angle + 360);
    return angle;
  };
  LightAngleX = advance(LightAngleX, dA);
  LightAngleY = advance(LightAngleY, dB);
  LightAngleZ = advance(LightAngleZ, dC);
  Rotate(0, LightAngleX, LightAngleY, LightAngleZ);
  Project(0);
  Spend(kRotateCostPerVertex + kProjectCostPerVertex);
}

// Draws a block of two by two pixels. Each one is clipped on its own, so a light in column 319
// still shows its left half.
void PlotLightPoint() {
  if (!RenderBuffer) return;
  int16_t x = ScreenX[0], y = ScreenY[0];
  PutClipped(x, y, 255);
  PutClipped(int16_t(x + 1), y, 255);
  PutClipped(x, int16_t(y + 1), 255);
  PutClipped(int16_t(x + 1), int16_t(y + 1), 255);
  Spend(8);
}

// Cross product of the first two edges on screen; its sign gives the winding. Corners (0,0),
// (0,10), (10,0) give 100 and face the viewer, while swapping the last two gives -100.
int32_t FaceOrientation(int16_t face) {
  int32_t x1 = ScreenX[Corner(face, 0)], y1 = ScreenY[Corner(face, 0)];
  int32_t x2 = ScreenX[Corner(face, 1)], y2 = ScreenY[Corner(face, 1)];
  int32_t x3 = ScreenX[Corner(face, 2)], y3 = ScreenY[Corner(face, 2)];
  return (x3 - x1) * (y2 - y1) - (x2 - x1) * (y3 - y1);
}

// A face seen exactly edge-on has orientation 0 and still counts as visible.
bool FaceVisible(int16_t face) { return !BackfaceCull || FaceOrientation(face) >= 0; }

uint16_t LightDistance(int16_t v) {
  // Squares and sum in 16 bits (distances stay below 181), taken unsigned.
  int16_t dz = int16_t(RotZ[0] - RotZ[v]);
  int16_t dy = int16_t(RotY[0] - RotY[v]);
  int16_t dx = int16_t(RotX[0] - RotX[v]);
  // The added 1 makes the distance 1 and not 0 when a vertex coincides with the light.
  uint16_t q = uint16_t(dz * dz + dy * dy + dx * dx + 1);
  Spend(kDistanceCost);
  return ISqrt(q);
}

// Mean over the corners, rounded down: 30, 31, 33 and 35 give 129 / 4 = 32. A face without corners
// returns early, since it would divide by zero.
uint8_t FaceLightDistance(int16_t face) {
  int n = FaceSize[face] > kMaxCorners ? kMaxCorners : FaceSize[face];
  if (n == 0) return 0;
  uint16_t total = 0;
  for (int k = 0; k < n; ++k) total = uint16_t(total + LightDistance(Corner(face, k)));
  return uint8_t(total / n);
}

// Needs current screen positions, so turn or project the object first. Each visible face is traced
// edge by edge and then filled before the next begins; faces go in index order with no depth
// sorting.
void DrawObject() {
  uint32_t cost = 0;
  for (int16_t f = 1; f <= FaceCount; ++f) {
    cost += kVisibilityCostPerFace;
    int n = FaceSize[f] > kMaxCorners ? kMaxCorners : FaceSize[f];
    if (n < 3 || !FaceVisible(f)) continue;
    // The extents are shared by all faces, so without the reset a face would be filled together
    // with the outline of the one before.
    ResetScanlineExtents();
    cost += kFaceSetupCost + kResetCostPerRow * kScreenHeight;
    uint8_t mode = FaceMode[f];
    // All corners are shaded before any edge is traced, because each edge also needs the shade of
    // its next corner.
    for (int k = 0; k < n && (mode == kModeShaded || mode == kModeBrightest); ++k) {
      uint16_t d = LightDistance(Corner(f, k));
      // The brightest mode stretches the distance: 57 becomes 0 and 184 becomes 254. Only
      // distances in that range fit the byte passed to the edge tracer.
      VertexShade[k] = mode == kModeShaded ? int16_t(d) : int16_t(2 * d - 114);
    }
    for (int k = 0; k < n; ++k) {
      int next = k + 1 < n ? k + 1 : 0;
      int16_t a = Corner(f, k), b = Corner(f, next);
      int16_t x1 = ScreenX[a], y1 = ScreenY[a], x2 = ScreenX[b], y2 = ScreenY[b];
      switch (mode) {
        case kModeShaded:
        case kModeBrightest:
          TraceShadedEdge(x1, y1, x2, y2, uint8_t(VertexShade[k]), uint8_t(VertexShade[next]));
          break;
        case kModeFlat:
        case kModePlanar:
          TraceEdge(x1, y1, x2, y2);
          break;
        case kModeWire:
          WireLine(x1, y1, x2, y2, FaceColour[f]);
          break;
        // Texture coordinates belong to the edge and not to the corner, so one corner can map to
        // different texels on its two edges.
        case kModeTextured: {
          const EdgeTexCoords& t = FaceTexCoords[f][k];
          TraceTexturedEdge(x1, y1, x2, y2, t.uStart, t.vStart, t.uEnd, t.vEnd);
          break;
        }
        default:
          break;
      }
    }
    switch (mode) {
      case kModeShaded:
        ShadedSpans();
        break;
      case kModeBrightest:
        BrightestSpans();
        break;
      case kModeFlat:
        FlatSpans(DepthColour ? FaceLightDistance(f) : FaceColour[f]);
        break;
      case kModePlanar:
        PlanarSpans(FaceLightDistance(f));
        break;
      case kModeTextured:
        TexturedSpans(Texture);  // texture number FaceColour: the one texture
        break;
      default:
        break;
    }
  }
  Spend(cost);
}

void PresentFrame() {
  if (!RenderBuffer || !SpareBuffer) return;
  PokeBlock32(kVideoSegment, 0, RenderBuffer, kFrameBytes / 4);
  std::memcpy(RenderBuffer, SpareBuffer, kFrameBytes);
  Spend(2 * kCopyCostPerDword * (kFrameBytes / 4));
}

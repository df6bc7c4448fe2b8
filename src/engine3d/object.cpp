// The current 3D object: built-in shapes, subdivision onto a sphere, face
// attributes by fill mode, and the buffers each mode needs.
#include <cmath>
#include <cstring>

#include "engine3d/engine.h"
#include "platform/pc.h"

// Holds the one current object in global arrays and builds it on request. BuildObject drops the
// previous object, zeroes the arrays, takes the DOS memory the fill mode needs and copies in a
// constant shape; shape 4 is then subdivided and, if wanted, spherified. Face attributes come
// last, once the final face count is known. Faces name their vertices by 1-based number, so
// vertices may move but must not be renumbered. FreeObject ends the cycle by giving the memory
// back.
int16_t VertexCount;
int16_t FaceCount;
int16_t ModelX[kMaxVertices + 1], ModelY[kMaxVertices + 1], ModelZ[kMaxVertices + 1];
int16_t RotX[kMaxVertices + 1], RotY[kMaxVertices + 1], RotZ[kMaxVertices + 1];
int16_t ScreenX[kMaxVertices + 1], ScreenY[kMaxVertices + 1];
uint8_t FaceSize[kMaxFaces + 1];
uint8_t FaceMode[kMaxFaces + 1];
uint8_t FaceColour[kMaxFaces + 1];
int16_t FaceVertices[kMaxFaces + 1][kMaxCorners];
EdgeTexCoords FaceTexCoords[kMaxFaces + 1][kTexEdges];
int16_t VertexShade[kMaxCorners];
uint8_t* RenderBuffer;
uint8_t* SpareBuffer;
uint8_t* Texture;

namespace {

constexpr uint16_t kFrameParagraphs = kFrameBytes / 16;
// The texture holds 250 rows of 256 texels; it is given all 256 rows so that
// any high byte of a texture coordinate reads inside it.
constexpr uint16_t kTextureParagraphs = 65536 / 16;
// Clearing a buffer: one stored dword per few instructions.
constexpr uint32_t kClearCostPerDword = 1;
// Building and subdividing: a vertex search compares three words per vertex.
constexpr uint32_t kSearchCostPerVertex = 6;
constexpr uint32_t kSpherifyCostPerVertex = 200;

// Segments of the blocks held, 0 meaning none. Memory is released through these and not through
// the public pointers, so a scene that exchanges RenderBuffer and SpareBuffer does not upset
// FreeObject.
struct Buffers {
  uint16_t renderSegment, spareSegment, textureSegment;
};
Buffers buffers;

// Entry 0 is wiped too, so a light point set before BuildObject is lost; RisingSphereScene sets it
// afterwards.
void ClearArrays() {
  VertexCount = FaceCount = 0;
  std::memset(ModelX, 0, sizeof ModelX);
  std::memset(ModelY, 0, sizeof ModelY);
  std::memset(ModelZ, 0, sizeof ModelZ);
  std::memset(RotX, 0, sizeof RotX);
  std::memset(RotY, 0, sizeof RotY);
  std::memset(RotZ, 0, sizeof RotZ);
  std::memset(ScreenX, 0, sizeof ScreenX);
  std::memset(ScreenY, 0, sizeof ScreenY);
  std::memset(FaceSize, 0, sizeof FaceSize);
  std::memset(FaceMode, 0, sizeof FaceMode);
  std::memset(FaceColour, 0, sizeof FaceColour);
  std::memset(FaceVertices, 0, sizeof FaceVertices);
  std::memset(FaceTexCoords, 0, sizeof FaceTexCoords);
  std::memset(VertexShade, 0, sizeof VertexShade);
}

pc::ModuleState reset([] {
  ClearArrays();
  RenderBuffer = SpareBuffer = Texture = nullptr;
  buffers = {};
});

// A paragraph is 16 bytes or four dwords: a frame of 4000 paragraphs clears 64000 bytes and is
// charged as 16000 dwords.
uint8_t* Allocate(uint16_t paragraphs, uint16_t& segment) {
  if (DosAllocate(paragraphs, segment) != dos::kOk) RunError(kHeapOverflow);
  uint8_t* p = MemPtr(segment);
  std::memset(p, 0, size_t(paragraphs) * 16);
  Spend(kClearCostPerDword * paragraphs * 4u);
  return p;
}

// Zeroing the caller's segment makes a second release do nothing, which lets BuildObject call
// FreeObject when no object exists.
void Release(uint16_t& segment) {
  if (segment) DosRelease(segment);
  segment = 0;
}

// Mode 7 is absent because PlanarSpans draws through FillSpan and never uses RenderBuffer.
bool NeedsFrameBuffers(uint8_t mode) {
  return mode == kModeShaded || mode == kModeFlat || mode == kModeWire || mode == kModeTextured ||
         mode == kModeBrightest;
}

struct Vertex {
  int16_t x, y, z;
};

// Triangles leave the fourth corner 0. FaceCount is not touched; the caller raises it.
void SetFace(int16_t f, uint8_t size, int16_t a, int16_t b, int16_t c, int16_t d = 0) {
  FaceSize[f] = size;
  FaceVertices[f][0] = a;
  FaceVertices[f][1] = b;
  FaceVertices[f][2] = c;
  FaceVertices[f][3] = d;
}

constexpr Vertex kSolidVertices[14] = {{0, 0, 61},     {50, -29, -20}, {0, 58, -20},  {-50, -29, -20},
                                       {33, 19, 13},   {0, -38, 13},   {-33, 19, 13}, {0, 0, -40},
                                       {-32, -19, 26}, {32, -19, 26},  {0, 37, 26},   {32, 19, -26},
                                       {-32, 19, -26}, {0, -37, -26}};
// Vertex numbers are 1-based, as SetVertices stores them. Corner order sets the sign
// FaceOrientation returns, so swapping two corners reverses which side is culled.
constexpr int16_t kSolidFaces[24][3] = {
    {5, 1, 10}, {5, 10, 2}, {5, 2, 12}, {5, 12, 3}, {5, 3, 11}, {5, 11, 1}, {6, 10, 1}, {6, 1, 9},
    {6, 9, 4},  {6, 4, 14}, {6, 14, 2}, {6, 2, 10}, {7, 11, 3}, {7, 3, 13}, {7, 13, 4}, {7, 4, 9},
    {7, 9, 1},  {7, 1, 11}, {8, 3, 12}, {8, 12, 2}, {8, 2, 14}, {8, 14, 4}, {8, 4, 13}, {8, 13, 3}};

constexpr Vertex kCubeVertices[8] = {{-40, -40, -40}, {-40, 40, -40}, {40, 40, -40}, {40, -40, -40},
                                     {-40, -40, 40},  {-40, 40, 40},  {40, 40, 40},  {40, -40, 40}};
constexpr int16_t kCubeFaces[6][4] = {{1, 2, 3, 4}, {8, 7, 6, 5}, {2, 6, 7, 3},
                                      {4, 3, 7, 8}, {5, 6, 2, 1}, {1, 4, 8, 5}};

constexpr Vertex kOctahedronVertices[6] = {{40, 0, 0},  {-40, 0, 0}, {0, 40, 0},
                                           {0, -40, 0}, {0, 0, 40},  {0, 0, -40}};
constexpr int16_t kOctahedronFaces[8][3] = {{4, 1, 6}, {4, 5, 1}, {4, 2, 5}, {4, 6, 2},
                                            {3, 6, 1}, {3, 1, 5}, {3, 5, 2}, {3, 2, 6}};

template <size_t V>
void SetVertices(const Vertex (&vertices)[V]) {
  for (size_t i = 0; i < V; ++i) SetVertex(int16_t(i + 1), vertices[i].x, vertices[i].y, vertices[i].z);
  VertexCount = int16_t(V);
}

// An unknown shape keeps the zero counts left by ClearArrays, giving an object with no faces.
void CreateShape(uint8_t shape) {
  switch (shape) {
    case 1:
      SetVertices(kSolidVertices);
      for (int f = 0; f < 24; ++f)
        SetFace(int16_t(f + 1), 3, kSolidFaces[f][0], kSolidFaces[f][1], kSolidFaces[f][2]);
      FaceCount = 24;
      break;
    case 2:
      SetVertices(kCubeVertices);
      for (int f = 0; f < 6; ++f)
        SetFace(int16_t(f + 1), 4, kCubeFaces[f][0], kCubeFaces[f][1], kCubeFaces[f][2], kCubeFaces[f][3]);
      FaceCount = 6;
      break;
    case 4:
      SetVertices(kOctahedronVertices);
      for (int f = 0; f < 8; ++f)
        SetFace(int16_t(f + 1), 3, kOctahedronFaces[f][0], kOctahedronFaces[f][1], kOctahedronFaces[f][2]);
      FaceCount = 8;
      break;
    default:
      break;
  }
}

// Per edge (uStart, vStart) -> (uEnd, vEnd).
constexpr EdgeTexCoords kSquareMapping[4] = {
    {32767, 0, 0, 0}, {0, 0, 0, 32767}, {0, 32767, 32767, 32767}, {32767, 32767, 32767, 0}};
// Each edge starts where the one before it ended, and the third returns to (0, 0), so the mapping
// closes around the face.
constexpr EdgeTexCoords kTriangleMapping[3] = {
    {0, 0, 0, 32767}, {0, 32767, 32767, 16383}, {32767, 16383, 0, 0}};

// The scenes use (2, 4), (2, 8), (2, 9), (1, 8), (4, 5) and (4, 7); other
// pairs follow the same rules: mode 8 textures with the square mapping on
// quadrilaterals and the triangle mapping on triangles, mode 9 colours from
// 60, the cube in mode 4 is colour 100, everything else colours from 10.
void AssignFaceAttributes(uint8_t shape, uint8_t mode) {
  // SplitTriangle does not hand mode or colour on to new faces, so this has to run after the last
  // subdivision pass.
  for (int16_t f = 1; f <= FaceCount; ++f) {
    FaceMode[f] = mode;
    if (mode == kModeTextured) {
      FaceColour[f] = 1;
      if (FaceSize[f] == 4)
        for (int k = 0; k < 4; ++k) FaceTexCoords[f][k] = kSquareMapping[k];
      else
        for (int k = 0; k < 3; ++k) FaceTexCoords[f][k] = kTriangleMapping[k];
    } else if (mode == kModeBrightest) {
      FaceColour[f] = uint8_t(60 + f);
    } else if (shape == 2 && mode == kModeShaded) {
      FaceColour[f] = 100;
    } else {
      // The 128 faces of a sphere at level 2 get colours 11..138; the byte would wrap to 0 at face
      // 246.
      FaceColour[f] = uint8_t(10 + f);
    }
  }
}

// round(s / 2), halves away from zero.
int16_t HalfRounded(int16_t s) { return s >= 0 ? int16_t((s + 1) / 2) : int16_t(-((-s + 1) / 2)); }

// Two triangles sharing an edge both ask for its midpoint. The second finds the vertex the first
// one added, which keeps the surface joined. The caller must have checked that there is room.
int16_t FindOrAddVertex(int16_t x, int16_t y, int16_t z) {
  int16_t found = 0;
  for (int16_t i = 1; i <= VertexCount; ++i)
    if (ModelX[i] == x && ModelY[i] == y && ModelZ[i] == z) found = i;
  Spend(kSearchCostPerVertex * uint32_t(VertexCount));
  if (found) return found;
  VertexCount = int16_t(VertexCount + 1);
  SetVertex(VertexCount, x, y, z);
  return VertexCount;
}

// The result is the same for (a, b) and (b, a), as the exact match in FindOrAddVertex requires.
// Sums of 5 and -5 give 3 and -3, so mirrored edges stay mirrored.
int16_t Midpoint(int16_t a, int16_t b) {
  return FindOrAddVertex(HalfRounded(int16_t(ModelX[a] + ModelX[b])),
                         HalfRounded(int16_t(ModelY[a] + ModelY[b])),
                         HalfRounded(int16_t(ModelZ[a] + ModelZ[b])));
}

}  // namespace

void SetVertex(int16_t index, int16_t x, int16_t y, int16_t z) {
  if (index < 0 || index > kMaxVertices) return;
  ModelX[index] = x;
  ModelY[index] = y;
  ModelZ[index] = z;
}

void SplitTriangle(int16_t face) {
  // The tables hold 400 faces and vertices; a split that would not fit is
  // left undone.
  if (face < 1 || face > FaceCount || FaceCount + 3 > kMaxFaces || VertexCount + 3 > kMaxVertices) return;
  // Read the corners first: the face's own slot is overwritten below.
  int16_t a = FaceVertices[face][0], b = FaceVertices[face][1], c = FaceVertices[face][2];
  int16_t iA = Midpoint(b, a);
  int16_t iB = Midpoint(c, a);
  int16_t iC = Midpoint(c, b);
  int16_t n = FaceCount;
  // All four triangles keep the corner direction of the original, so culling still works on them.
  // One reuses the old slot, hence a net gain of three faces.
  SetFace(int16_t(n + 1), 3, iA, b, iC);
  SetFace(int16_t(n + 2), 3, iB, iC, c);
  SetFace(face, 3, a, iA, iB);
  SetFace(int16_t(n + 3), 3, iB, iA, iC);
  FaceCount = int16_t(n + 3);
}

// Call it after the last split, since later midpoints would lie inside the sphere. With radius 70,
// (20, 20, 0) has length 28.28 and becomes (49, 49, 0).
void SpherifyVertices(int16_t radius) {
  for (int16_t i = 1; i <= VertexCount; ++i) {
    int16_t x = ModelX[i], y = ModelY[i], z = ModelZ[i];
    // Sixteen bits hold squared lengths up to 65535; the octahedron's points reach at most 1600.
    uint16_t d2 = uint16_t(x * x + y * y + z * z);
    if (d2 == 0) continue;  // the centre has no direction
    double s = std::sqrt(double(d2));
    ModelX[i] = int16_t(std::lround(double(int32_t(x) * radius) / s));
    ModelY[i] = int16_t(std::lround(double(int32_t(y) * radius) / s));
    ModelZ[i] = int16_t(std::lround(double(int32_t(z) * radius) / s));
  }
  Spend(kSpherifyCostPerVertex * uint32_t(VertexCount > 0 ? VertexCount : 0));
}

void BuildObject(uint8_t shape, uint8_t mode) {
  FreeObject();  // a scene frees before building; this only guards against a leak
  ClearArrays();
  if (NeedsFrameBuffers(mode)) {
    RenderBuffer = Allocate(kFrameParagraphs, buffers.renderSegment);
    SpareBuffer = Allocate(kFrameParagraphs, buffers.spareSegment);
  }
  if (mode == kModeTextured) Texture = Allocate(kTextureParagraphs, buffers.textureSegment);

  CreateShape(shape);
  if (shape == 4) {
    for (uint8_t pass = 0; pass < SubdivisionLevel; ++pass) {
      // The count is fixed before the loop, so faces appended in this pass wait for the next: 8
      // become 32, then 128.
      int16_t n = FaceCount;
      for (int16_t f = 1; f <= n; ++f) SplitTriangle(f);
    }
    if (Spherify) SpherifyVertices(70);
    for (int16_t f = 1; f <= FaceCount; ++f) FaceSize[f] = 3;
  }
  AssignFaceAttributes(shape, mode);
}

// The arrays and counts survive. With RenderBuffer null, the span fillers that write to it return
// without drawing.
void FreeObject() {
  Release(buffers.renderSegment);
  Release(buffers.spareSegment);
  Release(buffers.textureSegment);
  RenderBuffer = SpareBuffer = Texture = nullptr;
}

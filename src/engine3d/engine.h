// The 3D object engine: integer trigonometry and parameters, the one current
// object with its buffers, rotation and projection, and the scan-line
// rasterizer. All per-frame work is 16-bit integer arithmetic that wraps.
#pragma once

#include <cstdint>

#include "engine3d/engine3d.h"

// ------------------------------------------------------------ tables ------
// Sine and cosine of whole degrees 0..360, 1.0 = 256.
extern int16_t SinTable[361];
extern int16_t CosTable[361];

// Engine parameters, shared by the 3D scenes; they persist from scene to
// scene (InitEngineTables gives them their start values once).
extern bool BackfaceCull;  // skip faces turned away from the viewer
extern bool DepthColour;   // mode 5 colours by distance to the light point
extern bool Spherify;      // subdivided objects are pushed onto a sphere
extern uint8_t SubdivisionLevel;
extern int16_t ViewDistance;  // added to every rotated z before dividing
extern int16_t CentreX, CentreY;
extern int16_t ObjectAngleX, ObjectAngleY, ObjectAngleZ;
extern int16_t LightAngleX, LightAngleY, LightAngleZ;
extern uint8_t ColourOffset;  // added to the colours mode 9 stores

// Integer square root by Newton's iteration (n >= 1; 0 for n <= 0). Gives
// floor(sqrt(n)), or one more for some n = k*k - 1.
uint16_t ISqrt(int32_t n);

// ------------------------------------------------------------ object ------
constexpr int kMaxVertices = 400;
constexpr int kMaxFaces = 400;
constexpr int kMaxCorners = 6;
constexpr int kTexEdges = 8;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint16_t kFrameBytes = 64000;

// Fill modes of a face.
constexpr uint8_t kModeShaded = 4;     // smooth, by corner distance to the light
constexpr uint8_t kModeFlat = 5;       // flat, face colour or distance colour
constexpr uint8_t kModeWire = 6;       // outline
constexpr uint8_t kModePlanar = 7;     // flat by distance, on the planar draw page
constexpr uint8_t kModeTextured = 8;   // texture-mapped
constexpr uint8_t kModeBrightest = 9;  // smooth, brightest value wins

extern int16_t VertexCount;  // vertices 1..VertexCount
extern int16_t FaceCount;    // faces 1..FaceCount

// Entry 0 is the LightPoint, entries 1..VertexCount the vertices.
extern int16_t ModelX[kMaxVertices + 1], ModelY[kMaxVertices + 1], ModelZ[kMaxVertices + 1];
extern int16_t RotX[kMaxVertices + 1], RotY[kMaxVertices + 1], RotZ[kMaxVertices + 1];
extern int16_t ScreenX[kMaxVertices + 1], ScreenY[kMaxVertices + 1];

// Faces 1..FaceCount (entry 0 unused). Corner k (1-based) is FaceVertices[f][k - 1].
extern uint8_t FaceSize[kMaxFaces + 1];
extern uint8_t FaceMode[kMaxFaces + 1];
extern uint8_t FaceColour[kMaxFaces + 1];
extern int16_t FaceVertices[kMaxFaces + 1][kMaxCorners];

// Texture coordinates of one edge (corner k to corner k + 1), 0..32767.
struct EdgeTexCoords {
  int16_t uStart, vStart, uEnd, vEnd;
};
// Mode 8: edge k (1-based) of face f is FaceTexCoords[f][k - 1].
extern EdgeTexCoords FaceTexCoords[kMaxFaces + 1][kTexEdges];

// Per-corner shade values of the face being drawn (modes 4 and 9).
extern int16_t VertexShade[kMaxCorners];

// The frame being drawn, the background copied into it after each presented
// frame, and the texture (rows of 256 texels): 320x200 bytes each, in memory
// from DOS while an object with a mode that needs them exists, else null.
// Scenes may exchange RenderBuffer and SpareBuffer.
extern uint8_t* RenderBuffer;
extern uint8_t* SpareBuffer;
extern uint8_t* Texture;

// Creates the current object: shape 1 (14-vertex solid), 2 (cube) or 4
// (octahedron, subdivided and spherified), every face in fill mode 4..9.
void BuildObject(uint8_t shape, uint8_t mode);
// Releases every buffer BuildObject took.
void FreeObject();
void SetVertex(int16_t index, int16_t x, int16_t y, int16_t z);
// One subdivision step: the triangle becomes four, sharing edge midpoints.
void SplitTriangle(int16_t face);
// Moves vertices 1..VertexCount onto the sphere of the given radius.
void SpherifyVertices(int16_t radius);

// --------------------------------------------------------- transform ------
struct RotatedPoint {
  int16_t x, y, z;
};

// Rotates about X by A, then about Y by B, then about Z by C (table values).
RotatedPoint RotatePoint(int16_t x, int16_t y, int16_t z, int16_t sinA, int16_t sinB, int16_t sinC,
                         int16_t cosA, int16_t cosB, int16_t cosC);
// Adds the increments to the object angles, rotates and projects the vertices.
void RotateObject(int16_t dA, int16_t dB, int16_t dC);
// Projects vertices 1..VertexCount from their rotated coordinates.
void ProjectObject();
void SetLightPoint(int16_t x, int16_t y, int16_t z);
// Adds the (possibly negative) increments to the light angles, rotates and
// projects the LightPoint.
void RotateLight(int16_t dA, int16_t dB, int16_t dC);
// The projected LightPoint as a 2x2 dot of colour 255 in RenderBuffer.
void PlotLightPoint();

// (x3 - x1)(y2 - y1) - (x2 - x1)(y3 - y1) of the face's first three corners
// on screen; the face is drawn when it is >= 0 or BackfaceCull is off.
int32_t FaceOrientation(int16_t face);
bool FaceVisible(int16_t face);
// Distance of a vertex to the LightPoint, on rotated coordinates.
uint16_t LightDistance(int16_t vertex);
// Mean distance of the face's corners to the LightPoint, as a colour.
uint8_t FaceLightDistance(int16_t face);
// Draws faces 1..FaceCount in order, each by its fill mode.
void DrawObject();
// RenderBuffer to the linear screen, then SpareBuffer over RenderBuffer.
void PresentFrame();

// -------------------------------------------------------- rasterizer ------
// Leftmost and rightmost column per screen row; (320, 0) = untouched.
struct ScanlineExtent {
  int16_t xmin, xmax;
};
// Colours at the two ends of a row.
struct ShadeExtent {
  int16_t left, right;
};
// Texture coordinates at the two ends of a row.
struct TexExtent {
  int16_t uLeft, vLeft, uRight, vRight;
};
extern ScanlineExtent ScanlineExtents[kScreenHeight];
extern ShadeExtent ShadeExtents[kScreenHeight];
extern TexExtent TexExtents[kScreenHeight];

void ResetScanlineExtents();
void TraceEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void TraceShadedEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t c1, uint8_t c2);
// rowShift, when given, is added to the column of every point traced on a
// visible row y (rowShift[y], y = 0..199): the wave displacement.
void TraceTexturedEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t uStart, int16_t vStart,
                       int16_t uEnd, int16_t vEnd, const int16_t* rowShift = nullptr);

void FlatSpans(uint8_t colour);
void PlanarSpans(uint8_t colour);
void ShadedSpans();
void BrightestSpans();
void TexturedSpans(const uint8_t* texture);
void ShadedSpan(int16_t xmin, int16_t xmax, uint8_t cLeft, uint8_t cRight, int16_t y);
void BrightestSpan(int16_t xmin, int16_t xmax, uint8_t cLeft, uint8_t cRight, int16_t y);

void WireLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void PlotWide(int16_t x, int16_t y, uint8_t colour);

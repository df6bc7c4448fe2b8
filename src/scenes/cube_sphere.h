// The cube that tumbles down the screen and swells into a sphere: its mesh,
// textures and steps, for the scene and its tests.
#pragma once

#include <cstdint>

constexpr int kCubeSphereTableSize = 400;  // vertices and faces, indexed from 1
constexpr int kCubeTextureBytes = 16320;   // 64 rows of 256 bytes, the last row 192

struct CubeFace {
  int16_t vertex1, vertex2, vertex3, vertex4;
  int16_t texture;    // 1..6
  int16_t texOffset;  // row * 256 + column of the face's texel square
};

// Texture coordinates at the two ends of a line's span (4.12 texels).
struct SpanEnds {
  int16_t rowLeft, colLeft, rowRight, colRight;
};

struct CubeSphereMesh {
  int16_t x[kCubeSphereTableSize + 1], y[kCubeSphereTableSize + 1], z[kCubeSphereTableSize + 1];
  int16_t tx[kCubeSphereTableSize + 1], ty[kCubeSphereTableSize + 1], tz[kCubeSphereTableSize + 1];
  int16_t rx[kCubeSphereTableSize + 1], ry[kCubeSphereTableSize + 1], rz[kCubeSphereTableSize + 1];
  int16_t sx[kCubeSphereTableSize + 1], sy[kCubeSphereTableSize + 1];
  CubeFace faces[kCubeSphereTableSize + 1];
  int16_t vertexCount, faceCount, facesAtLevelStart, textureStep;
  int16_t viewDistance;
  int16_t angleX, angleY, angleZ;
  int16_t yOffset;
  SpanEnds spans[200];
  int16_t sine[361], cosine[361];  // SceneTrigTable
};

CubeSphereMesh& CubeSphere();
// The frame buffer (64000 bytes) and texture t = 1..6 (rows of 256 bytes);
// null outside the scene.
uint8_t* CubeFrameBuffer();
uint8_t* CubeTexture(int t);

// Set-up steps 1 to 6: the tables, the cube, the buffers and three levels of
// subdivision (no picture is loaded).
void BuildCubeSphereMesh();
void SubdivideFace(int16_t f);
void AssignSubfaceTextures(int16_t f, int16_t s);
// Takes the six tiles off the mode 13h screen.
void CopyCubeTiles();
void ComputeSphereTargets(int16_t radius);
void ScanTexturedEdge(int16_t x1, int16_t y1, int16_t row1, int16_t col1, int16_t x2, int16_t y2,
                      int16_t row2, int16_t col2);
void FillTexturedSpans(const uint8_t* texture, uint16_t texOffset);
// One frame: turn, rotate, project, draw, copy to the screen, move down.
void CubeSphereFrame();
void MorphStep();
void FreeCubeSphere();

// Pieces of the 3D scenes that are shared between them or worth reaching on
// their own: the rotation schedule and distance ramps of the two textured
// scenes, the blur trail's buffer routines, the lit cube's drawing order, and
// the wave cube's table and tracer.
#pragma once

#include <cstdint>

// ------------------------------------------------ rotation schedule ------
struct Increments {
  int16_t dA, dB, dC;
};
// The increments for phase k (0..299), changing every 30 frames.
Increments ScheduleIncrements(int16_t k);
// The change of ViewDistance in phase k: +5 for 0..29, -5 for 150..179.
int16_t DistanceRamp(int16_t k);
// Applies the ramp of phase k to ViewDistance, then RotateObject with its
// increments.
void ScheduledTurn(int16_t k);

// ------------------------------------------------------ blur trail ------
// SpareBuffer(X, Y) = the four neighbours of (X, Y + 1) in RenderBuffer,
// averaged and darkened by 7, over the rectangle; offsets Y * 320 + X.
void BlurRect(int16_t x, int16_t y, int16_t w, int16_t h);
// Copies the rectangle (width rounded down to a multiple of 4) from
// SpareBuffer to the screen, then exchanges RenderBuffer and SpareBuffer.
void ShowRect(int16_t x, int16_t y, int16_t w, int16_t h);
void ClearRenderBuffer();

// ------------------------------------------------------- lit cube ------
// The cube and the light dot into RenderBuffer: the dot first (so the cube
// hides it) when the light lies behind the cube's centre, else after.
void DrawObjectAndLight();

// ------------------------------------------------------ wave cube ------
constexpr int kWaveEntries = 2001;
extern int16_t WaveTable[kWaveEntries];
// 0 for 0..198, round(sin(n degrees) * n / 25) for 199..2000.
void FillWaveTable();
// The wave position w: rows y are displaced by WaveTable[y + w].
int16_t WavePosition();
void SetWavePosition(int16_t w);
// TraceTexturedEdge with every point of a visible row y moved by
// WaveTable[y + w].
void TraceWaveEdge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t uStart, int16_t vStart,
                   int16_t uEnd, int16_t vEnd);
// The current cube's visible faces, square-mapped, traced with the wave.
void DrawWaveObject();

// The exploding sprite cloud: its particles, sprites and steps, for the scene
// and its tests.
#pragma once

#include <cstdint>

#include "vga/primitives.h"

constexpr int kCloudParticles = 50;
constexpr int kIncomingParticle = 51;

struct CloudParticle {
  int16_t X, Y, Z;  // model position (particles 1..50)
  int16_t x, y, z;  // rotated position x', y', z'
  int16_t sx, sy;   // the sprite's top-left corner
  int16_t depthOffset;
  uint8_t kind;  // sprite 1..3
};

struct SpriteCloudState {
  CloudParticle particles[kIncomingParticle + 1];  // 1..51
  int16_t sine[361], cosine[361];
  int16_t angleX, angleY, angleZ;
  int16_t frameCount, burstStep, spread, nextToBurst;
  bool burst;
  PlanarBlock sprites[4];  // kinds 1..3
};

SpriteCloudState& SpriteCloud();

// random(n): 0..n-1. The generator is seeded from the time of day at its
// first draw; a test may seed it itself.
uint16_t CloudRandom(uint16_t n);
void SeedCloudRandom(uint32_t seed);

void PrepareSpriteCloud();
void RotateCloud();
void ProjectCloud();
// The particles in the order they are drawn: farthest first, the lower index
// first among equals; returns how many were ordered.
int OrderCloud(int16_t (&order)[kIncomingParticle]);
void DrawCloud(uint8_t page);
// One pass of the main loop on the given draw page.
void SpriteCloudFrame(uint8_t page);
void FreeSpriteCloud();

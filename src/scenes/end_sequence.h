// The end sequence's sprite sets and steps, for the scene and its tests.
#pragma once

#include <cstdint>

#include "vga/primitives.h"
#include "vga/shared.h"

// Frame numbers as the scene counts them: index 0 is unused where the frames
// are numbered from 1.
struct EndSprites {
  PlanarBlock BulletSprite;
  PlanarBlock ShooterFrames[9];    // 1..8
  PlanarBlock RollerSprites[7];    // 0..6
  PlanarBlock LegFrames[7];        // 1..6
  PlanarBlock FigureSprites[8];    // 1..7
  PlanarBlock WideLegFrames[3];    // 1..2
  PlanarBlock BigFigureFrames[3];  // 1..2
  PlanarBlock HitFrames[9];        // 1..8
};

EndSprites& EndSequenceSprites();
extern Palette EndPalette;

void PrepareEndSequence();
void WalkOn(int16_t figure, int16_t x, int16_t y, int16_t stopX);
void WalkOnWide(int16_t figure, int16_t x, int16_t y, int16_t stopX);
void RollIn(int16_t x, int16_t y);
void FinalShot();
void StretchScreen();
// Returns the page drawn last.
uint8_t WalkOffBig(int16_t x, int16_t y, int16_t stopX);
void FlashBackground();
void FadeBackground();
void FreeEndSequence();

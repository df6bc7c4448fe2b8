// The fire scene's steps and state, for the scene and its tests.
#pragma once

#include <cstdint>

#include "scenes/fire_common.h"

namespace firescene {
constexpr int16_t kRows = 100;
constexpr int16_t kSeedRow = 99;
constexpr int16_t kLastFrame = 600;
constexpr int16_t kFadeFrom = 536;  // frames after this fade music and DAC
constexpr int16_t kPauseFrame = 595;
FireField& Field();
int16_t& FireFrame();
}  // namespace firescene

void PrepareFire();
void SeedFire();
void ShowFire(int16_t x0, int16_t y0, int16_t width, int16_t height);
void FreeFire();

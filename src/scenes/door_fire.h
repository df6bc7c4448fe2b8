// The doors-and-fire scene's steps and state, for the scene and its tests.
#pragma once

#include <cstdint>
#include <vector>

#include "scenes/fire_common.h"

namespace doorfire {
constexpr int16_t kRows = 161;
constexpr int16_t kSeedRow = 132;
constexpr int kCopyBytes = 41000;  // rows 0..127 and 40 pixels of row 128
constexpr int16_t kLastStep = 42;
FireField& Field();
// The picture as it stood once faded in, byte row * 320 + column.
std::vector<uint8_t>& PictureCopy();
int16_t& DoorStep();
}  // namespace doorfire

void PrepareDoorFire();
void BuildDoorFirePalette();
void SeedDoorFire();
void DoorBlit(int16_t sx, int16_t sy, int16_t width, int16_t height, int16_t dx, int16_t dy);
void FireToScreen(int16_t x0, int16_t y0, int16_t width, int16_t height);
void FreeDoorFire();

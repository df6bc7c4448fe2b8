// The lens scene's steps and state, for the scene and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace lens {

constexpr int kPoints = 8240;
constexpr int kLogoMax = 80;
constexpr int kCopyBytes = 64000;
constexpr uint8_t kLogoColour = 180;

struct LogoPixel {
  uint8_t colour;
  int8_t dx, dy;
};

struct Lens {
  std::vector<uint8_t> pictureCopy;  // byte (x - 1) * 200 + (y - 1) = pixel (x, y)
  std::array<LogoPixel, kLogoMax> logo{};
  int logoCount = 0;
  std::vector<int8_t> destination;  // dx, dy of point i at 2i, 2i + 1
  std::vector<uint8_t> pointBytes;
  std::vector<int16_t> source;  // sx, sy of point i at 2i, 2i + 1
  int16_t lensX = 0, lensY = 0;
  bool rightwards = true, downwards = true;
};

Lens& State();
// One move of the lens motion; true while the lens is still inside the area.
bool MoveLens(bool leaving);

}  // namespace lens

void PrepareLens();
void BuildLogo(int16_t x0, int16_t y0);
void DrawLens();
void FinishLens();

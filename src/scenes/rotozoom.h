// The rotating texture's steps, tables and state, for the scene and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rotozoom {

constexpr int kWaveEntries = 1001;

struct Motion {
  int16_t spinAngle = 0;
  int16_t zoom = 50;
  int16_t zoomStep = 1;
  int16_t wavePhase = 0;
  int16_t wavePhaseStep = 1;
};

struct Caption {
  int page;  // 1..4
  int16_t x, y;
  uint8_t colour;
  std::string_view text;
};
extern const std::array<Caption, 17> Captions;

// 65536 bytes, texel (row, column) at row * 256 + column; empty outside the scene.
std::vector<uint8_t>& Texture();
const std::array<uint8_t, kWaveEntries>& WaveTable();
Motion& State();

}  // namespace rotozoom

void PrepareRotozoom();
void DrawRotozoom(int16_t a, int16_t b, int16_t phase);
void StepRotozoom();

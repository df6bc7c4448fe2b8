// Sine and cosine tables, the engine parameters and the integer square root.
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine3d/engine.h"
#include "platform/machine.h"

int16_t SinTable[361];
int16_t CosTable[361];

bool BackfaceCull;
bool DepthColour;
bool Spherify;
uint8_t SubdivisionLevel;
int16_t ViewDistance;
int16_t CentreX, CentreY;
int16_t ObjectAngleX, ObjectAngleY, ObjectAngleZ;
int16_t LightAngleX, LightAngleY, LightAngleZ;
uint8_t ColourOffset;

namespace {

// Until InitEngineTables runs the tables and parameters are zero, as the
// program's data segment is at start.
pc::ModuleState reset([] {
  std::memset(SinTable, 0, sizeof SinTable);
  std::memset(CosTable, 0, sizeof CosTable);
  BackfaceCull = DepthColour = Spherify = false;
  SubdivisionLevel = 0;
  ViewDistance = CentreX = CentreY = 0;
  ObjectAngleX = ObjectAngleY = ObjectAngleZ = 0;
  LightAngleX = LightAngleY = LightAngleZ = 0;
  ColourOffset = 0;
});

// std::round rounds halves away from zero.
int16_t Round256(double v) { return int16_t(std::lround(256.0 * v)); }

}  // namespace

void InitEngineTables() {
  for (int i = 0; i <= 360; ++i) {
    double radians = i * std::numbers::pi / 180.0;
    SinTable[i] = Round256(std::sin(radians));
    CosTable[i] = Round256(std::cos(radians));
  }
  BackfaceCull = true;
  Spherify = true;
  SubdivisionLevel = 2;
  DepthColour = true;
  CentreX = 160;
  CentreY = 100;
  ViewDistance = 300;
  ObjectAngleX = ObjectAngleY = ObjectAngleZ = 0;
  LightAngleX = LightAngleY = LightAngleZ = 0;
}

uint16_t ISqrt(int32_t n) {
  if (n <= 0) return 0;
  uint32_t previous = 0;
  uint32_t g = uint32_t(n);
  for (;;) {
    uint32_t next = (uint32_t(n) / g + g) >> 1;
    // The unsigned difference is 0 or 1 once the guess stops falling; it
    // also ends the swing between k and k + 1 for n = k*k - 1 (at k).
    if (previous - next <= 1) return uint16_t(next);
    previous = next;
    g = next;
  }
}

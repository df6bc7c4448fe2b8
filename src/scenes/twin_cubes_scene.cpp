// Two copies of one cube in the same place turn in opposite senses, shaded by
// distance to a light behind them; where they overlap the brighter wins, the
// first copy in the lower half of the palette, the second in the upper. The
// cube comes back from the distance the previous scene left it at.
#include "archive/archive.h"
#include "archive/resources.h"
#include "engine3d/engine.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/palette.h"
#include "vga/shared.h"

namespace {

constexpr int16_t kFrames = 600;
constexpr int16_t kApproachFrames = 101;
constexpr int16_t kApproachStep = 50;
constexpr int16_t kTurn = 4;

int16_t Backward(int16_t angle) {
  angle = int16_t(angle - kTurn);
  if (angle < 0) angle = int16_t(angle + 360);
  return angle;
}

}  // namespace

void TwinCubesScene() {
  BackfaceCull = true;
  BuildObject(2, kModeBrightest);
  SetLightPoint(0, 0, 45);
  CentreX = 160;
  CentreY = 100;
  LoadPalette(WorkPalette, kArchiveName, member::kTwinCubesPalette);
  SetPalette(WorkPalette, 0, 255);
  int16_t aX = 13, aY = 120, aZ = 20;

  for (int16_t i = 1; i <= kFrames; ++i) {
    if (i <= kApproachFrames) ViewDistance = int16_t(ViewDistance - kApproachStep);
    RotateObject(kTurn, kTurn, kTurn);
    ColourOffset = 0;
    DrawObject();
    int16_t savedX = ObjectAngleX, savedY = ObjectAngleY, savedZ = ObjectAngleZ;
    ObjectAngleX = aX;
    ObjectAngleY = aY;
    ObjectAngleZ = aZ;
    aX = Backward(aX);
    aY = Backward(aY);
    aZ = Backward(aZ);
    RotateObject(kTurn, kTurn, kTurn);
    ColourOffset = 128;
    DrawObject();
    ObjectAngleX = savedX;
    ObjectAngleY = savedY;
    ObjectAngleZ = savedZ;
    if (FastMachine) WaitRetrace();
    PresentFrame();
    pc::TraceFrame();
  }
  FreeObject();
}

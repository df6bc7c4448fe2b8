// A cube shaded by its corners' distances to a light point jumps nearer in
// three white-flash cuts, then spins while the light, drawn as a white dot,
// circles it the other way, passing in front of and behind it; at the end the
// cube flies off into the distance.
#include "archive/archive.h"
#include "archive/resources.h"
#include "engine3d/engine.h"
#include "platform/trace.h"
#include "scenes/scene_parts.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/shared.h"

namespace {

constexpr int16_t kLastFrame = 1000;
constexpr int16_t kCutFrames = 10;

// Whether a cut turns the object before it is drawn or shows it as it stands.
enum class CutTurn : uint8_t { kStill, kRotate };

// One cut: drawn while the screen is white, seen when the palette returns.
void Cut(CutTurn turn, int16_t distance) {
  FlashWhite();
  ViewDistance = distance;
  if (turn == CutTurn::kRotate)
    RotateObject(23, 34, 21);
  else
    ProjectObject();
  DrawObject();
  PresentFrame();
  WaitFrames(kCutFrames);
  RestorePalette();
  WaitFrames(kCutFrames);
}

}  // namespace

void DrawObjectAndLight() {
  if (RotZ[0] > 0) {
    PlotLightPoint();
    DrawObject();
  } else {
    DrawObject();
    PlotLightPoint();
  }
}

void CubeLightScene() {
  BackfaceCull = true;
  DepthColour = true;
  CentreX = 160;
  CentreY = 100;
  BuildObject(2, kModeShaded);
  SetLightPoint(60, 0, -55);
  ViewDistance = 800;
  LoadPalette(WorkPalette, kArchiveName, member::kCubeLightPalette);
  SetPalette(WorkPalette, 0, 255);
  int16_t i = 0;

  Cut(CutTurn::kRotate, 800);
  Cut(CutTurn::kStill, 360);
  Cut(CutTurn::kStill, 200);

  do {
    i = int16_t(i + 1);
    RotateObject(3, 3, 3);
    if (i > 100 && i < 840) {
      RotateLight(-3, -3, -3);
      DrawObjectAndLight();
    } else {
      DrawObject();
    }
    if (FastMachine) WaitRetrace();
    PresentFrame();
    pc::TraceFrame();
    if (i > 900) ViewDistance = int16_t(ViewDistance + 50);
  } while (i <= kLastFrame);
  FreeObject();
}

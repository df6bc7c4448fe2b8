// A finely subdivided sphere, flat-shaded by distance to a light, rises
// across the screen while it spins, double-buffered between planar pages 0
// and 1 and drawn with span fills.
#include "archive/archive.h"
#include "archive/resources.h"
#include "engine3d/engine.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/palette.h"

void RisingSphereScene() {
  Palette palette{};
  LoadPalette(palette, kArchiveName, member::kRisingSpherePalette);
  SetPalette(palette, 0, 255);
  SubdivisionLevel = 2;
  uint8_t p = 1;
  CentreX = 160;
  CentreY = 280;
  ObjectAngleX = ObjectAngleY = ObjectAngleZ = 0;
  DepthColour = true;
  Spherify = true;
  BackfaceCull = true;
  ViewDistance = 300;
  BuildObject(4, kModePlanar);
  SetLightPoint(30, 0, -90);

  do {
    if (CentreY > -90) CentreY = int16_t(CentreY - 5);
    p = uint8_t(1 - p);
    RotateObject(6, 6, 6);
    SetDrawPage(p);
    ClearPage(p);
    DrawObject();
    ShowPage(p);
    WaitRetrace();
    pc::TraceFrame();
  } while (CentreY >= -80);
  FreeObject();
}

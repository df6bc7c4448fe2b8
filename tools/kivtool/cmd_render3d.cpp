// kivtool render3d: draws one picture per 3D fill mode (4 to 9) with the
// engine and writes each as PNG, to look at the rasterizer's output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine3d/engine.h"
#include "kivtool.h"
#include "output/png_writer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vga/display.h"
#include "vga/primitives.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Distance colours: near the light is bright (white, yellow, red), far is
// dark; 0 is the black background.
Rgb Heat(int i) {
  if (i == 0) return {0, 0, 0};
  int v = std::clamp(330 - 2 * i, 0, 255) * 3;
  return {uint8_t(std::min(255, v)), uint8_t(std::clamp(v - 255, 0, 255)),
          uint8_t(std::clamp(v - 510, 0, 255))};
}
// Mode 9: the first copy's colours 0..127 in blue, the second's in red.
Rgb Twin(int i) {
  int v = std::clamp((i & 127) * 2, 0, 255);
  return i < 128 ? Rgb{uint8_t(v / 4), uint8_t(v / 2), uint8_t(v)}
                 : Rgb{uint8_t(v), uint8_t(v / 3), uint8_t(v / 5)};
}
Rgb Grey(int i) { return {uint8_t(i), uint8_t(i), uint8_t(i)}; }
Rgb Rainbow(int i) {
  if (i == 0) return {0, 0, 0};
  double h = (i % 64) / 64.0 * 6.0;
  int s = int(h);
  double f = h - s;
  uint8_t q = uint8_t(255 * (1 - f)), t = uint8_t(255 * f);
  switch (s) {
    case 0:
      return {255, t, 0};
    case 1:
      return {q, 255, 0};
    case 2:
      return {0, 255, t};
    case 3:
      return {0, q, 255};
    case 4:
      return {t, 0, 255};
    default:
      return {255, 0, q};
  }
}

// The object angles of the poses drawn since the last picture, as the engine holds them.
std::string poses;

bool Save(const std::filesystem::path& path, const uint8_t* pixels, Rgb (*palette)(int)) {
  pc::Frame frame;
  frame.width = 320;
  frame.height = 200;
  frame.rgb.resize(320 * 200 * 3);
  for (int i = 0; i < 64000; ++i) {
    Rgb c = palette(pixels[i]);
    frame.rgb[3 * i] = c.r, frame.rgb[3 * i + 1] = c.g, frame.rgb[3 * i + 2] = c.b;
  }
  std::string reason;
  if (!output::WritePng(path, frame, &reason)) {
    kivtool::Failure("render3d", "cannot write " + path.string() + ": " + reason);
    return false;
  }
  std::printf("wrote %s, object angles%s\n", path.c_str(), poses.c_str());
  poses.clear();
  return true;
}

// A texture that shows its orientation: a 16-texel checker, a bright border
// on row 0 and column 0, and a diagonal.
void FillTexture() {
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) {
      uint8_t v = ((r / 16 + c / 16) & 1) ? 200 : 70;
      if (r < 4) v = 255;
      if (c < 4) v = 140;
      if (std::abs(r - c) < 3) v = 30;
      Texture[r * 256 + c] = v;
    }
}

// The engine takes rotation increments of 0..360 only: each angle is given
// as its equivalent in 0..359, so that a pose is the angles themselves.
int16_t Turn(int degrees) { return int16_t((degrees % 360 + 360) % 360); }

void Pose(int ax, int ay, int az) {
  ObjectAngleX = ObjectAngleY = ObjectAngleZ = 0;
  RotateObject(Turn(ax), Turn(ay), Turn(az));
  poses += (poses.empty() ? " " : ", then ") + std::to_string(ObjectAngleX) + " " +
           std::to_string(ObjectAngleY) + " " + std::to_string(ObjectAngleZ);
}

constexpr const char* kHelp =
    "usage: kivtool render3d OUTDIR [ANGLE]\n"
    "Draws one picture per 3D fill mode with the engine (the shaded cube, the flat,\n"
    "outlined and planar spheres, the textured solid and cube, the twin cubes) turned by\n"
    "ANGLE degrees (a whole number 0..360, default 30) and writes each as a PNG into\n"
    "OUTDIR, which is made when missing.\n";

int Render3d(int argc, char** argv) {
  const char* dir = nullptr;
  const char* angleText = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (kivtool::IsOption(argv[i]))
      return kivtool::BadUsage("render3d", std::string("unknown option ") + argv[i]);
    if (!dir)
      dir = argv[i];
    else if (!angleText)
      angleText = argv[i];
    else
      return kivtool::BadUsage("render3d", std::string("unexpected argument ") + argv[i]);
  }
  if (!dir) return kivtool::BadUsage("render3d", "no OUTDIR given");
  long turn = 30;
  if (angleText && !kivtool::ParseWhole(angleText, 0, 360, turn))
    return kivtool::BadUsage("render3d",
                             std::string("bad ANGLE '") + angleText + "' (a whole number 0..360)");
  const int angle = int(turn);
  std::filesystem::path out = dir;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return kivtool::Failure("render3d", "cannot make the folder " + out.string() + ": " + ec.message());
  if (!std::filesystem::is_directory(out, ec))
    return kivtool::Failure("render3d", "cannot make the folder " + out.string() + ": it is not a folder");
  pc::Machine machine;
  InitEngineTables();

  // Mode 4: the cube shaded by corner distance to a light in front of it.
  BuildObject(2, 4);
  SetLightPoint(60, 0, -55);
  ViewDistance = 260;
  Pose(angle, angle + 10, angle / 2);
  RotateLight(0, 0, 0);
  DrawObject();
  PlotLightPoint();
  if (!Save(out / "mode4-shaded-cube.png", RenderBuffer, Heat)) return 1;
  FreeObject();

  // Mode 5: the 32-face sphere coloured by face distance.
  SubdivisionLevel = 1;
  BuildObject(4, 5);
  SetLightPoint(0, 0, -30);
  ViewDistance = 300;
  Pose(angle, angle, angle);
  DrawObject();
  if (!Save(out / "mode5-flat-sphere.png", RenderBuffer, Heat)) return 1;
  // The same faces as outlines (mode 6), half of them, culling off.
  FreeObject();
  BuildObject(4, 6);
  BackfaceCull = false;
  Pose(angle, angle, angle);
  for (int f = 1; f <= FaceCount; ++f) FaceColour[f] = uint8_t(f * 2);
  DrawObject();
  BackfaceCull = true;
  if (!Save(out / "mode6-wire-sphere.png", RenderBuffer, Rainbow)) return 1;
  FreeObject();

  // Mode 7: the 128-face sphere on planar page 0, read back from the planes.
  SetPlanarMode();
  SubdivisionLevel = 2;
  BuildObject(4, 7);
  SetLightPoint(30, 0, -90);
  ViewDistance = 300;
  Pose(angle, angle, angle);
  SetDrawPage(0);
  ClearPage(0);
  DrawObject();
  {
    static uint8_t page[64000];
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) page[y * 320 + x] = machine.vga.plane(x & 3)[y * 80 + x / 4];
    if (!Save(out / "mode7-planar-sphere.png", page, Heat)) return 1;
  }
  FreeObject();

  // Mode 8: the 14-vertex solid with a test texture, near and partly off the
  // left edge.
  BuildObject(1, 8);
  FillTexture();
  ViewDistance = 130;
  CentreX = 40;
  Pose(angle, angle * 2, angle);
  DrawObject();
  if (!Save(out / "mode8-textured-solid.png", RenderBuffer, Grey)) return 1;
  FreeObject();
  // The cube in mode 8 with the square mapping.
  BuildObject(2, 8);
  FillTexture();
  ViewDistance = 250;
  CentreX = 160;
  Pose(angle, angle + 20, 0);
  DrawObject();
  if (!Save(out / "mode8-textured-cube.png", RenderBuffer, Grey)) return 1;
  FreeObject();

  // Mode 9: two copies of the cube turned apart, brightest wins.
  BuildObject(2, 9);
  SetLightPoint(0, 0, 45);
  ViewDistance = 200;
  Pose(angle, angle, angle);
  ColourOffset = 0;
  DrawObject();
  Pose(17 + angle, 124 - angle, 24 + angle);
  ColourOffset = 128;
  DrawObject();
  if (!Save(out / "mode9-twin-cubes.png", RenderBuffer, Twin)) return 1;
  FreeObject();
  return 0;
}

KivtoolCommand command("render3d", "render3d OUTDIR [ANGLE]   one PNG per 3D fill mode", kHelp, Render3d);

}  // namespace

// The 14-vertex solid, texture-mapped with a corner of a picture, slides in
// from the left, tumbles through the rotation schedule while it moves nearer
// and farther, and finally flies off into the distance.
#include "archive/archive.h"
#include "engine3d/engine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scene_parts.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/shared.h"

namespace {

constexpr int16_t kLastFrame = 400;
constexpr int16_t kPhases = 300;
constexpr int16_t kSlideStep = 20;
constexpr int16_t kFlyOffFrom = 300;
constexpr int16_t kFlyOffStep = 100;
constexpr int kTextureSize = 128;
// Per texel copied: the load from the screen and the store, with the loop.
constexpr uint32_t kTexelCopyCost = 4;

}  // namespace

void TexturedSolidScene() {
  ScreenOff();
  BuildObject(1, kModeTextured);
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kSolidTexture, member::kCubeNet);
  // The picture's top-left corner, upside down.
  for (int x = 0; x < kTextureSize; ++x)
    for (int y = 0; y < kTextureSize; ++y)
      Texture[(kTextureSize - 1 - y) * 256 + x] = Peek8(kVideoSegment, uint16_t(y * kScreenWidth + x));
  Spend(kTexelCopyCost * kTextureSize * kTextureSize);
  ClearAllPages();
  CentreX = -160;
  CentreY = 100;
  ObjectAngleX = ObjectAngleY = ObjectAngleZ = 0;
  int16_t k = 0;
  ViewDistance = 110;
  int16_t c = 0;
  BackfaceCull = true;
  ScreenOn();

  do {
    c = int16_t(c + 1);
    if (CentreX < 160) CentreX = int16_t(CentreX + kSlideStep);
    k = int16_t(k + 1);
    if (k >= kPhases) k = 0;
    ScheduledTurn(k);
    DrawObject();
    if (FastMachine) WaitRetrace();
    PresentFrame();
    pc::TraceFrame();
    if (c > kFlyOffFrom) ViewDistance = int16_t(ViewDistance + kFlyOffStep);
  } while (c <= kLastFrame);
  ClearAllPages();
  FreeObject();
}

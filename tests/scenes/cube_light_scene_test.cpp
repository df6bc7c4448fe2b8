#include <vector>

#include "archive/archive.h"
#include "archive/resources.h"
#include "scene3d_fixture.h"
#include "scenes/scene_parts.h"
#include "vga/palette.h"

namespace {

// The light dot lies in the middle of the cube's front face on screen.
TEST_F(EngineTest, LightDotIsHiddenByTheCubeExactlyWhenItLiesBehindTheCentre) {
  SetLinearMode();
  BuildObject(2, 4);
  SetLightPoint(60, 0, -55);
  RotateObject(0, 0, 0);
  struct Case {
    int16_t rotZ;
    bool dotSeen;
  };
  for (Case c : {Case{1, false}, Case{90, false}, Case{0, true}, Case{-1, true}, Case{-90, true}}) {
    RotZ[0] = c.rotZ;
    ScreenX[0] = 160;
    ScreenY[0] = 100;
    DrawObjectAndLight();
    PresentFrame();
    EXPECT_EQ(ScreenPixel(160, 100) == 255, c.dotSeen) << c.rotZ;
    EXPECT_EQ(ScreenPixel(161, 101) == 255, c.dotSeen) << c.rotZ;
  }
}

TEST_F(Scene3dTest, CubeLightCirclesTheLightAndRecedesAtTheEnd) {
  SetLinearMode();
  struct Seen {
    int16_t lightX, viewDistance, rotZ0, dotX, dotY;
    uint8_t dotPixel;
  };
  std::vector<Seen> seen;
  onFrame = [&](const std::string&, int) {
    int16_t x = ScreenX[0], y = ScreenY[0];
    bool onScreen = x >= 0 && x < 319 && y >= 0 && y < 199;
    seen.push_back({LightAngleX, ViewDistance, RotZ[0], x, y, onScreen ? ScreenPixel(x, y) : uint8_t(0)});
  };
  Run("CubeLightScene", CubeLightScene);
  ASSERT_EQ(frames["CubeLightScene"], 1001);
  auto at = [&](int frame) { return seen[frame - 1]; };
  EXPECT_EQ(at(100).lightX, 0);
  EXPECT_EQ(at(101).lightX, 357);  // 0 - 3 wraps by adding 360
  EXPECT_EQ(at(839).lightX, at(840).lightX);
  EXPECT_EQ(at(1001).lightX, at(839).lightX);

  int hidden = 0, shownInFront = 0;
  for (int i = 101; i <= 839; ++i) {
    const Seen& s = at(i);
    if (s.rotZ0 <= 0) {
      ASSERT_EQ(s.dotPixel, 255) << "frame " << i;  // drawn after the cube
      ++shownInFront;
    } else if (s.dotPixel != 255) {
      ++hidden;  // drawn first, the cube covered it
    }
  }
  EXPECT_GT(hidden, 0);
  EXPECT_GT(shownInFront, 0);
  for (int i : {1, 100, 840, 1001}) EXPECT_NE(at(i).dotPixel, 255) << "frame " << i;

  // The distance each frame is drawn at: 200 until frame 901, then 50 more each.
  EXPECT_EQ(at(1).viewDistance, 200);
  EXPECT_EQ(at(900).viewDistance, 200);
  EXPECT_EQ(at(901).viewDistance, 200);
  EXPECT_EQ(at(902).viewDistance, 250);
  EXPECT_EQ(at(1001).viewDistance, 5200);
  EXPECT_EQ(ViewDistance, 5250);  // for the twin cubes
  EXPECT_EQ(RenderBuffer, nullptr);

  // The palette in force is the scene's, in WorkPalette.
  Palette dac{};
  GetPalette(dac, 0, 255);
  Palette file{};
  LoadPalette(file, kArchiveName, member::kCubeLightPalette);
  EXPECT_EQ(dac, file);
  EXPECT_EQ(WorkPalette, file);
}

}  // namespace

#include <cmath>
#include <filesystem>
#include <vector>

#include "archive/archive.h"
#include "archive/resources.h"
#include "scene3d_fixture.h"
#include "vga/palette.h"

namespace {

TEST_F(Scene3dTest, TwinCubesComeBackFromTheLitCubesDistance) {
  SetLinearMode();
  std::vector<int16_t> distance;
  int lower = 0, upper = 0;
  onFrame = [&](const std::string& scene, int n) {
    if (scene != "TwinCubesScene") return;
    distance.push_back(ViewDistance);
    if (n == 300)
      for (int off = 0; off < 64000; ++off) {
        uint8_t p = Peek8(kVideoSegment, uint16_t(off));
        if (p == 0) continue;
        (p < 128 ? lower : upper)++;
      }
  };
  Run("CubeLightScene", CubeLightScene);
  ASSERT_EQ(ViewDistance, 5250);
  Run("TwinCubesScene", TwinCubesScene);
  ASSERT_EQ(frames["TwinCubesScene"], 600);
  EXPECT_EQ(distance[0], 5200);
  EXPECT_EQ(distance[99], 250);
  EXPECT_EQ(distance[100], 200);  // frame 101 is the last that comes nearer
  EXPECT_EQ(distance[101], 200);
  EXPECT_EQ(distance[599], 200);
  EXPECT_EQ(ViewDistance, 200);
  EXPECT_EQ(ColourOffset, 128);
  EXPECT_EQ(RenderBuffer, nullptr);
  // Both copies show: the first in colours below 128, the second above.
  EXPECT_GT(lower, 1000);
  EXPECT_GT(upper, 1000);
  Palette dac{}, file{};
  GetPalette(dac, 0, 255);
  LoadPalette(file, kArchiveName, member::kTwinCubesPalette);
  EXPECT_EQ(dac, file);
}

// The second copy turns backward from (17, 124, 24) while the first copy's
// angles carry on as if it were alone.
TEST_F(Scene3dTest, TwinCubesSecondCopyDoesNotDisturbTheFirst) {
  SetLinearMode();
  ViewDistance = 5250;
  ObjectAngleX = 10;
  ObjectAngleY = 20;
  ObjectAngleZ = 30;
  std::vector<std::tuple<int16_t, int16_t, int16_t>> angles;
  onFrame = [&](const std::string&, int) { angles.emplace_back(ObjectAngleX, ObjectAngleY, ObjectAngleZ); };
  Run("TwinCubesScene", TwinCubesScene);
  EXPECT_EQ(angles[0], std::tuple(14, 24, 34));
  EXPECT_EQ(angles[1], std::tuple(18, 28, 38));
  EXPECT_EQ(angles[87], std::tuple(362 - 360, 372 - 360, 382 - 360));  // 10 + 4 * 88
}

// Where the copies overlap, the seam lies between equal shades of the two
// halves; it stays a change of hue, not a step of brightness, as long as a
// shade is about equally bright in both halves (within a tenth, past the
// darkest shades, where the 6-bit DAC's steps are coarse).
TEST_F(Scene3dTest, TwinCubesHalvesAreEquallyBrightShadeByShade) {
  if (!std::filesystem::exists(kivtest::DataDir() / "kiv.dat")) GTEST_SKIP() << "kiv.dat not built";
  Palette pal{};
  LoadPalette(pal, kArchiveName, member::kTwinCubesPalette);
  auto luminance = [&](int i) {
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
      double v = pal[3 * i + c] / 63.0;
      sum += weight[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  double previous = 0;
  for (int shade = 30; shade < 128; ++shade) {
    double a = luminance(shade), b = luminance(128 + shade);
    EXPECT_NEAR(a, b, 0.1 * a) << shade;
    EXPECT_GE(a, previous) << shade;  // brighter shades look brighter
    previous = a;
  }
}

}  // namespace

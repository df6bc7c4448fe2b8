#include <vector>

#include "archive/archive.h"
#include "scene3d_fixture.h"
#include "scenes/scene_parts.h"

namespace {

TEST(RotationSchedule, IncrementsAndRampsByPhase) {
  struct Case {
    int16_t k;
    Increments d;
    int16_t ramp;
  };
  const Case cases[] = {
      {0, {1, 6, 3}, 5},   {29, {1, 6, 3}, 5},  {30, {2, 5, 2}, 0},   {89, {3, 4, 1}, 0},
      {90, {4, 3, 2}, 0},  {149, {5, 2, 3}, 0}, {150, {6, 1, 4}, -5}, {179, {6, 1, 4}, -5},
      {180, {5, 2, 5}, 0}, {239, {4, 3, 6}, 0}, {240, {3, 4, 5}, 0},  {299, {2, 5, 4}, 0},
  };
  for (const Case& c : cases) {
    Increments d = ScheduleIncrements(c.k);
    EXPECT_EQ(std::tuple(d.dA, d.dB, d.dC), std::tuple(c.d.dA, c.d.dB, c.d.dC)) << c.k;
    EXPECT_EQ(DistanceRamp(c.k), c.ramp) << c.k;
  }
}

TEST_F(Scene3dTest, TexturedSolidSlidesInRampsAndFliesOff) {
  SetLinearMode();
  std::vector<int16_t> distance, centreX;
  std::vector<uint8_t> texture(128 * 128);
  onFrame = [&](const std::string&, int n) {
    distance.push_back(ViewDistance);
    centreX.push_back(CentreX);
    if (n == 1)
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) texture[y * 128 + x] = Texture[y * 256 + x];
  };
  Run("TexturedSolidScene", TexturedSolidScene);
  ASSERT_EQ(frames["TexturedSolidScene"], 401);
  // The distance each frame is drawn at.
  const std::pair<int, int16_t> expected[] = {{1, 115},    {29, 255},   {30, 255},   {149, 255}, {150, 250},
                                              {179, 105},  {299, 105},  {300, 110},  {301, 115}, {302, 220},
                                              {329, 3055}, {330, 3155}, {401, 10255}};
  for (auto [frame, d] : expected) EXPECT_EQ(distance[frame - 1], d) << "frame " << frame;
  EXPECT_EQ(ViewDistance, 10355);
  EXPECT_EQ(centreX[0], -140);  // mostly left of the screen on frame 1
  EXPECT_EQ(centreX[14], 140);
  EXPECT_EQ(centreX[15], 160);
  EXPECT_EQ(centreX[400], 160);
  EXPECT_EQ(Texture, nullptr);

  // The texture is the picture's top-left 128 x 128, upside down.
  SetLinearMode();
  LoadPicture(kArchiveName, PictureTarget::kLinear, member::kSolidTexture, member::kCubeNet);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(texture[(127 - y) * 128 + x], ScreenPixel(x, y)) << x << "," << y;
}

// The lit cube continues from the angles the textured solid stopped at.
TEST_F(Scene3dTest, CubeLightContinuesFromTheSolidsAngles) {
  SetLinearMode();
  Run("TexturedSolidScene", TexturedSolidScene);
  int16_t x = ObjectAngleX, y = ObjectAngleY, z = ObjectAngleZ;
  EXPECT_FALSE(x == 0 && y == 0 && z == 0);
  auto turned = [](int16_t a, int16_t d) { return int16_t(a + d > 360 ? a + d - 360 : a + d); };
  bool checked = false;
  onFrame = [&](const std::string& scene, int n) {
    if (scene != "CubeLightScene" || n != 1) return;
    // The first cut turns by (23, 34, 21), the first frame by 3 more.
    EXPECT_EQ(ObjectAngleX, turned(turned(x, 23), 3));
    EXPECT_EQ(ObjectAngleY, turned(turned(y, 34), 3));
    EXPECT_EQ(ObjectAngleZ, turned(turned(z, 21), 3));
    checked = true;
    throw pc::StopRequested{0};
  };
  kivtest::RunProgram(m(), [] { Run("CubeLightScene", CubeLightScene); });
  EXPECT_TRUE(checked);
}

}  // namespace

#include <vector>

#include "archive/archive.h"
#include "archive/resources.h"
#include "scene3d_fixture.h"
#include "vga/palette.h"

namespace {

// Non-zero bytes of a planar page (all four planes).
int PagePixels(pc::Machine& m, int page) {
  int n = 0;
  for (int p = 0; p < 4; ++p)
    for (uint32_t off = 16000u * page; off < 16000u * (page + 1); ++off) n += m.vga.plane(p)[off] != 0;
  return n;
}

uint16_t StartAddress(pc::Machine& m) { return uint16_t(m.vga.crtc(0x0C) << 8 | m.vga.crtc(0x0D)); }

TEST_F(Scene3dTest, RisingSphereDrawsSeventyThreeFramesOnAlternatePages) {
  SetPlanarMode();
  struct Seen {
    int16_t centreY;
    uint16_t start;
    int pixels;
  };
  std::vector<Seen> seen;
  onFrame = [&](const std::string&, int n) {
    int page = n % 2 ? 0 : 1;  // odd frames on page 0
    seen.push_back({CentreY, StartAddress(m()), PagePixels(m(), page)});
  };
  Run("RisingSphereScene", RisingSphereScene);
  ASSERT_EQ(frames["RisingSphereScene"], 73);
  for (int i = 1; i <= 73; ++i) {
    const Seen& s = seen[i - 1];
    EXPECT_EQ(s.centreY, 280 - 5 * i) << i;
    EXPECT_EQ(s.start, i % 2 ? 0 : 16000) << i;
  }
  // Nothing on the screen while the sphere is below it or above it.
  for (int i : {1, 2, 3, 69, 73}) EXPECT_EQ(seen[i - 1].pixels, 0) << i;
  for (int i : {4, 37, 60}) EXPECT_GT(seen[i - 1].pixels, 0) << i;
  EXPECT_GT(seen[36].pixels, 8000);  // centred: a disc of radius about 61

  EXPECT_EQ(StartAddress(m()), 0);  // the last frame stays on page 0
  EXPECT_EQ(CentreY, -85);
  EXPECT_EQ(SubdivisionLevel, 2);
  EXPECT_EQ(ObjectAngleX, 78);
  EXPECT_EQ(ObjectAngleY, 78);
  EXPECT_EQ(ObjectAngleZ, 78);
  Palette dac{}, file{};
  GetPalette(dac, 0, 255);
  LoadPalette(file, kArchiveName, member::kRisingSpherePalette);
  EXPECT_EQ(dac, file);
}

TEST_F(Scene3dTest, RisingSphereLeavesThePictureOnPageThree) {
  SetPlanarMode();
  for (int p = 0; p < 4; ++p)
    for (uint32_t off = 48000; off < 64000; ++off) m().vga.plane(p)[off] = uint8_t(off + p);
  Run("RisingSphereScene", RisingSphereScene);
  for (int p = 0; p < 4; ++p)
    for (uint32_t off = 48000; off < 64000; off += 97) ASSERT_EQ(m().vga.plane(p)[off], uint8_t(off + p));
}

}  // namespace

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scene3d_fixture.h"
#include "scenes/scene_parts.h"

namespace {

TEST_F(EngineTest, WaveTableEntries) {
  FillWaveTable();
  const std::pair<int, int16_t> entries[] = {{0, 0},     {198, 0},    {199, -3},  {200, -3},
                                             {270, -11}, {1000, -39}, {1909, 72}, {2000, -27}};
  for (auto [n, v] : entries) EXPECT_EQ(WaveTable[n], v) << n;
  int largest = 0;
  for (int n = 0; n < 1910; ++n) largest = std::max(largest, std::abs(int(WaveTable[n])));
  EXPECT_EQ(largest, 76);
}

// Traces a cube face reaching below the screen both ways and compares.
TEST_F(EngineTest, WaveEdgeShiftsEachRowByItsTableEntry) {
  FillWaveTable();
  const int16_t corners[4][2] = {{120, 150}, {90, 230}, {200, 240}, {230, 160}};
  auto trace = [&](bool wave) {
    ResetScanlineExtents();
    for (int k = 0; k < 4; ++k) {
      const int16_t* a = corners[k];
      const int16_t* b = corners[(k + 1) % 4];
      if (wave)
        TraceWaveEdge(a[0], a[1], b[0], b[1], 0, 0, 32767, 32767);
      else
        TraceTexturedEdge(a[0], a[1], b[0], b[1], 0, 0, 32767, 32767);
    }
    return std::vector<ScanlineExtent>(ScanlineExtents, ScanlineExtents + 200);
  };
  std::vector<ScanlineExtent> plain = trace(false);
  for (int16_t w : {0, 200, 1710}) {
    SetWavePosition(w);
    std::vector<ScanlineExtent> waved = trace(true);
    for (int y = 150; y < 200; ++y) {
      ASSERT_EQ(waved[y].xmin, plain[y].xmin + WaveTable[y + w]) << w << " " << y;
      ASSERT_EQ(waved[y].xmax, plain[y].xmax + WaveTable[y + w]) << w << " " << y;
    }
    if (w == 0) {  // before frame 200 only the bottom row moves, by -3
      EXPECT_EQ(waved[198].xmin, plain[198].xmin);
      EXPECT_EQ(waved[199].xmin, plain[199].xmin - 3);
      EXPECT_EQ(waved[199].xmax, plain[199].xmax - 3);
    }
  }
}

TEST_F(Scene3dTest, WaveCubeRisesWavesAndLeaves) {
  SetLinearMode();
  struct Seen {
    int16_t w, centreX, centreY;
  };
  std::vector<Seen> seen;
  onFrame = [&](const std::string&, int) { seen.push_back({WavePosition(), CentreX, CentreY}); };
  Run("WaveCubeScene", WaveCubeScene);
  ASSERT_EQ(frames["WaveCubeScene"], 701);
  auto at = [&](int frame) { return seen[frame - 1]; };
  EXPECT_EQ(at(1).centreY, 325);
  EXPECT_EQ(at(45).centreY, 105);
  EXPECT_EQ(at(46).centreY, 100);
  EXPECT_EQ(at(701).centreY, 100);
  EXPECT_EQ(at(540).centreX, 130);
  EXPECT_EQ(at(670).centreX, 520);
  EXPECT_EQ(at(671).centreX, 493);
  EXPECT_EQ(at(701).centreX, -317);

  EXPECT_EQ(at(199).w, 0);
  EXPECT_EQ(at(200).w, 200);
  EXPECT_EQ(at(201).w, 210);  // up is set on its first reading
  EXPECT_EQ(at(350).w, 1700);
  EXPECT_EQ(at(351).w, 1710);
  EXPECT_EQ(at(352).w, 1700);
  int low = 2000, high = 0;
  for (int i = 352; i <= 701; ++i) {
    low = std::min<int>(low, at(i).w);
    high = std::max<int>(high, at(i).w);
  }
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 1710);
  EXPECT_EQ(ViewDistance, 285);
  EXPECT_EQ(RenderBuffer, nullptr);
}

}  // namespace

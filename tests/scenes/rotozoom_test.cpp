// The rotating texture: the wave table, the still frame, the wave and the
// carry between the two halves of the step, the motion's turning points, the
// captions and what the scene leaves behind.
#include "scenes/rotozoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "archive/archive.h"
#include "linear_fixture.h"
#include "scenes/scenes.h"
#include "vga/text.h"

namespace {

using kivtest::LinearSceneTest;
using namespace rotozoom;

constexpr uint64_t kTenMinutes = 10ull * 60 * pc::kTimerHz;

class RotozoomTest : public LinearSceneTest {
 protected:
  void SetUp() override {
    LinearSceneTest::SetUp();
    if (!kivtest::AssetsBuilt()) GTEST_SKIP() << "no kiv.dat";
    PrepareRotozoom();
  }
  // Texel (row, column) = column, or = row.
  void ColumnTexture() {
    for (int i = 0; i < 65536; ++i) Texture()[size_t(i)] = uint8_t(i & 255);
  }
  void RowTexture() {
    for (int i = 0; i < 65536; ++i) Texture()[size_t(i)] = uint8_t(i >> 8);
  }
};

TEST_F(RotozoomTest, WaveTableIsZeroThenTheLowByteOfXSinX) {
  const std::pair<int, int> entries[] = {{0, 0},   {199, 0},   {200, 0},   {210, 2},  {245, 32}, {290, 90},
                                         {380, 0}, {470, 242}, {650, 194}, {999, 16}, {1000, 20}};
  for (auto [i, v] : entries) EXPECT_EQ(WaveTable()[size_t(i)], v) << i;
}

TEST_F(RotozoomTest, TextureIsTheArchiveMemberAndMotionStartsAtRest) {
  std::vector<uint8_t> member = ArchiveBytes(member::kTexture, 65536);
  EXPECT_TRUE(Texture() == member);
  const Motion& s = State();
  EXPECT_EQ(s.spinAngle, 0);
  EXPECT_EQ(s.zoom, 50);
  EXPECT_EQ(s.zoomStep, 1);
  EXPECT_EQ(s.wavePhase, 0);
  EXPECT_EQ(s.wavePhaseStep, 1);
}

TEST_F(RotozoomTest, StillFrameHasNoWaveAndShowsRowsInDescendingOrder) {
  ColumnTexture();
  DrawRotozoom(0, 200, 0);
  // Each pixel steps 200/256 texel along the row, from two steps in.
  for (int y : {0, 1, 99, 199})
    for (int x : {0, 1, 2, 100, 318, 319})
      EXPECT_EQ(Screen(x, y), uint8_t((200 * (x + 2)) >> 8)) << x << "," << y;
  RowTexture();
  DrawRotozoom(0, 200, 0);
  for (int y : {0, 1, 2, 50, 199}) EXPECT_EQ(Screen(7, y), uint8_t(uint16_t(-200 * y) >> 8)) << y;
}

TEST_F(RotozoomTest, WaveShiftsEachLineByItsEntryModulo256) {
  ColumnTexture();
  // One texel per pixel along the row: pixel x shows column x + 2 + shift.
  DrawRotozoom(0, 256, 800);  // the bottom line reads entry 999 (16)
  EXPECT_EQ(Screen(0, 199), 18);
  EXPECT_EQ(Screen(0, 0), uint8_t(2 + WaveTable()[800]));
  DrawRotozoom(0, 256, 400);  // line 70 reads entry 470: -270 wrapped to 242
  EXPECT_EQ(Screen(0, 70), 244);
  EXPECT_EQ(Screen(11, 70), 255);
  EXPECT_EQ(Screen(12, 70), 0);
  EXPECT_EQ(Screen(20, 70), 8);
}

TEST_F(RotozoomTest, NegativeStepCarriesFromTheColumnHalfIntoTheRowHalf) {
  RowTexture();
  // b = -256: the column half wraps on all but every 256th step, each wrap
  // adding 1/256 texel to the row.
  DrawRotozoom(0, -256, 0);
  EXPECT_EQ(Screen(0, 0), 0);
  EXPECT_EQ(Screen(255, 0), 0);
  EXPECT_EQ(Screen(256, 0), 1);
  EXPECT_EQ(Screen(319, 0), 1);
}

TEST_F(RotozoomTest, RotationStepsAlongTheLineAndBackAcrossLines) {
  // a = 256, b = 0: along a line the row advances one texel per pixel, from
  // line to line the column does.
  for (int i = 0; i < 65536; ++i) Texture()[size_t(i)] = uint8_t((i >> 8) * 3 + (i & 255) * 5);
  DrawRotozoom(256, 0, 0);
  for (int y : {0, 3, 199})
    for (int x : {0, 5, 319}) EXPECT_EQ(Screen(x, y), uint8_t((x + 2) * 3 + y * 5)) << x << "," << y;
}

TEST_F(RotozoomTest, AngleWrapsAfter360AndZoomAndPhaseTurnOnTheFrameThatCrosses) {
  Motion& s = State();
  s.spinAngle = 359;
  StepRotozoom();
  EXPECT_EQ(s.spinAngle, 360);
  StepRotozoom();
  EXPECT_EQ(s.spinAngle, 1);

  s = Motion{};
  s.zoom = 360;
  StepRotozoom();
  EXPECT_EQ(s.zoom, 361);
  EXPECT_EQ(s.zoomStep, -1);
  StepRotozoom();
  EXPECT_EQ(s.zoom, 360);
  s.zoom = 10;
  StepRotozoom();
  EXPECT_EQ(s.zoom, 9);
  EXPECT_EQ(s.zoomStep, 1);
  StepRotozoom();
  EXPECT_EQ(s.zoom, 10);
  EXPECT_EQ(s.zoomStep, 1);

  s = Motion{};
  s.wavePhase = 799;
  StepRotozoom();
  EXPECT_EQ(s.wavePhase, 800);
  EXPECT_EQ(s.wavePhaseStep, -1);
  StepRotozoom();
  EXPECT_EQ(s.wavePhase, 799);
  s.wavePhase = 1;
  StepRotozoom();
  EXPECT_EQ(s.wavePhase, 0);
  EXPECT_EQ(s.wavePhaseStep, 1);
}

TEST_F(RotozoomTest, StepDrawsWithTheRoundedSineAndCosineOfTheAngleTimesFourZoom) {
  ColumnTexture();
  State() = Motion{};
  State().spinAngle = 89;  // becomes 90: a = 4 * 51 = 204, b = 0
  StepRotozoom();
  ASSERT_EQ(State().zoom, 51);
  ASSERT_EQ(State().wavePhase, 1);
  // With b = 0 the column only changes from line to line: by a = 204 each.
  for (int y : {0, 1, 2, 100})
    for (int x : {0, 319}) EXPECT_EQ(Screen(x, y), uint8_t(uint16_t(204 * y) >> 8)) << x << "," << y;
}

TEST(RotozoomCaptions, AreTheFourPagesOfTheSpeech) {
  ASSERT_EQ(Captions.size(), 17u);
  int perPage[5] = {};
  for (const Caption& c : Captions) ++perPage[c.page];
  EXPECT_EQ(perPage[1], 6);
  EXPECT_EQ(perPage[2], 4);
  EXPECT_EQ(perPage[3], 5);
  EXPECT_EQ(perPage[4], 2);
  EXPECT_EQ(Captions[0].text, "\" In appreciation");
  EXPECT_EQ(Captions[3].text, "build of our new ");  // with its trailing space
  EXPECT_EQ(Captions[5].text, "power plant ... \"");
  const std::string_view order = Captions[9].text;
  EXPECT_EQ(order.size(), 38u);
  EXPECT_EQ(uint8_t(order[12]), 142);
  EXPECT_EQ(order.substr(0, 12), "THE * VATERL");
  EXPECT_EQ(order.substr(13), "NDISCHEN VERDIENSTORDEN *");
  EXPECT_EQ(Captions[9].x + 8 * (int(order.size()) - 1), 304);  // the last character just fits
  EXPECT_EQ(Captions[14].text, "socialism ! \"");
  EXPECT_EQ(Captions[14].x, 195);
  EXPECT_EQ(Captions[16].text, "AND FOREVER ! \"");
  for (const Caption& c : Captions) EXPECT_EQ(c.colour, c.page == 3 || c.x == 152 ? 255 : 254) << c.text;
}

TEST_F(RotozoomTest, SceneTypesTheSpeechFlashesThenTurnsUntilTheCue) {
  const std::vector<uint8_t> palette = ArchiveBytes(member::kRotozoomPalette, 768);
  auto dacIsPalette = [&] {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c)
        if (machine->vga.dac(i, c) != palette[size_t(3 * i + c)]) return false;
    return true;
  };
  uint64_t paletteAt = 0, flashAt = 0;
  int pageFourLeft = 0, pageFourRight = 0, elsewhere = 0;
  onRetrace = [&] {
    if (!paletteAt && dacIsPalette()) paletteAt = machine->frameCount();
    if (paletteAt && !flashAt && Dac(0) == (std::array<uint8_t, 3>{63, 63, 63}) && Dac(200) == Dac(0)) {
      flashAt = machine->frameCount();
      SaveFrame("rotozoom-flash.png");
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          uint8_t v = Screen(x, y);
          if (v < 254) continue;
          if (y >= 160 && y < 168 && x >= 70 && x < 142 && v == 254)
            ++pageFourLeft;
          else if (y >= 160 && y < 168 && x >= 152 && x < 272 && v == 255)
            ++pageFourRight;
          else
            ++elsewhere;
        }
    }
  };
  std::vector<uint64_t> frameRetraces;
  onTrace = [&](const pc::TraceEvent& e) {
    if (e.kind != pc::TraceKind::kFrame) return;
    frameRetraces.push_back(machine->frameCount());
    if (sceneFrames == 40) SetMusicCounters(24, 1);  // past (23, 0)
    if (sceneFrames == 2 || sceneFrames == 39) SaveFrame("rotozoom-" + std::to_string(sceneFrames) + ".png");
  };
  ASSERT_EQ(kivtest::RunProgram(m(), RotozoomScene, kTenMinutes), -1);
  SaveFrame("rotozoom-end.png");
  // The typing: 4 frames per character, 100 after the still picture and after
  // each page, 50 between the two lines of page 4; a little more for the font
  // load and the three redraws, which are not paced.
  int characters = 0;
  for (const Caption& c : Captions) characters += int(c.text.size());
  const uint64_t typed = 100 + 4 * uint64_t(characters) + 400 + 50;
  ASSERT_GT(flashAt, 0u);
  EXPECT_GE(flashAt - paletteAt, typed);
  EXPECT_LE(flashAt - paletteAt, typed + 16);
  // On the screen at the flash: page 4 only, the earlier pages wiped.
  EXPECT_GT(pageFourLeft, 40);
  EXPECT_GT(pageFourRight, 60);
  EXPECT_EQ(elsewhere, 0);
  // Forty frames of motion, then the cue; the texture is gone, the scene's
  // palette and the font stay.
  ASSERT_EQ(frameRetraces.size(), 40u);
  EXPECT_EQ(State().spinAngle, 40);
  EXPECT_EQ(State().zoom, 90);
  EXPECT_EQ(State().wavePhase, 40);
  EXPECT_TRUE(Texture().empty());
  EXPECT_TRUE(dacIsPalette());
  std::vector<uint8_t> font = ArchiveBytes(member::kFont, 2048);
  EXPECT_TRUE(std::equal(font.begin(), font.end(), Font8));
}

}  // namespace

// The whole show's sound file at each mixing width the host has: the card
// mixing 8 or 16 frames at a time (KIV_MIXING_WIDTH) writes the very samples
// of mixing one at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gus_card.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// The show's --wav at up to `width` frames at a time.
std::string ShowWav(const fs::path& dir, int width) {
  const fs::path wav = dir / ("width" + std::to_string(width) + ".wav");
  const kivtest::ShellResult r =
      kivtest::Shell("cd " + kivtest::DataDir().string() + " && KIV_MIXING_WIDTH=" + std::to_string(width) +
                     " timeout 600 " + (fs::path(KIV_BINARY_DIR) / "kiv").string() +
                     " --headless --no-progress --clock 12:00:00 --wav " + wav.string());
  EXPECT_EQ(r.code, 0) << r.out;
  return kivtest::Slurp(wav);
}

TEST(MixingWidth, TheShowsWavIsTheSameAtEveryWidthTheHostHas) {
  const int widest = pc::GusCard::SetMixingWidth(16);
  pc::GusCard::SetMixingWidth(0);
  if (widest == 1) GTEST_SKIP() << "this host mixes one frame at a time only: no other width to compare";
  const fs::path dir = kivtest::FreshTestDir("mixing-width");
  const std::string one = ShowWav(dir, 1);
  ASSERT_GT(one.size(), 40000000u);  // the whole show: about 358 s at 30870 Hz
  std::string ran = "1";
  for (int width = 8; width <= widest; width *= 2) {
    const std::string wide = ShowWav(dir, width);
    ran += ", " + std::to_string(width);
    ASSERT_EQ(wide.size(), one.size()) << width << " at a time";
    size_t at = 0;
    while (at < one.size() && one[at] == wide[at]) ++at;
    // The data follow a 44-byte header; 4 bytes a stereo frame.
    char from[32];
    std::snprintf(from, sizeof from, "%.6f s", at < 44 ? 0.0 : double(at - 44) / 4 / 30870);
    EXPECT_EQ(at, one.size()) << width << " at a time differs from one at a time from " << from;
  }
  std::printf("mixing widths compared: %s frames at a time (this host mixes at most %d)\n", ran.c_str(),
              widest);
  ::testing::Test::RecordProperty("widths", ran);
}

}  // namespace

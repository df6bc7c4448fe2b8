// The whole show's sound as the front end writes it: no clipping, and no
// level step heard as a click where the music falls near silence (the card
// holds a stopped voice's last sample, so every module must be silent where
// the show stops it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "loudness.h"
#include "support/test_machine.h"

namespace {

TEST(ShowSound, NeverClipsAndNoClicksInNearSilence) {
  std::filesystem::path dir = kivtest::FreshTestDir("music");
  std::string cmd = "cd \"" + kivtest::DataDir().string() + "\" && \"" + KIV_BINARY_DIR +
                    "/kiv\" --headless --clock 12:00:00 --wav \"" + (dir / "show.wav").string() +
                    "\" > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  loudness::Wav wav;
  ASSERT_TRUE(loudness::ReadWav(dir / "show.wav", wav));
  ASSERT_GT(wav.frames() / wav.rate, 300) << "the whole show";
  int peak = 0;
  for (int16_t v : wav.samples) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LT(peak, 32767);
  for (const auto& s : loudness::QuietSteps(wav.samples.data(), wav.frames(), wav.channels, wav.rate))
    ADD_FAILURE() << "a step of " << s.dbfs << " dBFS at " << s.seconds << " s";
}

}  // namespace

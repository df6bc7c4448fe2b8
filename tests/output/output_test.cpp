// The output library: the WAV and PNG files and the 4:3 picture scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "output/picture.h"
#include "output/png_writer.h"
#include "output/wav_writer.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24);
}
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at + 3] | d[at + 2] << 8 | d[at + 1] << 16 | uint32_t(d[at]) << 24);
}

// Every pixel a different colour: its coordinates in the red/green/blue bytes.
pc::Frame Numbered(int w, int h) {
  pc::Frame f;
  f.width = uint16_t(w);
  f.height = uint16_t(h);
  f.rgb.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x);
      p[1] = uint8_t(x >> 8 | y << 4);
      p[2] = uint8_t(y >> 4);
    }
  return f;
}
int SourceX(const uint8_t* p) { return p[0] | (p[1] & 15) << 8; }
int SourceY(const uint8_t* p) { return p[1] >> 4 | p[2] << 4; }

TEST(WavWriter, WritesLittleEndianSamplesAndCompletesTheHeader) {
  fs::path path = kivtest::FreshTestDir("output") / "chunks.wav";
  {
    output::WavWriter wav;
    ASSERT_TRUE(wav.Open(path.string(), 30870));
    const int16_t a[] = {1, -2, 0x1234, -0x7FFF};
    const int16_t b[] = {0x0102, 0x7FFF};
    wav.Write(a, 2);
    wav.Write(b, 1);
    wav.Write(b, 0);
    EXPECT_EQ(wav.frames(), 3u);
    ASSERT_TRUE(wav.Close());
  }
  std::vector<uint8_t> d = Bytes(path);
  ASSERT_EQ(d.size(), 44u + 12);
  EXPECT_EQ(Le32(d, 4), 36u + 12);
  EXPECT_EQ(Le32(d, 24), 30870u);
  EXPECT_EQ(Le32(d, 40), 12u);
  const std::vector<uint8_t> samples(d.begin() + 44, d.end());
  EXPECT_EQ(samples,
            (std::vector<uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x01, 0x80, 0x02, 0x01, 0xFF, 0x7F}));
}

// A full disk shows however the bytes reach it: a chunk larger than the
// stdio buffer fails at once, a small one when the header is completed.
TEST(WavWriter, AFailingWriteIsReportedWithItsReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (size_t frames : {size_t(1), size_t(1) << 16}) {
    std::vector<int16_t> samples(frames * 2, 7);
    output::WavWriter wav;
    ASSERT_TRUE(wav.Open("/dev/full", 44100));
    wav.Write(samples.data(), frames);
    wav.Write(samples.data(), frames);
    EXPECT_FALSE(wav.Close()) << frames;
    EXPECT_TRUE(wav.failed());
    EXPECT_EQ(wav.error(), "No space left on device") << frames;
  }
  output::WavWriter wav;
  EXPECT_FALSE(wav.Open("/nonexistent-folder/a.wav", 44100));
  EXPECT_EQ(wav.error(), "No such file or directory");
}

TEST(WritePng, WritesTheFrameOrSaysWhyNot) {
  const pc::Frame frame = Numbered(64, 30);
  fs::path good = kivtest::FreshTestDir("output") / "a.png";
  struct Case {
    fs::path path;
    bool ok;
    std::string reason;
  } cases[] = {{good, true, ""},
               {"/dev/full", false, "No space left on device"},
               {"/nonexistent-folder/a.png", false, "No such file or directory"},
               {good.parent_path(), false, "Is a directory"}};
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(output::WritePng(c.path, frame, &reason), c.ok) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  std::vector<uint8_t> d = Bytes(good);
  ASSERT_GE(d.size(), 33u);
  EXPECT_EQ(std::string(d.begin() + 12, d.begin() + 16), "IHDR");
  EXPECT_EQ(Be32(d, 16), 64u);
  EXPECT_EQ(Be32(d, 20), 30u);
}

// Each mode's picture fills the 4:3 screen: every source pixel shows as a
// block of whole output pixels (no blending), the blocks in order, each row
// and column of the source present (or, shrinking 720 columns to 640, each
// one at most once).
TEST(ScaleFrame, EveryModeFillsTheSameScreenWithSharpPixels) {
  const int w = output::kPictureWidth, h = output::kPictureHeight;
  for (auto [sw, sh] : {std::pair{320, 200}, {320, 400}, {640, 480}, {720, 400}, {360, 480}}) {
    pc::Frame out;
    output::ScaleFrame(Numbered(sw, sh), w, h, out);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    std::map<int, int> columnUse, rowUse;
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &out.rgb[(size_t(y) * w + x) * 3];
        const uint8_t* left = p - 3;
        const uint8_t* up = p - 3 * w;
        // Along a row the source column never goes back, along a column the source row.
        if (x > 0 && (SourceX(p) < SourceX(left) || SourceY(p) != SourceY(left))) ++bad;
        if (y > 0 && (SourceY(p) < SourceY(up) || SourceX(p) != SourceX(up))) ++bad;
        if (y == 0) ++columnUse[SourceX(p)];
        if (x == 0) ++rowUse[SourceY(p)];
      }
    EXPECT_EQ(bad, 0) << sw << "x" << sh;
    EXPECT_EQ(int(columnUse.size()), std::min(sw, w)) << sw << "x" << sh;
    EXPECT_EQ(int(rowUse.size()), std::min(sh, h)) << sw << "x" << sh;
    // Blocks differ by one output pixel at most: no source pixel drawn wider than the rest.
    auto spread = [](const std::map<int, int>& use) {
      auto [lo, hi] =
          std::minmax_element(use.begin(), use.end(), [](auto& a, auto& b) { return a.second < b.second; });
      return hi->second - lo->second;
    };
    EXPECT_LE(spread(columnUse), 1) << sw << "x" << sh;
    EXPECT_LE(spread(rowUse), 1) << sw << "x" << sh;
  }
  pc::Frame out;
  output::ScaleFrame(pc::Frame{}, 8, 6, out);  // the screen switched off
  EXPECT_EQ(out.rgb, std::vector<uint8_t>(8 * 6 * 3, 0));
}

}  // namespace

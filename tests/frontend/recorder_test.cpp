// What the recorder puts into its files.
#include "frontend/recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "frontend/fli_frames.h"
#include "output/picture.h"
#include "support/test_machine.h"

namespace {

pc::IndexedFrame RandomFrame(int width, int height, int colours) {
  pc::IndexedFrame f;
  f.width = uint16_t(width);
  f.height = uint16_t(height);
  f.colours = colours;
  f.pixels.resize(size_t(width) * height);
  uint32_t seed = 12345u + uint32_t(width * 7 + height);
  for (uint8_t& p : f.pixels) {
    seed = seed * 1103515245 + 12345;
    p = uint8_t((seed >> 24) % colours);
  }
  for (int i = 0; i < 3 * colours; ++i) f.palette[i] = uint8_t(i * 5 + 1);
  return f;
}

bool HaveFfmpeg() {
  return kivtest::Shell("ffprobe -version >/dev/null 2>&1 && echo yes", false).out.find("yes") !=
         std::string::npos;
}

// Frames one after another as the show gives them: a picture, it again, its
// colours changed, a few of its pixels changed (at the row's very start and
// end, past skips of more than 255 pixels, in spans longer than a packet),
// a new picture, and a few colours fewer.
std::vector<pc::IndexedFrame> Sequence(int width, int height, int colours) {
  std::vector<pc::IndexedFrame> frames = {RandomFrame(width, height, colours)};
  frames.push_back(frames.back());
  frames.push_back(frames.back());
  for (int i = 0; i < 3 * colours; i += 7) frames.back().palette[i] ^= 0x55;
  frames.push_back(frames.back());
  pc::IndexedFrame& f = frames.back();
  auto set = [&](int x, int y) {
    f.pixels[size_t(y) * width + x] = uint8_t((f.pixels[size_t(y) * width + x] + 1) % colours);
  };
  set(0, 0);
  set(width - 1, height - 1);
  for (int x = 3; x < width - 2; ++x) set(x, height / 2);
  for (int y = 1; y < height; y += 3) set(width - 2 - y % 7, y);
  frames.push_back(RandomFrame(width, height, colours));
  for (uint8_t& p : frames.back().pixels) p = uint8_t(p * 7 % colours);
  frames.push_back(frames.back());
  for (int i = 3 * (colours / 2); i < 3 * colours; ++i) frames.back().palette[i] = 0;
  return frames;
}

// Each frame through ffmpeg's FLI decoder is the picture pixel for pixel,
// whatever changed since the frame before; a repeated frame takes the 16
// bytes of an empty chunk, a few changed colours or pixels little more.
TEST(Recorder, FliFramesAreThePicturesThroughFfmpeg) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const auto dir = kivtest::FreshTestDir("frontend");
  for (auto [width, height, colours, wide] : {std::tuple{320, 200, 256, true},
                                              {320, 200, 256, false},
                                              {720, 400, 16, true},
                                              {722, 400, 16, false},
                                              {322, 6, 256, true}}) {
    const std::vector<pc::IndexedFrame> frames = Sequence(width, height, colours);
    frontend::FliFrames fli;
    if (wide && !fli.SetVectorScan(true)) continue;  // no AVX2 here
    fli.SetVectorScan(wide);
    std::vector<uint8_t> out(frontend::FliFrames::kHeaderBytes);
    fli.Begin(width, height, out.data());
    std::vector<size_t> bytes;
    for (const pc::IndexedFrame& f : frames) {
      const size_t at = out.size();
      out.resize(at + frontend::FliFrames::MaxFrameBytes(width, height));
      bytes.push_back(fli.Add(f.pixels.data(), f.palette, f.colours, &out[at]));
      out.resize(at + bytes.back());
    }
    const std::string what = std::to_string(width) + "x" + std::to_string(height) + (wide ? " wide" : "");
    const size_t area = size_t(width) * height;
    EXPECT_GE(bytes[0], area) << what;
    EXPECT_EQ(bytes[1], frontend::FliFrames::kEmptyFrameBytes) << what;
    uint8_t repeat[frontend::FliFrames::kEmptyFrameBytes];
    ASSERT_EQ(fli.AddRepeat(repeat), sizeof repeat);
    EXPECT_EQ(std::memcmp(repeat, &out[frontend::FliFrames::kHeaderBytes + bytes[0]], sizeof repeat), 0)
        << what;
    EXPECT_LT(bytes[2], 1000u) << what;
    if (height > 100) {
      EXPECT_LT(bytes[3], area / 4) << what;
    }
    EXPECT_LT(bytes[5], 1000u) << what;
    const std::string stream = (dir / "frames.fli").string(), raw = (dir / "frames.rgb").string();
    std::ofstream(stream, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    kivtest::ShellResult r = kivtest::Shell("ffmpeg -nostdin -loglevel error -y -f flic -i '" + stream +
                                            "' -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "") << what;
    const std::string decoded = kivtest::Slurp(raw);
    ASSERT_EQ(decoded.size(), frames.size() * area * 3) << what;
    for (size_t i = 0; i < frames.size(); ++i) {
      pc::Frame rgb;
      pc::ToRgb(frames[i], rgb);
      EXPECT_TRUE(decoded.compare(i * area * 3, area * 3, std::string(rgb.rgb.begin(), rgb.rgb.end())) == 0)
          << what << " frame " << i;
    }
  }
}

// A recording across changes of size and a blank screen has every frame
// (repeats and copies counted), its chapters, and leaves nothing behind.
TEST(Recorder, FramesOfEachSizeAndChaptersMakeOneVideo) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const auto dir = kivtest::FreshTestDir("frontend");
  const std::string video = (dir / "parts.mp4").string();
  int count = 0;
  {
    frontend::Recorder recorder;
    frontend::VideoFormat format;
    format.width = 320;
    format.height = 240;
    format.audio = false;
    std::string error;
    ASSERT_TRUE(recorder.Open(video, format, error)) << error;
    for (auto [width, height, colours, n] : {std::tuple{720, 400, 16, 5},
                                             {320, 400, 256, 9},
                                             {0, 0, 0, 3},
                                             {320, 200, 256, 30},
                                             {320, 400, 256, 4}}) {
      const pc::IndexedFrame f = width ? RandomFrame(width, height, colours) : pc::IndexedFrame{};
      recorder.AddFrame(f, nullptr, n - 2);
      recorder.AddRepeat();
      recorder.AddRepeat();
      count += n;
    }
    recorder.SetChapters({{"One = first", 0, 0.5}, {"Two", 0.5, count / 70.0}});
    ASSERT_TRUE(recorder.Finish(error)) << error;
    EXPECT_EQ(recorder.framesWritten(), uint64_t(count));
  }
  kivtest::ShellResult r = kivtest::Shell(
      "ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames,width,height,"
      "profile,color_space,color_range,color_primaries,color_transfer -of csv=p=0 '" +
          video + "'",
      false);
  EXPECT_EQ(r.out, "High,320,240,tv,bt709,bt709,bt709," + std::to_string(count) + "\n");
  r = kivtest::Shell("ffprobe -v error -show_chapters -of csv=p=0 '" + video + "'", false);
  EXPECT_EQ(r.out, "0,1/1000,0,0.000000,500,0.500000,One = first\n1,1/1000,500,0.500000,729,0.729000,Two\n");
  size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    left += e.path().filename().string().starts_with(".kiv-record-");
  EXPECT_EQ(left, 0u);
}

}  // namespace

// The video's frames against the PNGs of the same size and time: close
// through H.264 (PSNR and the mean error per channel), exact when lossless,
// at 70 and at 60 frames per second, bars beside a picture that is not 4:3;
// and its chapters, one per scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "output/png_writer.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A headless run in `dir` with the build's data; its exit code and stderr.
std::pair<int, std::string> RunKiv(const fs::path& dir, const std::string& args) {
  const fs::path err = dir / ".stderr";
  kivtest::ShellResult r =
      kivtest::Shell("(cd '" + dir.string() + "' && '" + (fs::path(KIV_BINARY_DIR) / "kiv").string() +
                         "' --headless --no-progress --data '" + kivtest::DataDir().string() + "' " + args +
                         " >/dev/null 2>'" + err.string() + "')",
                     false);
  return {r.code, kivtest::Slurp(err)};
}

// Frame `n` of a video, decoded to RGB as a player shows it: from the
// colour the stream is tagged with (zscale reads matrix, range and chroma
// siting from the stream), its chroma interpolated bilinearly between the
// sample sites as a GPU samples a texture. (ffmpeg's own conversion to RGB
// repeats each chroma sample over its 2x2 pixels instead, with coarser
// arithmetic; docs/recording.md has the figures both ways.)
std::string Decoded(const fs::path& video, int n) {
  return kivtest::Shell("ffmpeg -v error -i '" + video.string() + "' -vf 'select=eq(n\\," +
                            std::to_string(n) +
                            "),zscale=filter=bilinear:dither=none,format=gbrp' -frames:v 1 -f rawvideo "
                            "-pix_fmt rgb24 -",
                        false)
      .out;
}

pc::Frame Png(const fs::path& file) {
  pc::Frame f;
  if (!output::ReadPng(file, f)) f = {};
  return f;
}

// A time as --screenshot takes it, rounded up: a retrace's own time is the
// start of its frame.
std::string TimeArg(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", std::ceil(seconds * 1e7) / 1e7);
  return text;
}

struct Score {
  double psnr = 0;
  double meanError[3] = {};  // per channel, in levels
};

Score Compare(const std::string& video, const pc::Frame& png) {
  Score s;
  if (video.size() != png.rgb.size() || png.rgb.empty()) return s;
  double squares = 0;
  for (size_t i = 0; i < png.rgb.size(); ++i) {
    const int d = int(uint8_t(video[i])) - int(png.rgb[i]);
    squares += double(d) * d;
    s.meanError[i % 3] += std::abs(d);
  }
  for (double& e : s.meanError) e /= double(png.rgb.size() / 3);
  const double mse = squares / double(png.rgb.size());
  s.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  return s;
}

// In each display mode (and with bars beside the picture), a video frame
// is the PNG of its time and size but for what H.264 and 4:2:0 lose.
TEST(Video, FramesAreThePngsOfTheirTimeInEveryMode) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char* what;
    int start;      // whole seconds: frame n is the screen at start + n / 70
    double offset;  // the time compared, after the start
    const char* size;
    // At 640x480 a 320-column picture's chroma has one sample per source
    // column, and the player's interpolation between them blurs the lens's
    // one-pixel colour detail (36.7 dB with the best fit for it).
    double psnr;
    const char* extra = "";
  } cases[] = {{"titles, 400-line planar", 10, 1.0, "1440x1080", 38},
               {"200-line planar", 44, 1.0, "1440x1080", 38},
               {"mode 13h, the lens", 60, 0.5, "1440x1080", 38},
               {"mode 13h, a 3D scene", 250, 0.5, "1440x1080", 38},
               {"the lens between bars", 61, 0.3, "1920x1080", 38},
               {"the lens at sd", 62, 0.2, "640x480", 36},
               {"the lens, sharp filter", 63, 0.2, "1440x1080", 38, " --filter sharp"}};
  for (const auto& c : cases) {
    const fs::path dir = kivtest::FreshTestDir("frontend");
    const double at = c.start + c.offset;
    auto [code, err] =
        RunKiv(dir, "--start-at " + std::to_string(c.start) + " --stop-at " + TimeArg(at + 0.1) +
                        " --video " + c.size + " --record v.mp4 --frame-size " + c.size + " --screenshot " +
                        TimeArg(at) + ":s.png" + c.extra);
    ASSERT_EQ(code, 0) << c.what << ": " << err;
    const pc::Frame png = Png(dir / "s.png");
    const Score s = Compare(Decoded(dir / "v.mp4", int(std::lround(c.offset * 70))), png);
    EXPECT_GE(s.psnr, c.psnr) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_LT(s.meanError[k], 2) << c.what << ", channel " << k;
    std::printf("  %-24s %s: PSNR %.2f dB, mean error R %.2f G %.2f B %.2f\n", c.what, c.size, s.psnr,
                s.meanError[0], s.meanError[1], s.meanError[2]);
  }
}

// Lossless, frame k at 70 or 60 frames per second is the PNG of the
// screen at start + k / fps, bit for bit (at 60, retraces that no frame
// shows are left out: 7 retraces in 6 frames).
TEST(Video, LosslessFramesAreThePngsAtSeventyAndSixty) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  for (int fps : {70, 60}) {
    const fs::path dir = kivtest::FreshTestDir("frontend");
    const int start = 61;
    const int frames[] = {0, 5, 6, 7, 13, 41};
    std::string shots;
    for (int k : frames)
      shots += " --screenshot " + TimeArg(start + double(k) / fps) + ":s" + std::to_string(k) + ".png";
    auto [code, err] = RunKiv(dir, "--start-at " + std::to_string(start) + " --stop-at 62 --video sd --fps " +
                                       std::to_string(fps) + " --lossless --record v.mkv" + shots);
    ASSERT_EQ(code, 0) << err;
    for (int k : frames) {
      const pc::Frame png = Png(dir / ("s" + std::to_string(k) + ".png"));
      ASSERT_EQ(png.width, 640);
      EXPECT_TRUE(Decoded(dir / "v.mkv", k) == std::string(png.rgb.begin(), png.rgb.end()))
          << fps << " fps, frame " << k;
    }
    const std::string count =
        kivtest::Shell(
            "ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames,codec_name "
            "-of csv=p=0 '" +
                (dir / "v.mkv").string() + "'",
            false)
            .out;
    EXPECT_EQ(count, "ffv1," + std::to_string(fps + 1) + "\n");  // both ends of the second
  }
}

// One chapter per scene, named and timed from the run: the first from the
// video's start, each to the next one's start, the last to the video's end.
TEST(Video, ChaptersAreTheScenes) {
  if (!Have("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  auto [code, err] = RunKiv(dir, "--start-at 195 --stop-at 218 --video 64x48 --record v.mp4 --trace t.trace");
  ASSERT_EQ(code, 0) << err;
  // The scenes' starts from the trace (the video: 23 s and its last retrace).
  std::string expected;
  std::istringstream trace(kivtest::Slurp(dir / "t.trace"));
  std::vector<std::pair<double, std::string>> starts;
  for (std::string line; std::getline(trace, line);) {
    char name[64];
    double t;
    if (line.ends_with(" start") && std::sscanf(line.c_str(), "%lf scene %63s", &t, name) == 2 && t >= 195)
      starts.push_back({t - 195, name});
  }
  ASSERT_EQ(starts.size(), 3u);  // FireScene, SpriteCloudScene, CubeSphereScene
  for (size_t i = 0; i < starts.size(); ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%s\n", i ? starts[i].first : 0.0,
                  i + 1 < starts.size() ? starts[i + 1].first : (23 * 70 + 1) / 70.0,
                  starts[i].second.c_str());
    expected += line;
  }
  const std::string chapters =
      kivtest::Shell("ffprobe -v error -show_chapters -of csv=p=0 '" + (dir / "v.mp4").string() +
                         "' | awk -F, '{ printf \"%.3f,%.3f,%s\\n\", $4, $6, $7 }'",
                     false)
          .out;
  EXPECT_EQ(chapters, expected);
}

}  // namespace

namespace {

// A clip's frames, decoded to RGB one after another.
std::string ClipFrames(const fs::path& clip) {
  if (clip.extension() == ".webp")  // ffmpeg reads no animated WebP
    return kivtest::Shell("convert '" + clip.string() + "' -coalesce -depth 8 rgb:-", false).out;
  return kivtest::Shell("ffmpeg -v error -i '" + clip.string() + "' -f rawvideo -pix_fmt rgb24 -", false).out;
}

// Each clip frame k is the PNG of the screen at START + k / fps, exactly
// (GIF: 50 frames a second, 2 cs each; WebP and APNG: every retrace).
TEST(Clip, FramesAreThePngsOfTheirTimesExactly) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  for (auto [name, fps] : {std::pair{"c.gif", 50}, {"c.apng", 70}, {"c.webp", 70}}) {
    if (std::string(name) == "c.webp" && !Have("convert")) continue;
    const fs::path dir = kivtest::FreshTestDir("frontend");
    const int frames[] = {0, 1, 6, 7, 30, fps - 1};
    std::string shots;
    for (int k : frames)
      shots += " --screenshot " + TimeArg(61 + double(k) / fps) + ":s" + std::to_string(k) + ".png";
    auto [code, err] = RunKiv(dir, std::string("--start-at 60 --stop-at 63 --clip 61-62 ") + name + shots);
    ASSERT_EQ(code, 0) << err;
    const std::string decoded = ClipFrames(dir / name);
    const size_t bytes = 640 * 480 * 3;
    ASSERT_EQ(decoded.size(), size_t(fps) * bytes) << name;
    for (int k : frames) {
      const pc::Frame png = Png(dir / ("s" + std::to_string(k) + ".png"));
      EXPECT_TRUE(decoded.compare(size_t(k) * bytes, bytes, std::string(png.rgb.begin(), png.rgb.end())) == 0)
          << name << " frame " << k;
    }
    if (std::string(name) == "c.gif") {
      // Every delay 2 cs.
      const std::string delays =
          kivtest::Shell("ffprobe -v error -show_entries packet=duration -of csv=p=0 '" +
                             (dir / name).string() + "' | sort -u",
                         false)
              .out;
      EXPECT_EQ(delays, "2\n");
    }
    EXPECT_FALSE(fs::exists(dir / (std::string(".kiv-clip-") + name)));
  }
  // A clip that the run never reaches is named, and not written.
  const fs::path dir = kivtest::FreshTestDir("frontend");
  auto [code, err] = RunKiv(dir, "--stop-at 5 --clip 6-7 c.gif");
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("--clip from 6 s starts at or after --stop-at 5 s"), std::string::npos) << err;
}

}  // namespace

// The window's capture keys' work: PNGs and recordings in the captures
// folder under fresh names.
#include "frontend/captures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "frontend/options.h"
#include "output/png_writer.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope.
struct Env {
  Env(const char* name, const std::string& value) : name(name) {
    if (const char* old = std::getenv(name)) saved = old, had = true;
    setenv(name, value.c_str(), 1);
  }
  ~Env() { had ? setenv(name, saved.c_str(), 1) : unsetenv(name); }
  const char* name;
  std::string saved;
  bool had = false;
};

pc::IndexedFrame Picture(uint8_t shade) {
  pc::IndexedFrame f;
  f.width = 320;
  f.height = 200;
  f.colours = 256;
  f.pixels.resize(320 * 200);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i % 320 / 20 + shade);
  for (int i = 0; i < 256 * 3; ++i) f.palette[i] = uint8_t(i * 7);
  return f;
}

// $XDG_PICTURES_DIR/kiv first, then ~/Pictures/kiv, then the current folder;
// each capture a new file at the PNGs' size, the screen's picture scaled.
TEST(Captures, GoToTheCapturesFolderUnderFreshNames) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  {
    Env pictures("XDG_PICTURES_DIR", (dir / "pics").string());
    EXPECT_EQ(frontend::Captures::Folder(), dir / "pics" / "kiv");
  }
  {
    Env pictures("XDG_PICTURES_DIR", "");
    Env home("HOME", dir.string());
    EXPECT_EQ(frontend::Captures::Folder(), dir / "Pictures" / "kiv");
  }
  {
    Env pictures("XDG_PICTURES_DIR", "/proc/kiv-no");
    Env home("HOME", "/proc/kiv-no");
    EXPECT_EQ(frontend::Captures::Folder(), fs::path("."));
  }
  Env pictures("XDG_PICTURES_DIR", dir.string());
  frontend::Options o;
  o.frameWidth = 960;
  o.frameHeight = 720;
  frontend::Captures captures(o);
  pc::Frame shown;
  pc::ToRgb(Picture(0), shown);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const std::string line = captures.Screenshot(shown);
    ASSERT_TRUE(line.starts_with("kiv: captured " + (dir / "kiv").string() + "/kiv-")) << line;
    files.push_back(line.substr(line.find(' ', 5) + 1));
  }
  EXPECT_NE(files[0], files[1]);
  EXPECT_NE(files[1], files[2]);
  pc::Frame png, scaled;
  ASSERT_TRUE(output::ReadPng(files[2], png));
  output::ScaleFrame(shown, 960, 720, scaled);
  EXPECT_TRUE(png.width == 960 && png.rgb == scaled.rgb);
}

// Shift+F12 twice: a video of what played between, at the --record settings.
TEST(Captures, ARecordingHoldsWhatPlayedBetweenTheKeys) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  Env pictures("XDG_PICTURES_DIR", dir.string());
  frontend::Options o;
  o.videoWidth = 320;
  o.videoHeight = 240;
  o.fps = 60;
  frontend::Captures captures(o);
  const std::string start = captures.ToggleRecording();
  ASSERT_TRUE(start.starts_with("kiv: recording " + (dir / "kiv").string())) << start;
  EXPECT_TRUE(captures.recording());
  std::vector<int16_t> sound(2 * 441, 100);
  for (int i = 0; i < 140; ++i) {
    captures.OnRetrace(Picture(uint8_t(i / 10)), i % 10 == 0);
    captures.OnAudio(sound.data(), 441, 30870);
  }
  const std::string stop = captures.ToggleRecording();
  ASSERT_TRUE(stop.starts_with("kiv: recorded ")) << stop;
  EXPECT_FALSE(captures.recording());
  const std::string video = stop.substr(std::string("kiv: recorded ").size());
  const std::string probe =
      kivtest::Shell(
          "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
          "-of csv=p=0 '" +
              video + "'",
          false)
          .out;
  EXPECT_TRUE(probe.starts_with("video,120\naudio,")) << probe;  // 2 s at 60 frames a second
}

}  // namespace

namespace {

// In the window: F12 writes a PNG, Shift+F12 twice a video with sound, each
// with one line on the terminal; the window then closes as usual.
TEST(Captures, TheKeysInTheWindow) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v ffprobe "
                  ">/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run, xdotool or ffmpeg not installed";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  const fs::path script = dir / "run.sh";
  std::ofstream(script)
      << "DIR=" << dir.string() << "\nexport XDG_PICTURES_DIR=$DIR\ncd " << kivtest::DataDir().string()
      << "\n"
      << "wait_until() { n=0; while ! eval \"$1\"; do sleep 0.1; n=$((n + 1)); "
         "[ $n -ge 600 ] && echo \"timed out: $1\" && return 1; done; return 0; }\n"
      << "timeout 300 " << (fs::path(KIV_BINARY_DIR) / "kiv").string()
      << " --no-progress --start-at 60 --stop-at 200 --video sd 2>$DIR/err &\npid=$!\n"
      << "wait_until '[ -n \"$(xdotool search --name ATOMSTROM 2>/dev/null)\" ]'\n"
      << "xdotool search --name ATOMSTROM windowfocus --sync 2>/dev/null\n"
      << "xdotool key F12; wait_until 'grep -q captured $DIR/err'\n"
      << "xdotool key shift+F12; wait_until 'grep -q \"kiv: recording\" $DIR/err'\n"
      // Recorded until the encoder has written some of the video.
      << "wait_until '[ $(cat $DIR/kiv/.kiv-record-video-* 2>/dev/null | wc -c) -gt 20000 ]'\n"
      << "xdotool key shift+F12; wait_until 'grep -q \"kiv: recorded\" $DIR/err'\n"
      << "xdotool key ctrl+q; wait $pid; echo code=$?\n";
  kivtest::ShellResult r = kivtest::Shell(
      "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy timeout 600 xvfb-run -a "
      "-s '-screen 0 960x720x24' sh " +
      script.string());
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  EXPECT_NE(r.out.find("code=0"), std::string::npos) << r.out << err;
  std::vector<fs::path> pngs, videos;
  for (const auto& e : fs::directory_iterator(dir / "kiv"))
    (e.path().extension() == ".png" ? pngs : videos).push_back(e.path());
  ASSERT_EQ(pngs.size(), 1u) << err;
  ASSERT_EQ(videos.size(), 1u) << err;
  EXPECT_NE(err.find("kiv: captured " + pngs[0].string() + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("kiv: recorded " + videos[0].string() + "\n"), std::string::npos) << err;
  pc::Frame png;
  ASSERT_TRUE(output::ReadPng(pngs[0], png));
  EXPECT_EQ(png.width, 640);
  const std::string probe =
      kivtest::Shell(
          "ffprobe -v error -show_entries stream=codec_type,width -of csv=p=0 '" + videos[0].string() + "'",
          false)
          .out;
  EXPECT_TRUE(probe.starts_with("video,640\naudio")) << probe;
}

}  // namespace

// The files a run writes: checked before it starts, every write checked
// during it, the names taken as plain file names, clean endings on SIGINT and
// SIGTERM, and pictures of one 4:3 size for every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "output/picture.h"
#include "output/png_writer.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

fs::path Kiv() { return fs::path(KIV_BINARY_DIR) / "kiv"; }

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct KivRun {
  int code = -1;
  std::string out, err;
};

// A headless run in `dir` (the data from the build), stdout and stderr apart.
KivRun RunKiv(const fs::path& dir, const std::string& args) {
  const fs::path err = dir / ".stderr";
  kivtest::ShellResult r = kivtest::Shell(
      "(cd '" + dir.string() + "' && '" + Kiv().string() + "' --headless --no-progress --data '" +
          kivtest::DataDir().string() + "' " + args + " 2>'" + err.string() + "')",
      false);
  KivRun run{r.code, r.out, kivtest::Slurp(err)};
  fs::remove(err);
  return run;
}

int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Leftovers of the recorder in a folder.
std::vector<std::string> TemporaryFiles(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".kiv-record-")) found.push_back(e.path().filename());
  return found;
}

// A PNG read back through libpng, as RGB whatever its kind.
pc::Frame ReadPng(const fs::path& png) {
  pc::Frame f;
  if (!output::ReadPng(png, f)) f = {};
  return f;
}

// Outputs that cannot be written, or times that leave nothing to write: one
// line and the exit code before the show starts (nothing on stdout: the run
// never began).
TEST(Outputs, AreCheckedBeforeTheRunStarts) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "plain") << "x";
  fs::create_hard_link(dir / "plain", dir / "link");
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"--frames /proc/kiv-frames", 1, "cannot make the folder /proc/kiv-frames: No such file or directory"},
      {"--frames plain/frames", 1, "cannot make the folder plain/frames: Not a directory"},
      {"--frames plain", 1, "cannot make the folder plain"},
      {"--screenshot 1:missing/a.png --stop-at 2", 1,
       "cannot write missing/a.png: No such file or directory"},
      {"--screenshot 1:folder --stop-at 2", 1, "cannot write folder: Is a directory"},
      {"--trace missing/t.trace", 1, "cannot write missing/t.trace: No such file or directory"},
      {"--wav folder", 1, "cannot write folder: Is a directory"},
      {"--record missing/a.mp4", 1, "cannot write missing/a.mp4: No such file or directory"},
      {"--screenshot 10:a.png --stop-at 5", 2, "--screenshot at 10 s comes after --stop-at 5 s"},
      {"--start-at 10 --stop-at 5 --wav a.wav", 2, "--start-at 10 s is not before --stop-at 5 s"},
      {"--wav a.wav --trace ./a.wav", 2, "--wav and --trace both write ./a.wav"},
      // One file under two names.
      {"--wav plain --trace link", 2, "--wav and --trace both write link"},
      {"--screenshot 1:folder/../link --stop-at 2 --record plain", 2, "--screenshot and --record both write"},
      // A screenshot where the frames go, named as one of them.
      {"--frames f --every 35 --screenshot 1:f/frame000035.png --stop-at 2", 2,
       "--screenshot f/frame000035.png is one of the frames --frames writes"},
      {"--frames f --every 35 --screenshot 1:./f/../f/frame000070.png --stop-at 2", 2,
       "is one of the frames"},
      // Nothing to show: a start at or after the stop, with or without outputs.
      {"--start-at 10 --stop-at 10", 2,
       "--start-at 10 s is not before --stop-at 10 s: nothing would be shown"},
      {"--record a.mp4 --lossless", 2, "--lossless writes Matroska (FFV1 and FLAC): name the file .mkv"},
      // A device that is no pipe would fail only after the whole run.
      {"--record /dev/full", 2, "--record /dev/full is no file"},
      // Folders made for the frames before a later check fails go again,
      // the ones that were there stay.
      {"--frames made/deep/f --wav missing/a.wav", 1, "cannot write missing/a.wav"},
      {"--frames folder/f --trace missing/t.trace", 1, "cannot write missing/t.trace"},
      {"--frames folder --trace missing/t.trace", 1, "cannot write missing/t.trace"}};
  for (const Case& c : cases) {
    KivRun r = RunKiv(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(Lines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // The checks leave nothing behind.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"folder", "plain", "link"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  // A screenshot beside the frames that is not one of them is fine.
  KivRun r = RunKiv(dir, "--frames f --every 35 --screenshot 1:f/frame000036.png --stop-at 1.1");
  EXPECT_EQ(r.code, 0) << r.err;
}

// No output may overwrite one of the show's data files, by any of its names.
TEST(Outputs, TheShowsDataFilesAreNeverOutputs) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  fs::create_directories(dir / "data");
  for (const auto& e : fs::directory_iterator(kivtest::DataDir()))
    fs::copy_file(e.path(), dir / "data" / e.path().filename());
  fs::rename(dir / "data" / "faces.mod", dir / "data" / "FACES.MOD");
  fs::create_hard_link(dir / "data" / "kiv.dat", dir / "other.wav");
  const std::string before = kivtest::Slurp(dir / "data" / "kiv.dat");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {{"--wav data/kiv.dat", "--wav data/kiv.dat is the show's data file"},
               {"--wav other.wav", "--wav other.wav is the show's data file"},
               {"--trace data/FACES.MOD", "--trace data/FACES.MOD is the show's data file"},
               {"--screenshot 0.5:data/../data/atom1.snd", "is the show's data file"}};
  for (const auto& c : cases) {
    const kivtest::ShellResult r =
        kivtest::Shell("cd '" + dir.string() + "' && '" + Kiv().string() +
                       "' --headless --no-progress --data data --stop-at 1 " + c.args);
    EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
  }
  EXPECT_TRUE(kivtest::Slurp(dir / "data" / "kiv.dat") == before);
}

// A write that fails while the show runs ends the run with one line naming
// the file and the reason, and exit code 1.
TEST(Outputs, AFailingWriteEndsTheRunWithExitCode1) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  // Every frame's name already taken by a folder.
  fs::create_directories(dir / "frames");
  for (int i = 0; i <= 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", i);
    fs::create_directories(dir / "frames" / name);
  }
  struct Case {
    std::string args, message;
  } cases[] = {{"--trace /dev/full", "cannot write /dev/full: No space left on device"},
               {"--wav /dev/full", "cannot write /dev/full: No space left on device"},
               {"--screenshot 1:/dev/full", "cannot write /dev/full: No space left on device"},
               {"--frames frames", "cannot write frames/frame0000"}};
  for (const Case& c : cases) {
    if (c.args.starts_with("--record") && !Have("ffmpeg")) continue;
    KivRun r = RunKiv(dir, c.args + " --stop-at 2");
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(Lines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

TEST(Outputs, AStartPastTheShowsEndIsABadOption) {
  // Well past the show's usual length it is refused before the run; just past
  // it, when the show has ended; a scene that would begin only after the
  // stop, when the run stops. A screenshot taken before is kept, and the
  // line says what stays empty.
  const struct {
    const char* args;
    const char* message;
  } cases[] = {{"--start-at 9999", "--start-at 9999 s is past the show's end (about"},
               {"--start-at 370", "--start-at 370 s is past the show's end at"},
               {"--start-at LensScene --stop-at 30 --screenshot 10:s.png",
                "--start-at LensScene does not begin before --stop-at 30 s: nothing was presented"}};
  for (const auto& c : cases) {
    const fs::path dir = kivtest::FreshTestDir("frontend");
    KivRun r = RunKiv(dir, std::string(c.args) + " --wav a.wav --frames f");
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "a.wav")) << c.args;
    if (std::string(c.args).find("s.png") != std::string::npos) {
      EXPECT_TRUE(fs::exists(dir / "s.png"));
    }
  }
  // Without outputs too: nothing would be shown.
  const fs::path dir = kivtest::FreshTestDir("frontend");
  KivRun r = RunKiv(dir, "--start-at LensScene --stop-at 30");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("does not begin before --stop-at 30 s"), std::string::npos) << r.err;
}

// A run that ends early takes none of the screenshots still to come (the
// screen at the end is not the picture at their time): each is named, exit 1.
TEST(Outputs, ScreenshotsARunEndedTooSoonToTakeAreNamed) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  KivRun r = RunKiv(
      dir, "--wav /dev/full --screenshot 0.1:early.png --screenshot 100:a.png --screenshot 1:30:b.png");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Lines(r.err), 2) << r.err;
  EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write a.png (at 100 s), b.png (at 90 s): the run ended at"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "early.png"));
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
}

// Names are file names: not ffmpeg's protocols or options, whatever they look like.
TEST(Outputs, NamesAreFileNamesOnly) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  std::vector<std::pair<std::string, std::string>> cases = {{"--wav -a.wav", "-a.wav"},
                                                            {"--screenshot 1:pipe:1", "pipe:1"},
                                                            {"--trace '$(touch x)'", "$(touch x)"}};
  if (Have("ffmpeg"))
    for (const char* name : {"pipe:1", "-y.mp4", "a;b.mp4"})
      cases.push_back({std::string("--record '") + name + "'", name});
  for (const auto& [args, file] : cases) {
    KivRun r = RunKiv(dir, args + " --stop-at 1.5");
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << args;
    EXPECT_GT(fs::file_size(dir / file), 0u) << args;
    // Nothing but the closing page reaches stdout.
    EXPECT_LT(r.out.size(), 4000u) << args;
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// SIGTERM, SIGHUP, or SIGINT as a terminal's Ctrl+C sends it (to the whole
// process group), ends the run in order: the WAV's header counts the samples, the
// video is muxed from what was recorded, no temporary file stays.
TEST(Outputs, SignalsEndTheRunCleanly) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  const bool video = Have("ffmpeg") && Have("ffprobe");
  for (auto [signal, code] : {std::pair{"TERM", 143}, {"INT", 130}, {"HUP", 129}}) {
    const std::string wav = std::string(signal) + ".wav", mp4 = std::string(signal) + ".mp4";
    // setsid gives the run its own process group, as a terminal does;
    // the signal comes once the sound file has grown past its first second.
    const fs::path script = dir / (std::string(signal) + ".sh");
    std::ofstream(script) << "cd '" << dir.string() << "'\nsetsid '" << Kiv().string()
                          << "' --headless --no-progress --data '" << kivtest::DataDir().string()
                          << "' --stop-at 300 --wav " << wav << (video ? " --record " + mp4 : "")
                          << " >/dev/null 2>" << signal << ".err &\np=$!\ni=0\n"
                          << "while [ \"$(stat -c %s " << wav << " 2>/dev/null || echo 0)\" -lt 200000 ] && "
                          << "[ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          << "kill -s " << signal << " -- -$p\nwait $p\necho $?\n";
    kivtest::ShellResult r = kivtest::Shell("bash '" + script.string() + "'");
    EXPECT_EQ(std::atoi(r.out.c_str()), code)
        << signal << ": " << r.out << kivtest::Slurp(dir / (std::string(signal) + ".err"));
    std::string d = kivtest::Slurp(dir / wav);
    ASSERT_GT(d.size(), 200000u) << signal;
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8 | uint8_t(d[at + 2]) << 16 |
                      uint32_t(uint8_t(d[at + 3])) << 24);
    };
    EXPECT_EQ(le32(4), d.size() - 8) << signal;
    EXPECT_EQ(le32(40), d.size() - 44) << signal;
    if (video) {
      kivtest::ShellResult duration = kivtest::Shell(
          "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + (dir / mp4).string() + "'", false);
      EXPECT_GT(std::atof(duration.out.c_str()), 0.5) << signal << ": " << duration.out;
    }
  }
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// A full disk is named as such, and the files keep what reached it: the
// WAV's header counts the samples on the disk (a 3 MB file system in a
// mount namespace of the test's own; skipped where none can be made).
TEST(Outputs, AFullDiskIsNamedAndTheWavSaysWhatItHolds) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  fs::create_directories(dir / "small");
  const std::string run = "'" + Kiv().string() + "' --headless --no-progress --data '" +
                          kivtest::DataDir().string() + "' --stop-at 100 ";
  // The messages go outside the small file system, which has no room for them.
  const fs::path script = dir / "full.sh";
  std::ofstream(script) << "mount -t tmpfs -o size=3m none '" << (dir / "small").string() << "' || exit\ncd '"
                        << (dir / "small").string() << "'\n"
                        << run << "--wav a.wav 2>../wav.err\necho $?\nod -A n -t u4 -j 40 -N 4 a.wav\n"
                        << "stat -c %s a.wav\ncat ../wav.err\nrm -f a.wav\n"
                        << (Have("ffmpeg")
                                ? run + "--record a.mp4 2>../mp4.err\necho $?\ncat ../mp4.err\nls -A\n"
                                : std::string());
  kivtest::ShellResult r = kivtest::Shell("unshare -rm sh '" + script.string() + "' 2>&1", false);
  if (r.out.find("mount:") != std::string::npos || r.out.find("unshare:") != std::string::npos)
    GTEST_SKIP() << "no file system of the test's own: " << r.out;
  std::istringstream lines(r.out);
  int code = 0;
  uint64_t data = 0, size = 0;
  lines >> code >> data >> size;
  EXPECT_EQ(code, 1) << r.out;
  EXPECT_GT(size, 2000000u) << r.out;
  EXPECT_EQ(data, size - 44) << r.out;
  EXPECT_NE(r.out.find("kiv: cannot write a.wav: No space left on device"), std::string::npos) << r.out;
  if (Have("ffmpeg")) {
    // The video's encoder or the sound kept beside it meets the full disk first.
    const size_t at = r.out.find("1\nkiv: cannot write a.mp4: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at + 2, r.out.find('\n', at + 2) - at - 2);
    EXPECT_TRUE(line.find("ffmpeg failed to encode the video: No space left on device") !=
                    std::string::npos ||
                line.find("cannot keep the sound beside it: No space left on device") != std::string::npos)
        << line;
    EXPECT_EQ(r.out.find(".kiv-record"), std::string::npos) << r.out;
  }
}

// The window's display going away (its X server ended) ends the run as
// SIGHUP does: one line, exit 129, the WAV's header counting its samples, the
// video muxed, no temporary files (the X library ended the process, leaving
// a WAV of 0 samples and no video).
TEST(Outputs, ALostDisplayEndsTheRunLikeSighup) {
  if (!Have("Xvfb")) GTEST_SKIP() << "no Xvfb";
  const bool video = Have("ffmpeg") && Have("ffprobe");
  const fs::path dir = kivtest::FreshTestDir("frontend");
  const fs::path script = dir / "x.sh";
  // Xvfb picks a free display and says which; it is ended once the sound
  // file has grown past 300 KB (the window runs in real time).
  std::ofstream(script)
      << "cd '" << dir.string() << "'\nXvfb -displayfd 3 -screen 0 800x600x24 3>display "
      << ">/dev/null 2>&1 &\nx=$!\ni=0\nwhile [ ! -s display ] && [ $i -lt 6000 ]; do sleep 0.05; "
      << "i=$((i+1)); done\nDISPLAY=:$(cat display) SDL_AUDIODRIVER=dummy "
      << "ASAN_OPTIONS=detect_leaks=0 '" << Kiv().string() << "' --no-progress --data '"
      << kivtest::DataDir().string() << "' --stop-at 120 --wav a.wav" << (video ? " --record a.mp4" : "")
      << " >/dev/null 2>err &\np=$!\ni=0\n"
      << "while [ \"$(stat -c %s a.wav 2>/dev/null || echo 0)\" -lt 300000 ] && [ $i -lt 6000 ]; "
      << "do sleep 0.05; i=$((i+1)); done\nkill $x\nwait $p\necho $?\n";
  kivtest::ShellResult r = kivtest::Shell("bash '" + script.string() + "'", false);
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  EXPECT_EQ(std::atoi(r.out.c_str()), 129) << r.out << err;
  EXPECT_NE(err.find("kiv: the display went away at"), std::string::npos) << err;
  EXPECT_EQ(Lines(err), video ? 2 : 1) << err;  // and "recorded a.mp4"
  std::string d = kivtest::Slurp(dir / "a.wav");
  ASSERT_GT(d.size(), 300000u) << err;
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8 | uint8_t(d[at + 2]) << 16 |
                    uint32_t(uint8_t(d[at + 3])) << 24);
  };
  EXPECT_EQ(le32(40), d.size() - 44);
  if (video) {
    kivtest::ShellResult duration = kivtest::Shell(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + (dir / "a.mp4").string() + "'",
        false);
    EXPECT_GT(std::atof(duration.out.c_str()), 1.0) << duration.out;
  }
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// Every picture written is the 4:3 screen (640x480 unless asked otherwise),
// whatever the mode; each is the mode's own picture scaled by
// output::ScaleFrame, as the video's frames are.
TEST(Pictures, AreTheMonitorsPictureAtOneSize) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  // The titles' 320x200 and the 320x400 before the lens.
  KivRun a = RunKiv(dir, "--stop-at 45 --every 140 --frames native --frame-size native");
  KivRun b = RunKiv(dir, "--stop-at 45 --every 140 --frames screen --screenshot 44:shot.png");
  KivRun c = RunKiv(dir, "--stop-at 45 --every 140 --frames large --frame-size 1024x768");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  ASSERT_EQ(c.code, 0) << c.err;
  std::set<std::pair<int, int>> nativeSizes;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dir / "native")) {
    const pc::Frame native = ReadPng(e.path());
    nativeSizes.insert({native.width, native.height});
    for (auto [folder, w, h] : {std::tuple{"screen", 640, 480}, {"large", 1024, 768}}) {
      const pc::Frame shown = ReadPng(dir / folder / e.path().filename());
      ASSERT_EQ(shown.width, w) << e.path().filename();
      ASSERT_EQ(shown.height, h) << e.path().filename();
      pc::Frame expected;
      output::ScaleFrame(native, w, h, expected);
      EXPECT_TRUE(shown.rgb == expected.rgb) << folder << "/" << e.path().filename();
    }
    ++compared;
  }
  EXPECT_GE(compared, 20);
  EXPECT_TRUE(nativeSizes.count({320, 200}) && nativeSizes.count({320, 400})) << nativeSizes.size();
  const pc::Frame shot = ReadPng(dir / "shot.png");
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);
}

// A screenshot at T is the picture on the screen at T: that of the last
// retrace at or before T, also when the program changed the picture just
// after that retrace (the credits move their start line right after each).
TEST(Pictures, AScreenshotIsThePictureOnTheScreenAtItsTime) {
  const fs::path dir = kivtest::FreshTestDir("frontend");
  KivRun frames =
      RunKiv(dir, "--clock 12:00:00 --start-at 269.8 --stop-at 270.1 --frames f --frame-size native");
  ASSERT_EQ(frames.code, 0) << frames.err;
  auto frame = [&](int retrace) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", retrace);
    return ReadPng(dir / "f" / name);
  };
  // The first retrace from 269.9 s on whose picture the next one changes.
  int changed = 0;
  for (int r = 18893; r < 18903 && !changed; ++r)
    if (frame(r).rgb != frame(r + 1).rgb) changed = r;
  ASSERT_NE(changed, 0);
  const double at = changed / 70.0, next = (changed + 1) / 70.0;
  std::string args = "--clock 12:00:00 --start-at 269.8 --stop-at 270.1 --frame-size native";
  const double times[] = {at, at + 0.005, next - 0.0005, next};
  for (int i = 0; i < 4; ++i) {
    char arg[64];
    // Rounded up: a retrace's own time is the start of its frame.
    std::snprintf(arg, sizeof arg, " --screenshot %.7f:s%d.png", std::ceil(times[i] * 1e7) / 1e7, i);
    args += arg;
  }
  KivRun shots = RunKiv(dir, args);
  ASSERT_EQ(shots.code, 0) << shots.err;
  for (int i = 0; i < 4; ++i) {
    const pc::Frame shot = ReadPng(dir / ("s" + std::to_string(i) + ".png"));
    EXPECT_TRUE(shot.rgb == frame(i < 3 ? changed : changed + 1).rgb) << times[i] << " s";
  }
}

// The video shows the pictures the PNGs show (H.264 keeps them close, not
// exact): a frame held for several retraces, in the titles' 400-line mode and
// in the lens's 200-line one, taken from the MP4 by its number.
TEST(Record, TheVideosFramesAreThePictures) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  for (const char* span : {"--start-at 10 --stop-at 13", "--start-at 44 --stop-at 46"}) {
    const fs::path dir = kivtest::FreshTestDir("frontend");
    KivRun r = RunKiv(dir, std::string(span) + " --record a.mp4 --video sd --every 1 --frames f");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "f")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);
    // A picture (not a flat screen) that stays for five retraces: its middle one.
    auto spread = [](const pc::Frame& f) {
      double sum = 0;
      for (size_t i = 0; i < f.rgb.size(); ++i) sum += std::abs(int(f.rgb[i]) - int(f.rgb[i % 3]));
      return f.rgb.empty() ? 0 : sum / double(f.rgb.size());
    };
    size_t held = 0;
    pc::Frame png;
    for (size_t i = 2; i + 2 < files.size() && !held; ++i)
      if (fs::equivalent(files[i - 2], files[i + 2]) && fs::equivalent(files[i - 2], files[i]) &&
          spread(png = ReadPng(files[i])) > 2)
        held = i;
    ASSERT_NE(held, 0u) << span;
    ASSERT_EQ(png.width, 640);
    kivtest::ShellResult v =
        kivtest::Shell("ffmpeg -v error -i '" + (dir / "a.mp4").string() + "' -vf 'select=eq(n\\," +
                           std::to_string(held) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                       false);
    ASSERT_EQ(v.out.size(), png.rgb.size()) << span;
    double difference = 0;
    for (size_t i = 0; i < png.rgb.size(); ++i)
      difference += std::abs(int(uint8_t(v.out[i])) - int(png.rgb[i]));
    difference /= double(png.rgb.size());
    EXPECT_LT(difference, 4.0) << span << ": frame " << held;
    EXPECT_GT(spread(png), 4 * difference) << span;
    // Recording alone, kiv reads the pictures where they lie in video memory
    // instead of copying them, and repeats a frame without a look at it when
    // nothing it is made of has changed (the span holds such frames): the
    // very same video.
    KivRun alone = RunKiv(dir, std::string(span) + " --record b.mp4 --video sd");
    ASSERT_EQ(alone.code, 0) << alone.err;
    auto frames = [&](const char* video) {
      return kivtest::Shell(
                 "ffmpeg -v error -i '" + (dir / video).string() + "' -map 0:v -f framemd5 - | grep -v '^#'",
                 false)
          .out;
    };
    const std::string a = frames("a.mp4");
    EXPECT_GT(std::count(a.begin(), a.end(), '\n'), 100) << span;
    EXPECT_TRUE(a == frames("b.mp4")) << span;
  }
}

// A video to kiv's standard output, to a pipe or to a FIFO with a reader is
// fragmented MP4 (it needs no seeking back); a FIFO nobody reads is refused
// before the run.
TEST(Record, PipesAndFifosGetAStreamableVideo) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  const std::string run = "cd '" + dir.string() + "' && '" + Kiv().string() +
                          "' --headless --no-progress --stop-at 3 --data '" + kivtest::DataDir().string() +
                          "' ";
  ASSERT_EQ(kivtest::Shell("mkfifo '" + (dir / "fifo").string() + "'").code, 0);
  const struct {
    std::string command, video;
  } cases[] = {{"(" + run + "--record /dev/stdout > out.mp4) 2>/dev/null", "out.mp4"},
               {"(" + run + "--record /dev/stdout | cat > piped.mp4) 2>/dev/null", "piped.mp4"},
               {"(cat '" + (dir / "fifo").string() + "' > '" + (dir / "read.mp4").string() + "' &) && " +
                    run + "--record fifo",
                "read.mp4"}};
  for (const auto& c : cases) {
    kivtest::ShellResult r = kivtest::Shell(c.command);
    EXPECT_EQ(r.code, 0) << c.command << ": " << r.out;
    // The closing page stays off an output that is kiv's standard output.
    kivtest::ShellResult d =
        kivtest::Shell("sleep 0.2; ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                       (dir / c.video).string() + "'");
    EXPECT_NEAR(std::atof(d.out.c_str()), 3.0, 0.1) << c.command << ": " << d.out;
  }
  kivtest::ShellResult r = kivtest::Shell(run + "--record fifo");
  EXPECT_NE(r.out.find("kiv: cannot write fifo: no process reads the FIFO"), std::string::npos) << r.out;
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// An encoder that dies while the show runs ends the run (exit 1, one line),
// and the video keeps what it had encoded until then, with its sound: the
// sound is kept by kiv itself and encoded only at the mux, so no encoder of
// it runs beside the show.
TEST(Record, ADyingEncoderKeepsWhatItHadEncoded) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  const fs::path dir = kivtest::FreshTestDir("frontend");
  const fs::path script = dir / "kill.sh";
  // Once a part of the video has grown past 300 KB, its encoder is killed.
  std::ofstream(script)
      << "cd '" << dir.string() << "'\n'" << Kiv().string() << "' --headless --no-progress --data '"
      << kivtest::DataDir().string() << "' --stop-at 200 --record k.mp4 2>k.err &\np=$!\ni=0\n"
      << "while [ $i -lt 1200 ]; do s=$(stat -c %s .kiv-record-video-* 2>/dev/null | sort -n | "
         "tail -1); [ \"${s:-0}\" -gt 300000 ] && break; sleep 0.05; i=$((i+1)); done\n"
      << "sound=0; for c in $(cat /proc/$p/task/*/children); do grep -q s16 /proc/$c/cmdline && "
         "sound=$((sound+1)); done\n"
      << "for c in $(cat /proc/$p/task/*/children); do grep -q rawvideo /proc/$c/cmdline && "
         "kill -KILL $c; done\nwait $p\necho $? $sound\n";
  kivtest::ShellResult r = kivtest::Shell("bash '" + script.string() + "'");
  const std::string err = kivtest::Slurp(dir / "k.err");
  EXPECT_EQ(std::atoi(r.out.c_str()), 1) << r.out << err;
  EXPECT_EQ(Lines(err), 1) << err;
  EXPECT_NE(err.find("kiv: cannot write k.mp4: ffmpeg failed to encode the video"), std::string::npos) << err;
  EXPECT_NE(err.find("the video keeps what was encoded until then"), std::string::npos) << err;
  kivtest::ShellResult d =
      kivtest::Shell("ffprobe -v error -select_streams v -show_entries format=duration -of csv=p=0 '" +
                         (dir / "k.mp4").string() + "'",
                     false);
  EXPECT_GT(std::atof(d.out.c_str()), 1.0) << d.out;
  int code = -1, soundEncoders = -1;
  std::sscanf(r.out.c_str(), "%d %d", &code, &soundEncoders);
  EXPECT_EQ(soundEncoders, 0) << "an encoder of the sound ran beside the show";
  kivtest::ShellResult a =
      kivtest::Shell("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 '" +
                         (dir / "k.mp4").string() + "'",
                     false);
  EXPECT_GT(std::atof(a.out.c_str()), 1.0) << "the kept video has its sound: " << a.out;
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

}  // namespace

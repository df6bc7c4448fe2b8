// The kiv front end: options, scripted keys, and the files a run writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/options.h"
#include "frontend/runner.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

fs::path Kiv() { return fs::path(KIV_BINARY_DIR) / "kiv"; }
fs::path Out(const std::string& name) {
  fs::path dir = fs::path(KIV_BINARY_DIR) / "test-output" / "frontend";
  fs::create_directories(dir);
  return dir / name;
}

// The shell's command -v succeeds only if the tool is found. Its output is discarded, so the exit
// status alone decides.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each bad command line gets one line naming the option (and what it needs
// or what was wrong with its value) and exit code 2, before anything runs.
TEST(Options, BadOptionsGiveOneLineAndExitCode2) {
  const std::pair<const char*, const char*> cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"--cpu z80", "bad value for --cpu: 'z80'"},
      {"--stop-at soon", "bad value for --stop-at: 'soon'"},
      {"--stop-at inf", "bad value for --stop-at: 'inf'"},
      {"--stop-at 1e30", "bad value for --stop-at: '1e30'"},
      {"--stop-at 99999999999999999999", "bad value for --stop-at"},
      {"--stop-at 0x10", "bad value for --stop-at: '0x10'"},
      {"--start-at 99:99:99", "bad value for --start-at: '99:99:99'"},
      {"--stop-at", "option --stop-at needs a time"},
      {"--start-at", "option --start-at needs a time or a scene"},
      {"--screenshot 12", "bad value for --screenshot: '12'"},
      {"--screenshot", "option --screenshot needs T:FILE"},
      {"--keys 5:NOKEY", "bad value for --keys: '5:NOKEY'"},
      {"--keys 1e30:ESC", "bad value for --keys"},
      {"--gus-ram 300", "bad value for --gus-ram: '300'"},
      {"--gus-port 22", "bad value for --gus-port: '22'"},
      {"--gus-port 0x240", "bad value for --gus-port: '0x240'"},
      {"--every 0", "bad value for --every: '0'"},
      {"--every ' 5'", "bad value for --every"},
      {"--clock 25:00:00", "bad value for --clock: '25:00:00'"},
      {"--clock 12:60:00", "bad value for --clock: '12:60:00'"},
      {"--clock", "option --clock needs a time of day"},
      {"--scale", "option --scale needs a number"},
      {"--frame-size 10x10", "bad value for --frame-size: '10x10'"},
      {"--record --headless", "option --record needs a file name"},
      {"--wav", "option --wav needs a file name"},
      {"--start-at NoSuchScene", "bad value for --start-at: 'NoSuchScene'"},
      {"--stop-at=", "bad value for --stop-at: ''"},
      {"--stop-at=soon", "bad value for --stop-at: 'soon'"},
      {"--headless=1", "option --headless takes no value"},
      {"--bogus=1", "unknown option --bogus"},
      {"--stop-at=10 --stop-at 20", "option --stop-at given twice"}};
  for (auto [args, message] : cases) {
    kivtest::ShellResult r = kivtest::Shell(Kiv().string() + " " + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << args << ": " << r.out;
  }
}

TEST(Options, ParsesTimesKeysAndMachineSettings) {
  // A key entry is a time, a colon and a key name. The time may itself contain a colon, so
  // 1:30:ESC is ESC at 1:30, while 95.5 is plain seconds.
  const char* argv[] = {"kiv",        "--keys",  "1:30:ESC,95.5:space", "--clock",  "07:30:00",
                        "--gus-port", "240",     "--gus-ram",           "256",      "--emm",
                        "--cpu",      "386dx40", "--start-at",          "lensscene"};
  frontend::Options o;
  std::string error;
  ASSERT_TRUE(frontend::ParseOptions(int(std::size(argv)), const_cast<char**>(argv), o, error)) << error;
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_DOUBLE_EQ(o.keys[0].seconds, 90);
  // Keys are stored as PC keyboard scan codes: 0x01 is Esc and 0x39 the space bar.
  EXPECT_EQ(o.keys[0].scanCode, 0x01);
  EXPECT_EQ(o.keys[1].scanCode, 0x39);
  EXPECT_EQ(o.machine.timeOfDaySeconds, 7u * 3600 + 30 * 60);
  // The port is read as hexadecimal without a prefix: 240 means 0x240, and the form with 0x is
  // refused in the test above.
  EXPECT_EQ(o.machine.gus.basePort, 0x240);
  EXPECT_EQ(o.machine.gus.memoryKB, 256u);
  EXPECT_TRUE(o.machine.emmInstalled);
  EXPECT_STREQ(o.machine.cpu->name, "386dx40");
  // The scene was given in lower case; the option stores the name in its proper spelling.
  EXPECT_EQ(o.startAtScene, "LensScene");
}

// "--option=value" is the option and its value in one word, as getopt_long takes them.
TEST(Options, TakeAValueJoinedByAnEqualsSign) {
  const char* argv[] = {"kiv",
                        "--stop-at=1:05",
                        "--start-at=LensScene",
                        "--record=a=b.mp4",
                        "--keys=3:ESC",
                        "--screenshot=2:--x.png",
                        "--headless"};
  frontend::Options o;
  std::string error;
  ASSERT_TRUE(frontend::ParseOptions(int(std::size(argv)), const_cast<char**>(argv), o, error)) << error;
  EXPECT_DOUBLE_EQ(o.stopAt, 65);
  EXPECT_EQ(o.startAtScene, "LensScene");
  EXPECT_EQ(o.record, "a=b.mp4");
  ASSERT_EQ(o.keys.size(), 1u);
  ASSERT_EQ(o.screenshots.size(), 1u);
  EXPECT_EQ(o.screenshots[0].file, "--x.png");
  EXPECT_TRUE(o.headless);
}

// No run can produce -1, so this value left over means that the key was never seen.
double g_keySeen = -1;
uint16_t g_key = 0;
// Stands in for the program run by the Runner. Each pass of the loop spends machine time, which
// lets the clock move on to the moment when the scripted key is due.
void WaitForAKey() {
  while (!DosInputReady()) Spend(100);
  // Taken before the key is read, so it is the time at which the key became available.
  g_keySeen = pc::Current().seconds();
  g_key = BiosReadKey();
  // The exit code given here is what Run returns to the test.
  DosExit(0);
}

TEST(Runner, ScriptedKeysReachTheBiosBufferOnTime) {
  frontend::Options o;
  o.headless = true;
  o.progress = false;
  o.dataDir = kivtest::DataDir();
  o.keys = {{2.5, 0x01}};
  // The options are filled in directly here, so the mark that keys were given has to be set along
  // with the list.
  o.keysGiven = true;
  frontend::Runner runner(o);
  EXPECT_EQ(runner.Run(&WaitForAKey), 0);
  // The BIOS returns the scan code in the high byte and the character in the low byte: Esc is 0x01
  // and 0x1B.
  EXPECT_EQ(g_key, 0x011B);
  EXPECT_NEAR(g_keySeen, 2.5, 0.001);
}

TEST(Runner, HeadlessRunWritesScreenshotsWavAndTrace) {
  fs::path shot = Out("shot.png"), wav = Out("run.wav"), trace = Out("run.trace");
  // A picture left by an earlier run would otherwise satisfy the check that the file exists.
  fs::remove(shot);
  // The program is started from the data directory, so the output paths have to stay valid after
  // the change of directory. The screenshot at 2 seconds comes before the stop at 3.
  kivtest::ShellResult r =
      kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv().string() +
                     " --headless --no-progress --stop-at 3 --screenshot 2:" + shot.string() + " --wav " +
                     wav.string() + " --trace " + trace.string());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::exists(shot));
  std::string t = kivtest::Slurp(trace);
  // On failure only the first 400 characters of the trace are printed, to keep the message
  // readable.
  EXPECT_NE(t.find(" scene IntroTitles start"), std::string::npos) << t.substr(0, 400);
  EXPECT_NE(t.find(" mode planar"), std::string::npos);
}

TEST(Runner, WindowedAndHeadlessRunsShowTheSameFrames) {
  if (!Have("xvfb-run")) GTEST_SKIP() << "xvfb-run not installed";
  fs::path a = Out("frames-headless"), b = Out("frames-window");
  // Both directories start empty, because the loop below compares whatever files it finds and
  // would count stale frames as well.
  fs::remove_all(a);
  fs::remove_all(b);
  // Both runs share these options, so they pick the same frames and differ only in how they are
  // shown.
  std::string common = " --no-progress --stop-at 4 --every 35 --frames ";
  kivtest::ShellResult h = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv().string() +
                                          " --headless" + common + a.string());
  ASSERT_EQ(h.code, 0) << h.out;
  kivtest::ShellResult w =
      kivtest::Shell("cd " + kivtest::DataDir().string() +
                     // The window's system libraries are loaded and unloaded at run time and
                     // keep allocations the leak checker cannot attribute; the headless runs
                     // stay leak-checked.
                     " && SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + Kiv().string() +
                     common + b.string());
  ASSERT_EQ(w.code, 0) << w.out;
  // Without a window the second run would be headless too, and comparing it with the first would
  // prove nothing.
  if (w.out.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << w.out;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(a)) {
    // The file name pairs the frames: a headless frame without a twin stops the test, while
    // differing contents are reported and the loop goes on.
    fs::path other = b / entry.path().filename();
    ASSERT_TRUE(fs::exists(other)) << other;
    EXPECT_EQ(kivtest::Slurp(entry.path()), kivtest::Slurp(other)) << entry.path().filename();
    ++compared;
  }
  // At 70 frames a second, 4 seconds are 280 frames, and every 35th makes 8. Seven leaves room for
  // one at the edge, and the minimum keeps an empty directory from passing.
  EXPECT_GE(compared, 7);
}

TEST(Runner, RecordingHas70FramesPerSecond) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  fs::path video = Out("short.mp4");
  fs::remove(video);
  kivtest::ShellResult r = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv().string() +
                                          " --headless --no-progress --stop-at 2 --record " + video.string());
  ASSERT_EQ(r.code, 0) << r.out;
  // With -count_frames ffprobe decodes the stream and counts, instead of relying on a number
  // stored in the file.
  kivtest::ShellResult frames = kivtest::Shell(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      video.string());
  // 2 seconds at 70 frames a second.
  EXPECT_EQ(std::atoi(frames.out.c_str()), 140) << frames.out;
  kivtest::ShellResult audio = kivtest::Shell(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " + video.string());
  // ffprobe prints nothing when the file has no audio stream; the length is checked only if there
  // is one.
  if (!audio.out.empty()) {
    EXPECT_NEAR(std::atof(audio.out.c_str()), 2.0, 0.1) << audio.out;
  }
}

}  // namespace

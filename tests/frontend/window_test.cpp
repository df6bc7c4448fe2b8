// The window as a viewer sees it: runs under a virtual X server with SDL's
// dummy audio driver, looked at through screenshots of the X screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Key=value pairs the scripts below print on their last line.
double Field(const std::string& out, const std::string& key) {
  size_t at = out.rfind(key + "=");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size() + 1);
}

// Runs `body` (sh) on a 960x720 virtual screen, the size of the window at
// --scale 3, in the data directory. $KIV is the program, $DIR a scratch folder.
// `lit FILE` prints the fraction of the screen that is not black.
kivtest::ShellResult InWindow(const fs::path& dir, const std::string& env, const std::string& body) {
  fs::path script = dir / "run.sh";
  std::ofstream(script)
      << "KIV=\"timeout 60 " << (fs::path(KIV_BINARY_DIR) / "kiv").string() << "\"\nDIR=" << dir.string()
      << "\ncd " << kivtest::DataDir().string() << "\n"
      << "lit() { convert \"$1\" -colorspace gray -threshold 8% -format '%[fx:mean]' info:; }\n"
      << "now() { date +%s.%N; }\n"
      << body;
  // The window's system libraries keep allocations the leak checker cannot
  // attribute; the headless runs stay leak-checked.
  return kivtest::Shell("ASAN_OPTIONS=detect_leaks=0 " + env +
                        " timeout 120 xvfb-run -a -s '-screen 0 960x720x24' sh " + script.string());
}

// Where a scene starts in a headless run of the whole show (from its trace).
double SceneStart(const std::string& scene) {
  static std::vector<kivtest::TraceEvent> events;
  if (events.empty()) {
    fs::path trace = fs::path(KIV_BINARY_DIR) / "test-output" / "frontend" /
                     ("window-show-" + std::to_string(getpid()) + ".trace");
    fs::create_directories(trace.parent_path());
    kivtest::Shell("cd " + kivtest::DataDir().string() + " && " +
                   (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --headless --no-progress --trace " +
                   trace.string());
    events = kivtest::ReadTrace(trace);
    fs::remove(trace);
  }
  for (const kivtest::TraceEvent& e : events)
    if (e.category == "scene" && e.text == scene + " start") return e.t;
  return -1;
}

bool CanRunWindow() { return Have("xvfb-run") && Have("import") && Have("convert"); }

TEST(Window, StartAtPlaysFromTheSceneOrTimeInRealTime) {
  if (!CanRunWindow()) GTEST_SKIP() << "xvfb-run or imagemagick not installed";
  // The lens scene shows its picture at once.
  const double lens = SceneStart("LensScene");
  ASSERT_GT(lens, 0);
  const struct {
    std::string startAt;
    double played;
  } cases[] = {{"LensScene", 6}, {std::to_string(lens + 2), 5}};
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend") / c.startAt;
    const double stopAt = (c.startAt == "LensScene" ? lens : std::atof(c.startAt.c_str())) + c.played;
    fs::create_directories(dir);
    kivtest::ShellResult r = InWindow(dir, "SDL_AUDIODRIVER=dummy",
                                      "t0=$(now)\n"
                                      "$KIV --no-progress --start-at " +
                                          c.startAt + " --stop-at " + std::to_string(stopAt) +
                                          " >$DIR/out 2>$DIR/err &\n"
                                          "pid=$!; best=0\n"
                                          "for i in $(seq 1 40); do\n"
                                          "  sleep 0.5\n"
                                          "  import -window root $DIR/shot.png 2>/dev/null || continue\n"
                                          "  l=$(lit $DIR/shot.png); best=$(echo \"$l $best\" | awk '{print "
                                          "($1>$2)?$1:$2}')\n"
                                          "  kill -0 $pid 2>/dev/null || break\n"
                                          "done\n"
                                          "wait $pid; code=$?\n"
                                          "echo lit=$best code=$code elapsed=$(echo \"$(now) $t0\" | awk "
                                          "'{print $1-$2}')\n");
    std::string err = kivtest::Slurp(dir / "err");
    if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
    EXPECT_EQ(Field(r.out, "code"), 0) << c.startAt << ": " << r.out << err;
    EXPECT_GT(Field(r.out, "lit"), 0.5) << c.startAt << ": the window stayed dark: " << r.out;
    // Paced by the audio from the start point on: about the played span, plus
    // the fast run up to it and the X server's start.
    double elapsed = Field(r.out, "elapsed");
    EXPECT_GT(elapsed, c.played * 0.9) << c.startAt;
    EXPECT_LT(elapsed, c.played + 30) << c.startAt;
    EXPECT_EQ(err, "") << c.startAt;
  }
}

TEST(Window, SoundAndPictureOpenSeparatelyWithOneLineEach) {
  if (!CanRunWindow()) GTEST_SKIP() << "xvfb-run or imagemagick not installed";
  const double lens = SceneStart("LensScene");
  ASSERT_GT(lens, 0);
  const struct {
    const char* env;  // for kiv, inside the virtual X session
    bool window;
    const char* line;  // the one line on stderr, "" for none
  } cases[] = {
      {"SDL_AUDIODRIVER=dummy", true, ""},
      {"SDL_AUDIODRIVER=alsa", true, "playing without it"},  // no sound card here
      {"SDL_AUDIODRIVER=nosuch", true, "playing without it"},
      {"SDL_AUDIODRIVER=dummy DISPLAY=", false, "running headless"},
  };
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend");
    kivtest::ShellResult r =
        InWindow(dir, "",
                 std::string(c.env) + " $KIV --no-progress --start-at LensScene --stop-at " +
                     std::to_string(lens + 5) +
                     " >$DIR/out 2>$DIR/err &\n"
                     "t0=$(now); pid=$!; best=0\n"
                     "for i in $(seq 1 16); do\n"
                     "  sleep 0.5\n"
                     "  import -window root $DIR/shot.png 2>/dev/null || continue\n"
                     "  l=$(lit $DIR/shot.png); best=$(echo \"$l $best\" | awk '{print ($1>$2)?$1:$2}')\n"
                     "  kill -0 $pid 2>/dev/null || break\n"
                     "done\n"
                     "wait $pid; code=$?\n"
                     "echo lit=$best code=$code elapsed=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n");
    std::string err = kivtest::Slurp(dir / "err");
    EXPECT_EQ(Field(r.out, "code"), 0) << c.env << ": " << r.out << err;
    if (c.window) {
      EXPECT_GT(Field(r.out, "lit"), 0.5) << c.env << ": no picture";
      EXPECT_GT(Field(r.out, "elapsed"), 4.5) << c.env << ": not paced";  // five seconds played
    } else {
      EXPECT_EQ(Field(r.out, "lit"), 0) << c.env;
    }
    if (*c.line) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.env << ": " << err;
      EXPECT_NE(err.find(c.line), std::string::npos) << c.env << ": " << err;
    } else {
      EXPECT_EQ(err, "") << c.env;
    }
  }
}

TEST(Window, ClosingPageStaysUntilAKeyAClickOrFifteenSeconds) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  const double credits = SceneStart("CreditsScrollerScene");
  ASSERT_GT(credits, 0);
  const struct {
    const char* name;
    const char* dismiss;  // run once the page is seen
    double lo, hi;        // seconds from then to the end of the run
  } cases[] = {
      {"key", "xdotool key space", 0, 3},
      {"click", "xdotool mousemove 480 360 click 1", 0, 3},
      {"nothing", "true", 12, 18},
  };
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend");
    // The page is the text mode's two colours on about a tenth of the screen.
    kivtest::ShellResult r =
        InWindow(dir, "SDL_AUDIODRIVER=dummy",
                 "$KIV --no-progress --start-at CreditsScrollerScene --keys " + std::to_string(credits + 1) +
                     ":ESC >$DIR/out 2>$DIR/err &\n"
                     "pid=$!; seen=0\n"
                     "for i in $(seq 1 60); do\n"
                     "  sleep 0.5\n"
                     "  import -window root $DIR/shot.png 2>/dev/null || continue\n"
                     "  colours=$(convert $DIR/shot.png -format '%k' info:); l=$(lit $DIR/shot.png)\n"
                     "  if [ \"$colours\" = 2 ] && echo $l | awk '{exit !($1>0.03 && $1<0.3)}'; then seen=1; "
                     "break; fi\n"
                     "  kill -0 $pid 2>/dev/null || break\n"
                     "done\n"
                     "t0=$(now); " +
                     c.dismiss +
                     "\n"
                     "wait $pid; code=$?\n"
                     "echo seen=$seen code=$code after=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n");
    std::string out = kivtest::Slurp(dir / "out");
    EXPECT_EQ(Field(r.out, "seen"), 1) << c.name << ": no closing page in the window: " << r.out;
    EXPECT_EQ(Field(r.out, "code"), 0) << c.name << ": " << r.out;
    const double after = Field(r.out, "after");
    EXPECT_GE(after, c.lo) << c.name;
    EXPECT_LE(after, c.hi) << c.name;
    EXPECT_NE(out.find("A T O M S T R O M"), std::string::npos) << c.name << ": not on the terminal";
  }
}

// Right seeks 5 s ahead and Space pauses: the frames shown after the seek are
// the frames of a headless run at the same retraces, and the pause holds the
// run back by its length.
TEST(Window, SeekAndPauseKeepTheShowAsItIs) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  const std::string common = " --no-progress --clock 12:00:00 --stop-at 16 --every 35 --frames ";
  kivtest::ShellResult h = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " +
                                          (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --headless" +
                                          common + (dir / "reference").string());
  ASSERT_EQ(h.code, 0) << h.out;
  kivtest::ShellResult r =
      InWindow(dir, "SDL_AUDIODRIVER=dummy",
               "t0=$(now)\n$KIV" + common +
                   "$DIR/frames >$DIR/out 2>$DIR/err &\n"
                   "pid=$!\n"
                   "sleep 2.5; xdotool key Right; sleep 1; xdotool key space; sleep 1.5; "
                   "xdotool key space\n"
                   "wait $pid; code=$?\n"
                   "echo code=$code wall=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n");
  ASSERT_EQ(Field(r.out, "code"), 0) << r.out << kivtest::Slurp(dir / "err");
  std::vector<int> retraces;
  for (const auto& e : fs::directory_iterator(dir / "frames")) {
    const std::string name = e.path().filename().string();
    retraces.push_back(std::stoi(name.substr(5, 6)));
    EXPECT_EQ(kivtest::Slurp(e.path()), kivtest::Slurp(dir / "reference" / name)) << name;
  }
  std::sort(retraces.begin(), retraces.end());
  ASSERT_FALSE(retraces.empty());
  int gaps = 0;
  for (size_t i = 1; i < retraces.size(); ++i)
    if (retraces[i] - retraces[i - 1] > 4 * 70) ++gaps;
  EXPECT_EQ(gaps, 1) << "one jump of 5 s in the frames shown";
  EXPECT_GE(retraces.back(), 15 * 70);
  // 16 s of show less the 5 skipped, plus the pause.
  EXPECT_GE(Field(r.out, "wall"), 12.2) << r.out;
  EXPECT_LE(Field(r.out, "wall"), 20) << r.out;
}

// Tab shows the inspector beside the show, Space pauses and resumes, and the
// period steps one retrace at a time while paused.
TEST(Window, InspectorPauseAndStepFromTheKeyboard) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  kivtest::ShellResult r =
      InWindow(dir, "SDL_AUDIODRIVER=dummy",
               "colours() { convert \"$1\" -format '%k' info:; }\n"
               "count() { ls $DIR/frames 2>/dev/null | wc -l; }\n"
               "$KIV --no-progress --start-at CreditsScrollerScene --frames $DIR/frames --every 1 >$DIR/out "
               "2>$DIR/err &\n"
               "pid=$!\n"
               // A second of the credits shown, however long the run up to them takes.
               "for i in $(seq 1 160); do [ $(count) -ge 70 ] && break; sleep 0.25; done\n"
               "import -window root $DIR/show.png; xdotool key Tab; sleep 1; "
               "import -window root $DIR/inspector.png\n"
               "xdotool key space; sleep 1; paused=$(count); sleep 1; held=$(count)\n"
               "for i in 1 2 3; do xdotool key period; sleep 0.4; done; sleep 0.5; stepped=$(count)\n"
               "xdotool key space; sleep 1; rolling=$(count)\n"
               "xdotool key Escape; sleep 2; xdotool key Return\n"
               "wait $pid; code=$?\n"
               "echo show=$(colours $DIR/show.png) inspector=$(colours $DIR/inspector.png) paused=$paused "
               "held=$held stepped=$stepped rolling=$rolling code=$code\n");
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  EXPECT_EQ(Field(r.out, "code"), 0) << r.out << err;
  // The DAC grid, the voices and the pattern bring many colours the credits lack.
  EXPECT_GT(Field(r.out, "inspector"), Field(r.out, "show") + 40) << r.out;
  EXPECT_GT(Field(r.out, "paused"), 0) << r.out;
  EXPECT_EQ(Field(r.out, "held"), Field(r.out, "paused")) << "no frames while paused: " << r.out;
  EXPECT_EQ(Field(r.out, "stepped"), Field(r.out, "held") + 3) << "one retrace a step: " << r.out;
  // The closing page would hold the window too, but no retrace comes there.
  EXPECT_GT(Field(r.out, "rolling"), Field(r.out, "stepped") + 35)
      << "the credits ended before ESC: " << r.out;
  EXPECT_NE(kivtest::Slurp(dir / "out").find("A T O M S T R O M"), std::string::npos) << r.out;
}

}  // namespace

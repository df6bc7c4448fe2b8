// The window as a viewer sees it: runs under a virtual X server with SDL's
// dummy audio driver, looked at through screenshots of the X screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/viewer.h"
#include "output/picture.h"
#include "platform/bios.h"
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
      << "KIV=\"timeout 300 " << (fs::path(KIV_BINARY_DIR) / "kiv").string() << "\"\nDIR=" << dir.string()
      << "\ncd " << kivtest::DataDir().string() << "\n"
      << "lit() { convert \"$1\" -colorspace gray -threshold 8% -format '%[fx:mean]' info:; }\n"
      << "now() { date +%s.%N; }\n"
      // What the run reports, waited on with a generous limit in seconds:
      // the frames written, the window's title (it says when the show is
      // paused), what it printed.
      << "frames() { ls $DIR/frames 2>/dev/null | wc -l; }\n"
      << "title() { xdotool search --name ATOMSTROM getwindowname 2>/dev/null | head -1; }\n"
      // The frames written once the files being encoded have come out.
      << "settle() { a=$(frames); sleep 1; b=$(frames); while [ $a != $b ]; do a=$b; sleep 1; b=$(frames); "
         "done; "
         "echo $b; }\n"
      << "wait_until() { n=0; while ! eval \"$1\"; do sleep 0.1; n=$((n + 1)); "
         "[ $n -ge $(($2 * 10)) ] && echo \"timed out: $1\" && return 1; done; return 0; }\n"
      << body;
  // The window's system libraries keep allocations the leak checker cannot
  // attribute; the headless runs stay leak-checked.
  return kivtest::Shell("ASAN_OPTIONS=detect_leaks=0 " + env +
                        " timeout 900 xvfb-run -a -s '-screen 0 960x720x24' sh " + script.string());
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
                                          "for i in $(seq 1 600); do\n"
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
    // Paced by the audio from the start point on: at least the played span
    // (plus the fast run up to it and the X server's start, however long
    // they take on a loaded machine).
    double elapsed = Field(r.out, "elapsed");
    EXPECT_GT(elapsed, c.played * 0.9) << c.startAt;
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
      {"SDL_AUDIODRIVER=dummy DISPLAY=:1999", false, "no display (cannot open the display :1999"},
  };
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend");
    kivtest::ShellResult r =
        InWindow(dir, "",
                 std::string(c.env) + " $KIV --no-progress --start-at LensScene --stop-at " +
                     std::to_string(lens + 5) +
                     " >$DIR/out 2>$DIR/err &\n"
                     "t0=$(now); pid=$!; best=0\n"
                     "for i in $(seq 1 600); do\n"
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
    int code;
  } cases[] = {
      {"key", "xdotool key space", 0, 8, 0},
      {"click", "xdotool mousemove 480 360 click 1", 0, 8, 0},
      {"nothing", "true", 9, 40, 0},
      // Fullscreen, a modifier and a seek ahead are no keys that end the page.
      {"F11, Shift and Right", "xdotool key F11 shift Right", 9, 40, 0},
      {"Ctrl+Q", "xdotool key ctrl+q", 0, 8, 0},
      {"SIGINT", "kill -INT $pid", 0, 8, 130},
  };
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend");
    // The page is the text mode's two colours (scaled by nearest neighbour)
    // on about a tenth of the screen.
    kivtest::ShellResult r = InWindow(
        dir, "SDL_AUDIODRIVER=dummy",
        "$KIV --no-progress --filter nearest --start-at CreditsScrollerScene --keys " +
            std::to_string(credits + 1) +
            ":ESC >$DIR/out 2>$DIR/err &\n"
            "pid=$!; seen=0\n"
            "page() { import -window root $DIR/shot.png 2>/dev/null && [ \"$(convert $DIR/shot.png "
            "-format '%k' info:)\" = 2 ] && lit $DIR/shot.png | awk '{exit !($1>0.03 && $1<0.3)}'; }\n"
            // The page is printed on the terminal as the window shows it.
            "wait_until 'grep -q \"A T O M\" $DIR/out' 300 && wait_until page 30 && seen=1\n"
            "t0=$(now); " +
            c.dismiss +
            "\n"
            "wait $pid; code=$?\n"
            "echo seen=$seen code=$code after=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n");
    std::string out = kivtest::Slurp(dir / "out");
    EXPECT_EQ(Field(r.out, "seen"), 1) << c.name << ": no closing page in the window: " << r.out;
    EXPECT_EQ(Field(r.out, "code"), c.code) << c.name << ": " << r.out;
    const double after = Field(r.out, "after");
    EXPECT_GE(after, c.lo) << c.name;
    EXPECT_LE(after, c.hi) << c.name;
    EXPECT_NE(out.find("A T O M S T R O M"), std::string::npos) << c.name << ": not on the terminal";
  }
}

// F11 and Alt+Enter toggle fullscreen while the show is paused and on the
// closing page, and end neither. The title says what SDL has the window as
// ("ATOMSTROM (paused, fullscreen)"): a virtual X server without a window
// manager leaves the window as it was, so the title is what there is to see.
// While paused the lens stays where it was, and one Space goes on with the
// show; on the page, Left (in fullscreen) still seeks back into the show,
// which ends on the page again.
TEST(Window, FullscreenWhilePausedAndOnTheClosingPage) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  const double lens = SceneStart("LensScene"), credits = SceneStart("CreditsScrollerScene");
  ASSERT_GT(lens, 0);
  ASSERT_GT(credits, 0);
  const struct {
    const char* name;
    std::string args;
    const char* steps;  // sh: sets full, back, held and went as each is seen
    const char* end;    // sh: ends the run
    int pages;          // closing pages printed
  } cases[] = {
      {"paused",
       "--start-at LensScene --stop-at " + std::to_string(lens + 40) + " --frames $DIR/frames --every 35",
       "wait_until '[ $(frames) -ge 4 ]' 300 && xdotool key space && wait_until 'titled \"(paused)\"' 60 && "
       "wait_until still 60 && cp $DIR/still $DIR/before && "
       "xdotool key F11 && wait_until 'titled \"(paused, fullscreen)\"' 60 && full=1 && "
       "xdotool key alt+Return && wait_until 'titled \"(paused)\"' 60 && back=1 && "
       "wait_until still 60 && cmp -s $DIR/still $DIR/before && held=1 && "
       "n=$(frames) && xdotool key space && wait_until '[ $(frames) -ge $((n + 2)) ]' 300 && titled && "
       "went=1",
       "xdotool key ctrl+q", 0},
      {"closing page", "--start-at CreditsScrollerScene --keys " + std::to_string(credits + 1) + ":ESC",
       "wait_until '[ $(pages) -ge 1 ]' 300 && "
       "xdotool key F11 && wait_until 'titled \"(fullscreen)\"' 60 && full=1 && "
       "xdotool key Left && wait_until '[ $(pages) -ge 2 ]' 300 && held=1 && "
       "xdotool key alt+Return && wait_until titled 60 && back=1 && went=1",
       "xdotool key Escape", 2},
  };
  for (const auto& c : cases) {
    fs::path dir = kivtest::FreshTestDir("frontend");
    kivtest::ShellResult r = InWindow(
        dir, "SDL_AUDIODRIVER=dummy",
        // The title with the state given (none: the plain title); the
        // screen's pixels, once two pictures of it in a row are the same.
        std::string(
            "titled() { [ \"$(title)\" = \"ATOMSTROM${1:+ $1}\" ]; }\n"
            "sig() { import -window root $DIR/s.png 2>/dev/null && identify -format '%#' $DIR/s.png; }\n"
            "still() { a=$(sig); b=$(sig); [ -n \"$a\" ] && [ \"$a\" = \"$b\" ] && echo $a >$DIR/still; }\n"
            "pages() { grep -c \"A T O M\" $DIR/out; }\n"
            "$KIV --no-progress --clock 12:00:00 ") +
            c.args +
            " >$DIR/out 2>$DIR/err &\n"
            "pid=$!; full=0; back=0; held=0; went=0\n" +
            c.steps + "\n" + c.end +
            "\n"
            "wait $pid; code=$?\n"
            "echo full=$full back=$back held=$held went=$went code=$code pages=$(pages)\n");
    const std::string err = kivtest::Slurp(dir / "err");
    if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
    EXPECT_EQ(Field(r.out, "full"), 1) << c.name << ": no fullscreen: " << r.out << err;
    EXPECT_EQ(Field(r.out, "back"), 1) << c.name << ": no way back: " << r.out;
    EXPECT_EQ(Field(r.out, "held"), 1) << c.name << ": not held: " << r.out;
    EXPECT_EQ(Field(r.out, "went"), 1) << c.name << ": " << r.out;
    EXPECT_EQ(Field(r.out, "code"), 0) << c.name << ": " << r.out << err;
    EXPECT_EQ(Field(r.out, "pages"), c.pages) << c.name << ": " << r.out;
    EXPECT_EQ(err, "") << c.name;
  }
}

// Left and PgUp on the closing page seek back into the show, as they do
// during it: the show goes on from 5 s before its end or from the last
// scene's start, ends again on the page, and the outputs, still open while
// the page was shown, hold the first run and the part played again.
TEST(Window, LeftAndPgUpOnTheClosingPageSeekBackIntoTheShow) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  const double credits = SceneStart("CreditsScrollerScene");
  ASSERT_GT(credits, 0);
  const std::string args =
      " --no-progress --start-at CreditsScrollerScene --keys " + std::to_string(credits + 1) + ":ESC --wav ";
  // A WAV's length in seconds from its header (-1 when it is none).
  auto seconds = [](const fs::path& wav) {
    const std::string d = kivtest::Slurp(wav);
    if (d.size() < 44) return -1.0;
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8 | uint8_t(d[at + 2]) << 16 |
                      uint32_t(uint8_t(d[at + 3])) << 24);
    };
    if (le32(40) != d.size() - 44 || le32(24) == 0) return -1.0;
    return double(le32(40)) / 4 / le32(24);
  };
  fs::path dir = kivtest::FreshTestDir("frontend");
  kivtest::ShellResult h = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " +
                                          (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --headless" + args +
                                          (dir / "once.wav").string() + " >/dev/null");
  ASSERT_EQ(h.code, 0) << h.out;
  const double once = seconds(dir / "once.wav");
  ASSERT_GT(once, 1);
  const struct {
    const char* key;
    double played;  // seconds the WAV holds
  } cases[] = {{"Left", once + 5}, {"Prior", 2 * once}};
  for (const auto& c : cases) {
    kivtest::ShellResult r =
        InWindow(dir, "SDL_AUDIODRIVER=dummy",
                 "$KIV --filter nearest" + args +
                     "$DIR/a.wav >$DIR/out 2>$DIR/err &\n"
                     "pid=$!; seen=0\n"
                     "page() { import -window root $DIR/shot.png 2>/dev/null && [ \"$(convert $DIR/shot.png "
                     "-format '%k' info:)\" = 2 ]; }\n"
                     "pages() { grep -c \"A T O M\" $DIR/out; }\n"
                     // The page is printed on the terminal each time the show ends on it.
                     "wait_until '[ $(pages) -ge 1 ]' 300 && wait_until page 30 && xdotool key " +
                     c.key +
                     " && wait_until '[ $(pages) -ge 2 ]' 300 && wait_until page 30 && seen=1\n"
                     "xdotool key space\n"
                     "wait $pid; code=$?\n"
                     "echo seen=$seen code=$code pages=$(pages)\n");
    const std::string err = kivtest::Slurp(dir / "err");
    if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
    EXPECT_EQ(Field(r.out, "seen"), 1) << c.key << ": " << r.out << err;
    EXPECT_EQ(Field(r.out, "code"), 0) << c.key << ": " << r.out << err;
    EXPECT_EQ(Field(r.out, "pages"), 2) << c.key;
    EXPECT_NEAR(seconds(dir / "a.wav"), c.played, 0.1) << c.key;
    EXPECT_EQ(err, "") << c.key;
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
  // Right once two seconds are shown, Space once the frames after the seek
  // come, and Space again 1.5 s after the window says it paused.
  kivtest::ShellResult r = InWindow(
      dir, "SDL_AUDIODRIVER=dummy",
      "t0=$(now)\n$KIV" + common +
          "$DIR/frames >$DIR/out 2>$DIR/err &\n"
          "pid=$!\n"
          "wait_until '[ $(frames) -ge 4 ]' 300; xdotool key Right\n"
          "wait_until '[ $(frames) -ge 8 ]' 300; xdotool key space\n"
          "wait_until '[ \"$(title)\" = \"ATOMSTROM (paused)\" ]' 300\n"
          "paused=$(settle); sleep 1.5; held=$(frames); xdotool key space\n"
          "wait $pid; code=$?\n"
          "echo paused=$paused held=$held code=$code wall=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n");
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
  EXPECT_EQ(Field(r.out, "held"), Field(r.out, "paused")) << "no frames while paused: " << r.out;
  // 16 s of show less the 5 skipped, plus the pause (a slow machine takes longer).
  EXPECT_GE(Field(r.out, "wall"), 12.2) << r.out;
}

// Tab shows the inspector beside the show, Space pauses and resumes, and the
// period steps one retrace at a time while paused.
TEST(Window, InspectorPauseAndStepFromTheKeyboard) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  kivtest::ShellResult r =
      InWindow(dir, "SDL_AUDIODRIVER=dummy",
               "colours() { convert \"$1\" -format '%k' info:; }\n"
               "$KIV --no-progress --start-at CreditsScrollerScene --frames $DIR/frames --every 1 >$DIR/out "
               "2>$DIR/err &\n"
               "pid=$!\n"
               // A second of the credits shown, however long the run up to them takes.
               "wait_until '[ $(frames) -ge 70 ]' 300\n"
               "import -window root $DIR/show.png; show=$(colours $DIR/show.png); xdotool key Tab\n"
               "wait_until 'import -window root $DIR/inspector.png; [ $(colours $DIR/inspector.png) -gt "
               "$((show + 40)) ]' 300\n"
               "xdotool key space; wait_until '[ \"$(title)\" = \"ATOMSTROM (paused)\" ]' 300\n"
               "paused=$(settle); sleep 1; held=$(frames)\n"
               "xdotool key period period period; wait_until '[ $(frames) -ge $((held + 3)) ]' 300\n"
               "sleep 0.5; stepped=$(frames)\n"
               "xdotool key space; wait_until '[ $(frames) -ge $((stepped + 36)) ]' 300; rolling=$(frames)\n"
               "xdotool key Escape; wait_until 'grep -q \"A T O M\" $DIR/out' 300; xdotool key Return\n"
               "wait $pid; code=$?\n"
               "echo show=$show inspector=$(colours $DIR/inspector.png) paused=$paused "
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

// The width of each source column (or row) in a scaled picture of a pattern
// whose column j is lit in channel j % 3 only: an output pixel covers at most
// two neighbouring columns when scaled up, so its levels of the two channels
// are their shares of it.
std::vector<double> Widths(const std::vector<uint32_t>& out, int width, int height, int sourceSize,
                           bool across) {
  const int n = across ? width : height;
  std::vector<double> widths(size_t(sourceSize), 0);
  for (int i = 0; i < n; ++i) {
    const uint32_t p = across ? out[size_t(i)] : out[size_t(i) * size_t(width)];
    const int a = int(int64_t(i) * sourceSize / n);
    for (int j = a; j <= std::min(a + 1, sourceSize - 1); ++j)
      widths[size_t(j)] += double(p >> (16 - 8 * (j % 3)) & 0xFF) / 255;
  }
  return widths;
}

// Pixels neither fully one source pixel's nor black: the blend at the edges.
int Blended(const std::vector<uint32_t>& out, int width, int height, bool across) {
  int n = 0;
  for (int i = 0; i < (across ? width : height); ++i) {
    const uint32_t p = across ? out[size_t(i)] : out[size_t(i) * size_t(width)];
    bool blend = false;
    for (int c = 0; c < 3; ++c) {
      const int v = int(p >> (8 * c) & 0xFF);
      blend = blend || (v != 0 && v != 255);
    }
    n += blend;
  }
  return n;
}

// The sharp filter at window sizes that are not whole multiples: every source
// column and row as wide as the size's ratio (within a level's rounding), the
// blend at most one output pixel at each edge.
TEST(WindowPicture, SharpFilterGivesEverySourcePixelTheSameWidth) {
  const struct {
    int w, h;  // the mode's pixels
  } modes[] = {{320, 200}, {320, 400}, {720, 400}, {640, 480}};
  for (const std::array<int, 2> window : {std::array<int, 2>{960, 720}, std::array<int, 2>{1366, 1024}}) {
    const frontend::Place place = frontend::PictureIn(window[0], window[1]);
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::to_string(mode.w) + "x" + std::to_string(mode.h) + " at " +
                   std::to_string(window[0]) + "x" + std::to_string(window[1]));
      ASSERT_TRUE(frontend::ScalesSharp(true, mode.w, mode.h, place.width, place.height) ||
                  (place.width % mode.w == 0 && place.height % mode.h == 0));
      for (const bool across : {true, false}) {
        std::vector<uint32_t> in(size_t(mode.w) * mode.h), out(size_t(place.width) * place.height);
        for (int y = 0; y < mode.h; ++y)
          for (int x = 0; x < mode.w; ++x)
            in[size_t(y) * mode.w + x] = 0xFFu << (16 - 8 * ((across ? x : y) % 3));
        output::SharpScaler scaler;
        scaler.Scale(in.data(), mode.w, mode.h, mode.w, out.data(), place.width, place.height, place.width);
        const int size = across ? mode.w : mode.h;
        const double ratio = double(across ? place.width : place.height) / size;
        const std::vector<double> widths = Widths(out, place.width, place.height, size, across);
        const auto [lo, hi] = std::minmax_element(widths.begin(), widths.end());
        std::printf("%dx%d at %dx%d, %s: %.3f to %.3f screen pixels each (the ratio %.3f)\n", mode.w, mode.h,
                    place.width, place.height, across ? "columns" : "rows", *lo, *hi, ratio);
        EXPECT_NEAR(*lo, ratio, 0.02) << (across ? "columns" : "rows");
        EXPECT_NEAR(*hi, ratio, 0.02) << (across ? "columns" : "rows");
        EXPECT_LE(Blended(out, place.width, place.height, across), size - 1) << (across ? "columns" : "rows");
        // Nearest neighbour gives whole pixels of two widths where the ratio is not whole.
        if (ratio != std::floor(ratio)) {
          output::ScaleMap map;
          map.Build(mode.w, mode.h, place.width, place.height);
          const std::vector<int>& picks = across ? map.columns : map.rows;
          std::vector<int> counts(size_t(size), 0);
          for (int v : picks) ++counts[size_t(v)];
          const auto [nlo, nhi] = std::minmax_element(counts.begin(), counts.end());
          EXPECT_GE(*nhi - *nlo, 1);
        }
      }
    }
  }
}

// Every character of the text mode stays distinct from every other in the
// window at every scale, 720 columns shrunk to 320 or 640 or grown to 960 or
// 1280: none loses the column or the row that sets it apart.
TEST(WindowPicture, EveryTextGlyphStaysDistinctAtScalesOneToFour) {
  pc::Machine m(kivtest::DefaultConfig());
  m.bios.SetVideoMode(3);
  std::vector<pc::Frame> cells(256);
  pc::Frame frame;
  for (int g = 0; g < 256; ++g) {
    m.vga.plane(0)[0] = uint8_t(g);
    m.vga.plane(1)[0] = 0x07;
    m.vga.Render(frame);
    ASSERT_EQ(frame.width, 720);
    ASSERT_EQ(frame.height, 400);
    cells[size_t(g)] = frame;
  }
  auto cellOf = [](const pc::Frame& f, int x0, int y0, int w, int h) {
    std::vector<int> v;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) v.push_back(f.rgb[(size_t(y) * f.width + x) * 3 + 1]);
    return v;
  };
  for (int scale = 1; scale <= 4; ++scale) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const frontend::Place place = frontend::PictureIn(320 * scale, 240 * scale);
    ASSERT_TRUE(frontend::ScalesSharp(true, 720, 400, place.width, place.height));
    ASSERT_TRUE(frontend::ScalesSharp(false, 720, 400, place.width, place.height) == (scale <= 2));
    // The first cell and the output pixels it touches.
    const int w = (9 * place.width + 719) / 720 + 1, h = (16 * place.height + 399) / 400 + 1;
    std::vector<std::vector<int>> shown(256), source(256);
    for (int g = 0; g < 256; ++g) {
      pc::Frame scaled;
      output::ScaleFrame(cells[size_t(g)], place.width, place.height, output::Filter::kSharp, scaled);
      shown[size_t(g)] = cellOf(scaled, 0, 0, w, h);
      source[size_t(g)] = cellOf(cells[size_t(g)], 0, 0, 9, 16);
    }
    int least = 255;  // the smallest largest difference of two different glyphs
    for (int a = 0; a < 256; ++a)
      for (int b = a + 1; b < 256; ++b) {
        if (source[size_t(a)] == source[size_t(b)]) continue;
        int most = 0;
        for (size_t i = 0; i < shown[size_t(a)].size(); ++i)
          most = std::max(most, std::abs(shown[size_t(a)][i] - shown[size_t(b)][i]));
        EXPECT_GE(most, 16) << "glyphs " << a << " and " << b;
        least = std::min(least, most);
      }
    std::printf("scale %d (%dx%d): glyphs differ by at least %d of 255 in some pixel\n", scale, place.width,
                place.height, least);
  }
}

TEST(WindowSound, VolumeStepsAndScalesTheSamples) {
  frontend::Volume v;
  EXPECT_EQ(v.effective(), 100);
  v.Step(1);
  EXPECT_EQ(v.level, 100);
  v.Step(-3);
  EXPECT_EQ(v.level, 70);
  v.muted = true;
  EXPECT_EQ(v.effective(), 0);
  EXPECT_EQ(v.Text(), "muted (volume 70)");
  v.muted = false;
  v.Step(-10);
  EXPECT_EQ(v.effective(), 0);
  const struct {
    int level;
    std::vector<int16_t> in, out;
  } cases[] = {
      {100, {32767, -32768, 5, -5}, {32767, -32768, 5, -5}},
      {50, {32767, -32768, 1000, -1000, 3, -3}, {16384, -16384, 500, -500, 2, -2}},
      {0, {32767, -32768, 1}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> s = c.in;
    frontend::ApplyVolume(s.data(), s.size(), c.level);
    EXPECT_EQ(s, c.out) << c.level;
  }
}

// Raw 16-bit samples (SDL's disk audio driver writes what the window fed it).
std::vector<int16_t> Samples(const fs::path& file, size_t skipBytes = 0) {
  const std::string bytes = kivtest::Slurp(file);
  std::vector<int16_t> v(bytes.size() > skipBytes ? (bytes.size() - skipBytes) / 2 : 0);
  if (!v.empty()) std::memcpy(v.data(), bytes.data() + skipBytes, v.size() * 2);
  return v;
}

// The window's sound at --volume 50 is half that at 100, at 0 silence; the
// WAV written beside it stays the card's own.
TEST(Window, VolumeScalesWhatTheWindowPlaysOnly) {
  if (!CanRunWindow()) GTEST_SKIP() << "xvfb-run or imagemagick not installed";
  const double lens = SceneStart("LensScene");
  ASSERT_GT(lens, 0);
  fs::path dir = kivtest::FreshTestDir("frontend");
  std::string body;
  for (const char* level : {"100", "50", "0"})
    body += std::string("SDL_DISKAUDIOFILE=$DIR/sound") + level +
            ".raw $KIV --no-progress --clock 12:00:00 --volume " + level +
            " --start-at LensScene --stop-at " + std::to_string(lens + 2) + " --wav $DIR/card" + level +
            ".wav 2>>$DIR/err; echo code" + level + "=$?\n";
  kivtest::ShellResult r = InWindow(dir, "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0", body);
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  double sums[3] = {};
  int i = 0;
  for (const char* level : {"100", "50", "0"}) {
    EXPECT_EQ(Field(r.out, std::string("code") + level), 0) << r.out << err;
    for (int16_t v : Samples(dir / (std::string("sound") + level + ".raw"))) sums[i] += std::abs(int(v));
    ++i;
  }
  ASSERT_GT(sums[0], 1e6) << "the window played the music";
  EXPECT_NEAR(sums[1] / sums[0], 0.5, 0.01);
  EXPECT_EQ(sums[2], 0);
  const std::string wav = kivtest::Slurp(dir / "card100.wav");
  EXPECT_GT(wav.size(), 100000u);
  EXPECT_EQ(kivtest::Slurp(dir / "card50.wav"), wav);
  EXPECT_EQ(kivtest::Slurp(dir / "card0.wav"), wav);
}

// Ctrl+Q ends the run at once like closing the window: exit 0, the WAV
// complete; so it does while the run skips ahead, where the window answers
// and says how far it is. A start past the show's end is refused, and a
// scale larger than the screen opens a window that fits it.
TEST(Window, QuitsAtOnceAndAnswersWhileSkipping) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  kivtest::ShellResult r = InWindow(
      dir, "SDL_AUDIODRIVER=dummy",
      "$KIV --no-progress --start-at 20:00 >$DIR/late 2>&1; echo late=$?\n"
      "$KIV --no-progress --scale 12 --wav $DIR/a.wav --frames $DIR/frames --every 7 >$DIR/out 2>$DIR/err &\n"
      "pid=$!\n"
      "wait_until '[ $(frames) -ge 20 ]' 300\n"
      "size=$(xdotool search --name ATOMSTROM getwindowgeometry 2>/dev/null | awk '/Geometry/{print $2}')\n"
      "t0=$(now); xdotool key ctrl+q; wait $pid; code=$?; quit=$(echo \"$(now) $t0\" | awk '{print $1-$2}')\n"
      "$KIV --no-progress --start-at 5:50 >$DIR/out2 2>$DIR/err2 &\n"
      "pid=$!\n"
      // A picture of the window taken while its title says it skips on
      // both sides of the shot (the skip can end quickly on a fast host).
      "wait_until 'title | grep -q skipping' 300; during=0\n"
      "while title | grep -q skipping; do import -window root $DIR/skip.png; "
      "title | grep -q skipping && during=1 && break; done\n"
      "t1=$(now); xdotool key ctrl+q; wait $pid; skipcode=$?; skipquit=$(echo \"$(now) $t1\" | awk '{print "
      "$1-$2}')\n"
      "echo size=$size code=$code quit=$quit skipcode=$skipcode skipquit=$skipquit during=$during "
      "skiplit=$([ $during = 1 ] && lit $DIR/skip.png || echo -1)\n");
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  EXPECT_EQ(Field(r.out, "late"), 2) << kivtest::Slurp(dir / "late");
  EXPECT_NE(kivtest::Slurp(dir / "late").find("past the show's end"), std::string::npos);
  EXPECT_NE(r.out.find("size=960x720 "), std::string::npos) << r.out;
  EXPECT_EQ(Field(r.out, "code"), 0) << r.out << err;
  EXPECT_LT(Field(r.out, "quit"), 10) << r.out;
  const std::string wav = kivtest::Slurp(dir / "a.wav");
  ASSERT_GT(wav.size(), 44u);
  uint32_t riff, data;
  std::memcpy(&riff, wav.data() + 4, 4);
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(riff, wav.size() - 8);
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_GT(data, 70000u) << "a second or more of sound";
  // The skip's line on a dark window: "skipping to 5:50 ... m:ss".
  EXPECT_EQ(Field(r.out, "skipcode"), 0) << r.out << kivtest::Slurp(dir / "err2");
  EXPECT_LT(Field(r.out, "skipquit"), 10) << r.out;
  if (Field(r.out, "during") == 1) {
    EXPECT_GT(Field(r.out, "skiplit"), 0.001) << r.out;
    EXPECT_LT(Field(r.out, "skiplit"), 0.05) << r.out;
  } else {
    std::cout << "the skip ended before a picture of it could be taken\n";
  }
}

// Right late in the credits (they go on past the show's usual end in the
// window, until ESC) stays where it is instead of going back.
TEST(Window, ASeekAheadNeverGoesBack) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  kivtest::ShellResult r = InWindow(dir, "SDL_AUDIODRIVER=dummy",
                                    "$KIV --no-progress --clock 12:00:00 --start-at 360 --frames $DIR/frames "
                                    "--every 7 >$DIR/out 2>$DIR/err &\n"
                                    "pid=$!\n"
                                    "wait_until '[ $(frames) -ge 5 ]' 300; xdotool key Right\n"
                                    "n=$(frames); wait_until '[ $(frames) -ge $((n + 20)) ]' 300\n"
                                    "xdotool key Escape; wait_until 'grep -q \"A T O M\" $DIR/out' 300\n"
                                    "xdotool key Return; wait $pid; echo code=$?\n");
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  EXPECT_EQ(Field(r.out, "code"), 0) << r.out << err;
  std::vector<int> retraces;
  for (const auto& e : fs::directory_iterator(dir / "frames"))
    retraces.push_back(std::stoi(e.path().filename().string().substr(5, 6)));
  ASSERT_GE(retraces.size(), 25u);
  EXPECT_GE(*std::min_element(retraces.begin(), retraces.end()), 360 * 70) << "nothing before the start";
  std::sort(retraces.begin(), retraces.end());
  for (size_t i = 1; i < retraces.size(); ++i) EXPECT_EQ(retraces[i] - retraces[i - 1], 7) << retraces[i];
}

// Raw RGB of a picture file through ImageMagick.
std::string RawRgb(const fs::path& png) {
  const fs::path raw = png.string() + ".rgb";
  kivtest::Shell("convert " + png.string() + " -depth 8 rgb:" + raw.string());
  return kivtest::Slurp(raw);
}

// The window shows the picture through the sharp filter: the closing page
// (720x400) at 960x720 is the headless run's picture of it in its own pixels,
// scaled by the filter, pixel for pixel.
TEST(Window, ShowsThePictureThroughTheSharpFilter) {
  if (!CanRunWindow() || !Have("xdotool")) GTEST_SKIP() << "xvfb-run, imagemagick or xdotool not installed";
  const double credits = SceneStart("CreditsScrollerScene");
  ASSERT_GT(credits, 0);
  fs::path dir = kivtest::FreshTestDir("frontend");
  const std::string keys =
      " --clock 12:00:00 --start-at CreditsScrollerScene --keys " + std::to_string(credits + 1) + ":ESC";
  kivtest::ShellResult h =
      kivtest::Shell("cd " + kivtest::DataDir().string() + " && " +
                     (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --headless --no-progress" + keys +
                     " --frame-size native --screenshot 23:59:00:" + (dir / "page.png").string());
  ASSERT_EQ(h.code, 0) << h.out;
  kivtest::ShellResult r =
      InWindow(dir, "SDL_AUDIODRIVER=dummy",
               "$KIV --no-progress" + keys +
                   " >$DIR/out 2>$DIR/err &\n"
                   "pid=$!\n"
                   "wait_until 'grep -q \"A T O M\" $DIR/out' 300; sleep 1\n"
                   "import -window root $DIR/window.png; xdotool key Return; wait $pid; echo code=$?\n");
  const std::string err = kivtest::Slurp(dir / "err");
  if (err.find("running headless") != std::string::npos) GTEST_SKIP() << "no window under Xvfb: " << err;
  ASSERT_EQ(Field(r.out, "code"), 0) << r.out << err;
  const std::string page = RawRgb(dir / "page.png"), window = RawRgb(dir / "window.png");
  ASSERT_EQ(page.size(), 720u * 400 * 3);
  ASSERT_EQ(window.size(), 960u * 720 * 3);
  pc::Frame in, out;
  in.width = 720;
  in.height = 400;
  in.rgb.assign(page.begin(), page.end());
  output::ScaleFrame(in, 960, 720, output::Filter::kSharp, out);
  size_t differ = 0;
  for (size_t i = 0; i < window.size(); ++i) differ += uint8_t(window[i]) != out.rgb[i];
  EXPECT_EQ(differ, 0u);
}

// The PNGs keep nearest neighbour (exact colours) unless --filter sharp is
// given; then a size that is not a whole multiple is the sharp filter's.
TEST(WindowPicture, PicturesTakeTheSharpFilterOnlyWhenAsked) {
  if (!Have("convert")) GTEST_SKIP() << "imagemagick not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  const std::string kiv = "cd " + kivtest::DataDir().string() + " && " +
                          (fs::path(KIV_BINARY_DIR) / "kiv").string() +
                          " --headless --no-progress --clock 12:00:00 --stop-at 60 ";
  ASSERT_EQ(kivtest::Shell(kiv + "--frame-size native --screenshot 59:" + (dir / "native.png").string()).code,
            0);
  ASSERT_EQ(
      kivtest::Shell(kiv + "--frame-size 960x720 --screenshot 59:" + (dir / "nearest.png").string()).code, 0);
  ASSERT_EQ(kivtest::Shell(
                kiv + "--frame-size 960x720 --filter sharp --screenshot 59:" + (dir / "sharp.png").string())
                .code,
            0);
  const std::string native = RawRgb(dir / "native.png");
  ASSERT_EQ(native.size(), 320u * 200 * 3) << "a 200-line mode at 59 s";
  pc::Frame in, nearest, sharp;
  in.width = 320;
  in.height = 200;
  in.rgb.assign(native.begin(), native.end());
  output::ScaleFrame(in, 960, 720, output::Filter::kNearest, nearest);
  output::ScaleFrame(in, 960, 720, output::Filter::kSharp, sharp);
  ASSERT_NE(nearest.rgb, sharp.rgb);
  EXPECT_EQ(RawRgb(dir / "nearest.png"), std::string(nearest.rgb.begin(), nearest.rgb.end()));
  EXPECT_EQ(RawRgb(dir / "sharp.png"), std::string(sharp.rgb.begin(), sharp.rgb.end()));
}

// So does the video: a frame of it is nearer the PNG of the same retrace
// scaled by the filter it was asked for than to the other filter's.
TEST(WindowPicture, TheVideoTakesTheSharpFilterOnlyWhenAsked) {
  if (!Have("convert") || !Have("ffmpeg")) GTEST_SKIP() << "imagemagick or ffmpeg not installed";
  fs::path dir = kivtest::FreshTestDir("frontend");
  const std::string kiv = "cd " + kivtest::DataDir().string() + " && " +
                          (fs::path(KIV_BINARY_DIR) / "kiv").string() +
                          " --headless --no-progress --clock 12:00:00 --start-at 59 --stop-at 59.3 "
                          "--frame-size 960x720 --video 960x720 ";
  std::string video[2], picture[2];
  const char* filters[2] = {"nearest", "sharp"};
  for (int f = 0; f < 2; ++f) {
    const fs::path run = dir / filters[f];
    ASSERT_EQ(kivtest::Shell(kiv + "--filter " + filters[f] + " --record " + (run / "v.mp4").string() +
                             " --frames " + (run / "frames").string())
                  .code,
              0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(run / "frames")) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 10u);
    picture[f] = RawRgb(names[10]);
    ASSERT_EQ(kivtest::Shell("ffmpeg -loglevel error -i " + (run / "v.mp4").string() +
                             " -vf 'select=eq(n\\,10)' -vsync 0 -frames:v 1 -y " + (run / "f10.png").string())
                  .code,
              0);
    video[f] = RawRgb(run / "f10.png");
    ASSERT_EQ(video[f].size(), 960u * 720 * 3);
    ASSERT_EQ(picture[f].size(), 960u * 720 * 3);
  }
  ASSERT_NE(picture[0], picture[1]) << "a mode that does not fill 960x720 whole";
  auto distance = [](const std::string& a, const std::string& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
  };
  // ffmpeg scales the video (up by the whole factor, the last step
  // linearly) and the encoder softens the edges: the sharp video is nearer
  // the sharp picture than the nearest one, and not the nearest video.
  std::printf("the nearest video: %.2f levels from the nearest picture, %.2f from the sharp one\n",
              distance(video[0], picture[0]), distance(video[0], picture[1]));
  std::printf("the sharp video: %.2f levels from the nearest picture, %.2f from the sharp one\n",
              distance(video[1], picture[0]), distance(video[1], picture[1]));
  EXPECT_LT(distance(video[1], picture[1]), distance(video[1], picture[0]));
  EXPECT_GT(distance(video[1], video[0]), 1);
}

}  // namespace

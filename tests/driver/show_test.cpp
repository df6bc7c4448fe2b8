// The whole show end to end, through the kiv executable on the built data.
#include "driver/show.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty directory. The process id keeps test processes running side by side apart; within
// one process each name must be used once, because a second call deletes what the first one holds.
fs::path OutDir(const std::string& name) {
  fs::path d = fs::path(KIV_BINARY_DIR) / "test-output" / ("show-" + std::to_string(getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string Kiv() { return (fs::path(KIV_BINARY_DIR) / "kiv").string(); }

using Event = kivtest::TraceEvent;

// One run of the whole show with a trace, its audio and a frame a second.
struct ShowRun {
  kivtest::ShellResult result;
  fs::path dir;
  std::vector<Event> trace;
};

// The program runs with the data directory as its working directory, which is how the altered
// copies from CopyData reach it. The exit code is not checked here but left to the caller in
// run.result.
ShowRun RunShow(const std::string& name, const fs::path& data, const std::string& extra = "") {
  ShowRun run;
  run.dir = OutDir(name);
  run.result = kivtest::Shell("cd " + data.string() + " && " + Kiv() + " --headless --no-progress --trace " +
                                  (run.dir / "trace.txt").string() + " " + extra,
                              false);
  run.trace = kivtest::ReadTrace(run.dir / "trace.txt");
  return run;
}

// Time of the first matching event, or -1 if there is none; callers rely on -1 lying below every
// real time.
double TimeOf(const std::vector<Event>& trace, const std::string& category, const std::string& text) {
  for (const Event& e : trace)
    if (e.category == category && e.text == text) return e.t;
  return -1;
}

TEST(Show, RunsToTheClosingPageAndPrintsIt) {
  ShowRun run = RunShow("whole", kivtest::DataDir());
  EXPECT_EQ(run.result.code, 0);
  EXPECT_NE(run.result.out.find("A T O M S T R O M"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("╔"), std::string::npos);
  // Every scene of the manifest ran, in its order, and no other.
  double last = -1;
  for (const show::Scene& scene : show::Scenes()) {
    double t = TimeOf(run.trace, "scene", std::string(scene.name) + " start");
    EXPECT_GT(t, last) << scene.name;
    last = t;
  }
  int starts = 0;
  for (const Event& e : run.trace)
    if (e.category == "scene" && e.text.ends_with(" start")) ++starts;
  EXPECT_EQ(starts, int(show::Scenes().size()));
  // Every frame line names the scene the script runs then, as the manifest
  // spells it.
  std::string running;
  int frames = 0;
  for (const Event& e : run.trace) {
    if (e.category == "scene" && e.text.ends_with(" start")) running = e.text.substr(0, e.text.size() - 6);
    if (e.category == "scene" && e.text.ends_with(" end")) running.clear();
    if (e.category != "frame") continue;
    ++frames;
    if (e.text != running) {
      ADD_FAILURE() << "frame at " << e.t << " s names \"" << e.text << "\" while \"" << running << "\" runs";
      break;
    }
  }
  EXPECT_GT(frames, 0);
  double end = run.trace.empty() ? 0 : run.trace.back().t;
  EXPECT_GE(end, 5 * 60.0 - 10) << "the show runs 5 to 7 minutes";
  EXPECT_LE(end, 7 * 60.0);
}

// Each display change that waited for a music position follows the row read
// that satisfied the wait by less than one retrace.
TEST(Show, CuesLandOnTheBeat) {
  ShowRun run = RunShow("cues", kivtest::DataDir());
  ASSERT_EQ(run.result.code, 0);
  int cues = 0;
  for (size_t i = 0; i < run.trace.size(); ++i) {
    const Event& e = run.trace[i];
    // rfind with position 0 matches only at the start of the text, so this picks the waits that
    // were reached and passes over other music events.
    if (e.category != "music" || e.text.rfind("reached ", 0) != 0) continue;
    int order = 0, row = 0;
    ASSERT_EQ(std::sscanf(e.text.c_str(), "reached %d,%d", &order, &row), 2) << e.text;
    // The row read that made the wait true.
    double rowRead = -1;
    // Walks back from the event before the cue; testing j before the decrement lets the unsigned
    // index stop at 0. The break ends the search at the nearest row event, whether it satisfies
    // the wait or not.
    for (size_t j = i; j-- > 0;) {
      const Event& r = run.trace[j];
      if (r.category != "row") continue;
      int o = 0, w = 0;
      std::sscanf(r.text.c_str(), "%d %d", &o, &w);
      // Order and row are each compared on their own: for a wait on (4,57), row (5,3) does not
      // count, rowRead stays -1 and the assertion below fails.
      if (o >= order && w >= row) rowRead = r.t;
      break;
    }
    ASSERT_GE(rowRead, 0) << "no row read before " << e.text;
    // The display change that follows it.
    for (size_t j = i + 1; j < run.trace.size(); ++j) {
      const Event& d = run.trace[j];
      // Only the first display change after the cue is timed. The limit is one retrace at 70 Hz,
      // about 14.3 ms.
      if (d.category == "page" || d.category == "fade" || d.category == "scene" || d.category == "mode") {
        EXPECT_LT(d.t - rowRead, 1.0 / 70) << e.text << " -> " << d.category << " " << d.text;
        ++cues;
        break;
      }
    }
  }
  // Cues with no display change after them are not counted, so this keeps the test from passing
  // without having timed anything.
  EXPECT_GE(cues, 2);
}

TEST(Show, FramesAtCueTimesShowWhatTheScriptSays) {
  // Works in two runs: the first finds the cue times in its trace, the second takes screenshots
  // around them. This holds only because both runs keep the same timing.
  ShowRun first = RunShow("cue-times", kivtest::DataDir());
  ASSERT_EQ(first.result.code, 0);
  double logo = TimeOf(first.trace, "music", "reached 4,57");
  ASSERT_GT(logo, 0);
  double letters = -1;
  for (const Event& e : first.trace)
    if (e.category == "row" && e.text == "2 30") {
      letters = e.t;
      break;
    }
  ASSERT_GT(letters, 0);
  fs::path dir = OutDir("cue-shots");
  auto shot = [&](double t, const std::string& name) {
    return " --screenshot " + std::to_string(t) + ":" + (dir / name).string();
  };
  // At 70 Hz the shots lie between one and four retraces from their cue, except letters.png, which
  // leaves the letters a second to appear. The run stops a second after the logo cue, so all four
  // times must come before that.
  kivtest::ShellResult r =
      kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv() + " --headless --no-progress" +
                         shot(logo - 0.05, "before-logo.png") + shot(logo + 0.03, "logo.png") +
                         shot(letters - 0.02, "before-letters.png") + shot(letters + 1.0, "letters.png") +
                         " --stop-at " + std::to_string(logo + 1),
                     false);
  ASSERT_EQ(r.code, 0);
  // The logo picture (page 3) replaces the black screen on the beat.
  EXPECT_NE(kivtest::Slurp(dir / "before-logo.png"), kivtest::Slurp(dir / "logo.png"));
  // File size stands in for content: a black screen compresses to very little, a picture does not.
  EXPECT_GT(kivtest::Slurp(dir / "logo.png").size(), kivtest::Slurp(dir / "before-logo.png").size() + 1000);
  // The title letters appear after (2,30).
  EXPECT_NE(kivtest::Slurp(dir / "before-letters.png"), kivtest::Slurp(dir / "letters.png"));
}

TEST(Show, TwoRunsGiveIdenticalFramesAndAudio) {
  std::string outputs = " --every 35 --stop-at 90";
  fs::path a = OutDir("same-a"), b = OutDir("same-b");
  kivtest::ShellResult ra = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv() +
                                               " --headless --no-progress --frames " + a.string() +
                                               " --wav " + (a / "audio.wav").string() + outputs,
                                           false);
  kivtest::ShellResult rb = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv() +
                                               " --headless --no-progress --frames " + b.string() +
                                               " --wav " + (b / "audio.wav").string() + outputs,
                                           false);
  ASSERT_EQ(ra.code, 0);
  ASSERT_EQ(rb.code, 0);
  int files = 0;
  // The WAV file was written into the same directory as the frames, so this loop compares the
  // audio too.
  for (const auto& entry : fs::directory_iterator(a)) {
    EXPECT_EQ(kivtest::Slurp(entry.path()), kivtest::Slurp(b / entry.path().filename()))
        << entry.path().filename();
    ++files;
  }
  // 90 s at 70 retraces a second with every 35th written makes about 180 frames, so 100 leaves
  // room but still catches a run that wrote few.
  EXPECT_GT(files, 100);
  EXPECT_GT(fs::file_size(a / "audio.wav"), 1000000u);
}

// What a run up to 165 s shows: per scene "retraces frames" from --stats, and
// the script's music waits from the trace (reached or timed out).
struct Summary {
  std::map<std::string, std::string> scenes;
  std::vector<std::string> waits;
  // Compares both members, so a wait that times out in one run and is reached in the other makes
  // the summaries differ.
  bool operator==(const Summary&) const = default;
};

Summary RunUntilTheDoors(const std::string& clock) {
  fs::path trace = OutDir("midnight-" + clock) / "trace.txt";
  kivtest::ShellResult r = kivtest::Shell("cd " + kivtest::DataDir().string() + " && " + Kiv() +
                                          " --headless --no-progress --stats --stop-at 165 --clock " + clock +
                                          " --trace " + trace.string());
  EXPECT_EQ(r.code, 0) << clock;
  Summary summary;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, seconds, retraces, frames;
    // Lines with fewer than four fields are skipped. Other output may have four words as well,
    // hence the test on the name below.
    if (!(fields >> name >> seconds >> retraces >> frames)) continue;
    if (name == "IntroTitles" || name.find("Scene") != std::string::npos)
      summary.scenes[name] = retraces + " " + frames;
  }
  for (const Event& e : kivtest::ReadTrace(trace))
    if (e.category == "music") summary.waits.push_back(e.text);
  return summary;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Summary's namespace; a
// failed comparison then prints readable figures.
void PrintTo(const Summary& s, std::ostream* os) {
  for (const auto& [name, figures] : s.scenes) *os << name << " " << figures << "; ";
  for (const std::string& w : s.waits) *os << w << "; ";
}

// The music waits time out on BIOS time; the day count going back to 0 at
// midnight must not end them. Midnight falls in the lens, in the rotozoom and
// in the wait for (4,57) after the titles.
TEST(Show, ARunAcrossMidnightDrawsWhatARunAtNoonDraws) {
  Summary noon = RunUntilTheDoors("12:00:00");
  // Without these minimums, two runs whose output could not be parsed would give equal, empty
  // summaries and pass.
  ASSERT_GE(noon.scenes.size(), 3u) << "titles, lens and rotozoom";
  ASSERT_GE(noon.waits.size(), 2u);
  // Midnight comes 65, 135 and 35 seconds into the run, each before the stop at 165.
  for (const char* clock : {"23:58:55", "23:57:45", "23:59:25"})
    EXPECT_EQ(RunUntilTheDoors(clock), noon) << clock;
}

// Copies the regular files at the top level only, so a test can damage its own set and leave the
// shared data as it was.
fs::path CopyData(const std::string& name) {
  fs::path dir = OutDir(name);
  for (const auto& entry : fs::directory_iterator(kivtest::DataDir()))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
  return dir;
}

TEST(Show, AMissingModuleStillEndsOnTheClosingPage) {
  fs::path data = CopyData("missing-module");
  fs::remove(data / "faces.mod");
  ShowRun run = RunShow("missing-module-run", data);
  EXPECT_EQ(run.result.code, 0);
  EXPECT_NE(run.result.out.find("A T O M S T R O M"), std::string::npos);
}

TEST(Show, ACorruptArchiveMemberEndsWithoutACrash) {
  fs::path data = CopyData("corrupt-member");
  {
    // Garbage inside the lens picture and the texture, sizes unchanged.
    std::fstream f(data / "kiv.dat", std::ios::in | std::ios::out | std::ios::binary);
    uint32_t seed = 12345;
    // These are fixed positions in kiv.dat; they hit the intended members only while the archive
    // keeps its layout.
    for (uint32_t start : {0x61643u, 0x0E150u, 0x29E6Au}) {
      f.seekp(start);
      for (int i = 0; i < 9000; ++i) {
        // The fixed seed writes the same garbage on every run. The top byte is used because the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1103515245 + 12345;
        f.put(char(seed >> 24));
      }
    }
  }
  // The block above has closed the file by now, so the garbage is on disk before the program opens
  // it.
  ShowRun run = RunShow("corrupt-member-run", data);
  EXPECT_EQ(run.result.code, 0);
}

}  // namespace

// Seeking in the show: a run that seeks to T shows from T on the frames a run
// from the start shows, whether it goes on unseen (ahead) or starts over
// (back), by time or by scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "driver/driver.h"
#include "driver/show.h"
#include "frontend/runner.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStop = 75;
constexpr int kEvery = 35;

frontend::Options Headless(const fs::path& frames) {
  frontend::Options o;
  o.headless = true;
  o.progress = false;
  o.dataDir = kivtest::DataDir();
  o.clockGiven = true;
  o.machine.timeOfDaySeconds = 12 * 3600;
  o.stopAt = kStop;
  o.framesDir = frames.string();
  o.every = kEvery;
  return o;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Retraces from the file name frameNNNNNN.png.
int Retrace(const std::string& name) { return std::stoi(name.substr(5, 6)); }

TEST(Seek, ShowsTheFramesOfARunFromTheStart) {
  const fs::path root = kivtest::FreshTestDir("seek");
  const fs::path reference = root / "reference";
  {
    frontend::Runner runner(Headless(reference));
    ASSERT_EQ(runner.Run(&RunDemo), 0);
  }
  std::vector<uint64_t> sceneStarts;  // retraces
  {
    frontend::Runner runner(Headless(root / "scenes"));
    runner.Run(&RunDemo);
    for (const frontend::SceneStat& s : runner.scenes()) sceneStarts.push_back(s.startRetrace);
  }
  ASSERT_GE(sceneStarts.size(), 2u);

  const struct {
    const char* name;
    double at;
    frontend::ViewerControls controls;
    double gapFrom, gapTo;  // seconds with no frame written (none when equal)
  } cases[] = {
      {"ahead", 10, {.seekSeconds = 30}, 10.2, 39.8},
      {"back", 50, {.seekSeconds = -30}, 0, 0},
      {"back to 15 s", 40, {.seekSeconds = -25}, 0, 0},
      {"next scene", 5, {.sceneJump = 1}, 5.2, sceneStarts[1] / 70.0 - 0.2},
      {"previous scene", 70, {.sceneJump = -1}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    frontend::Runner runner(Headless(dir));
    bool done = false;
    runner.SetControls([&](const pc::Machine& m) {
      if (done || m.seconds() < c.at) return frontend::ViewerControls{};
      done = true;
      return c.controls;
    });
    ASSERT_EQ(runner.Run(&RunDemo), 0);
    EXPECT_TRUE(done);
    const std::set<std::string> names = Names(dir), expected = Names(reference);
    for (const std::string& n : names) {
      ASSERT_TRUE(expected.count(n)) << n;
      ASSERT_EQ(kivtest::Slurp(dir / n), kivtest::Slurp(reference / n)) << n;
    }
    for (const std::string& n : expected) {
      const double t = Retrace(n) / 70.0;
      const bool inGap = t > c.gapFrom && t < c.gapTo;
      EXPECT_EQ(names.count(n) == 0, inGap) << n;
    }
  }
}

// The credits are the last scene: PgDn there leaves the show where it is
// (there is no scene to wait for, and none would ever be shown).
TEST(Seek, NoNextSceneAfterTheCredits) {
  const fs::path root = kivtest::FreshTestDir("seek");
  double credits = -1;
  {
    frontend::Options o = Headless(root / "whole");
    o.stopAt = -1;
    o.framesDir.clear();
    frontend::Runner runner(o);
    ASSERT_EQ(runner.Run(&RunDemo), 0);
    for (const frontend::SceneStat& s : runner.scenes())
      if (s.name == show::SceneOf(show::SceneId::kCreditsScroller).name)
        credits = double(s.startTick) / pc::kTimerHz;
  }
  ASSERT_GT(credits, 0);
  frontend::Options o = Headless(root / "frames");
  o.stopAt = credits + 3;
  o.framesDir.clear();
  frontend::Runner runner(o);
  double asked = -1, shownAfter = -1;
  runner.SetControls([&](const pc::Machine& m) {
    if (asked < 0 && m.seconds() >= credits + 1) {
      asked = m.seconds();
      return frontend::ViewerControls{.sceneJump = 1};
    }
    if (asked >= 0 && shownAfter < 0) shownAfter = m.seconds();
    return frontend::ViewerControls{};
  });
  runner.Run(&RunDemo);
  ASSERT_GE(asked, 0);
  EXPECT_NEAR(shownAfter, asked, 0.02) << "the next retrace is shown";
}

// Steps asked for while paused run one retrace each, also when several come
// at once (a quick run of periods read in one go).
TEST(Seek, EveryStepAskedForWhilePausedRunsOneRetrace) {
  frontend::Options o = Headless(kivtest::FreshTestDir("seek") / "frames");
  o.stopAt = 8;
  frontend::Runner runner(o);
  int phase = 0, idle = 0;
  uint64_t first = 0, last = 0;
  runner.SetControls([&](const pc::Machine& m) -> frontend::ViewerControls {
    switch (phase) {
      case 0:
        if (m.seconds() < 5) return {};
        phase = 1;
        return {.togglePause = true};
      case 1:
        phase = 2;
        first = m.frameCount();
        return {.steps = 3};
      case 2:
        // Asked again at every stepped retrace and while paused between them.
        if (m.frameCount() < first + 3 && ++idle < 1000) return {};
        phase = 3;
        last = m.frameCount();
        return {.togglePause = true};
      default:
        return {};
    }
  });
  ASSERT_EQ(runner.Run(&RunDemo), 0);
  ASSERT_EQ(phase, 3);
  EXPECT_EQ(last - first, 3u);
}

// A start at a time leaves the card's output unmixed until shortly before it;
// when the card has not found its line out's state by then (here: mixing
// again only 10 ms before), the run starts over mixing everything, so the
// sound is the same either way.
TEST(Seek, TheSoundFromAStartIsTheSameWhenTheCardMustMixItAll) {
  const fs::path root = kivtest::FreshTestDir("seek");
  std::string wavs[2];
  for (int i = 0; i < 2; ++i) {
    frontend::Options o = Headless(root / "frames");
    o.framesDir.clear();
    o.startAt = 30;
    o.stopAt = 32;
    o.wav = (root / ("part" + std::to_string(i) + ".wav")).string();
    if (i == 1) o.unheardWarmup = 0.01;
    frontend::Runner runner(o);
    ASSERT_EQ(runner.Run(&RunDemo), 0);
    wavs[i] = kivtest::Slurp(o.wav);
  }
  ASSERT_GT(wavs[0].size(), 100000u);
  EXPECT_TRUE(wavs[0] == wavs[1]);
}

}  // namespace

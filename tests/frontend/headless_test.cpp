// Headless runs as a user meets them: the sound file's rate and start, the
// run's end with scripted keys, the progress line and the console's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "frontend/runner.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// kiv in the data directory with a fixed clock (the scenes seed from it);
// a hang fails the test instead of stalling it.
kivtest::ShellResult Kiv(const std::string& args, bool withStderr = true) {
  // timeout ends a hung run with exit code 124, which fails the callers' checks of the code. The
  // arguments go in unquoted, so the shell splits them at spaces and an empty value vanishes.
  return kivtest::Shell("cd " + kivtest::DataDir().string() + " && timeout 300 " +
                            (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --clock 12:00:00 " + args,
                        withStderr);
}

struct Wav {
  uint32_t rate = 0;
  std::vector<int16_t> samples;  // interleaved stereo
};

// Walks the RIFF chunks from byte 12, past "RIFF", the file size and "WAVE". Samples are taken as
// 16-bit stereo without a look at the format fields, and without a fmt chunk the rate stays 0.
Wav ReadWav(const fs::path& path) {
  Wav w;
  std::string b = kivtest::Slurp(path);
  // Copies the bytes because the offset may be unaligned, and keeps their order, so the host must
  // be little-endian like the file.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id = b.substr(at, 4);
    uint32_t size = u32(at + 4);
    // The rate lies 4 bytes into the chunk's body, after the format tag and the channel count,
    // hence 8 + 4.
    if (id == "fmt ") w.rate = u32(at + 12);
    if (id == "data") {
      // A size beyond the end of the file is cut to what is there, so the copy stays inside the
      // buffer.
      size = std::min<uint32_t>(size, uint32_t(b.size() - at - 8));
      w.samples.resize(size / 2);
      std::memcpy(w.samples.data(), b.data() + at + 8, size / 2 * 2);
    }
    // Chunks are padded to an even length that the size leaves out: a size of 5 moves on by 8 + 5
    // + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return w;
}

// Level of both channels together between two times in seconds, in dB relative to full scale. The
// range must hold at least one sample, as b - a is unsigned and divides the sum.
double RmsDb(const Wav& w, double from, double to) {
  double sum = 0;
  size_t a = size_t(from * w.rate) * 2, b = std::min(w.samples.size(), size_t(to * w.rate) * 2);
  for (size_t i = a; i < b; ++i) sum += double(w.samples[i]) * w.samples[i];
  // The sum is of squares, so the factor is 10 rather than 20. The tiny addend keeps the logarithm
  // finite: silence comes out as -200 dB.
  return 10 * std::log10(sum / double(b - a) / (32768.0 * 32768.0) + 1e-20);
}

double SceneStart(const fs::path& trace, const std::string& scene) {
  for (const kivtest::TraceEvent& e : kivtest::ReadTrace(trace))
    if (e.category == "scene" && e.text == scene + " start") return e.t;
  return -1;
}

TEST(HeadlessAudio, WavIsAtTheCardsOwnRateUnlessARateIsGiven) {
  fs::path dir = kivtest::FreshTestDir("frontend");
  const struct {
    const char* option;
    uint32_t rate;
  } cases[] = {
      {"", 30870}, {"--wav-rate 48000", 48000}, {"--wav-rate 44100", 44100}, {"--wav-rate 22050", 22050}};
  // The 30870 Hz case must stay first: it sets the level the resampled files are compared with.
  double cardLevel = 0;
  for (const auto& c : cases) {
    fs::path wav = dir / ("r" + std::to_string(c.rate) + ".wav");
    ASSERT_EQ(Kiv("--headless --no-progress --stop-at 12 --wav " + wav.string() + " " + c.option).code, 0);
    Wav w = ReadWav(wav);
    EXPECT_EQ(w.rate, c.rate) << c.option;
    EXPECT_NEAR(double(w.samples.size() / 2) / c.rate, 12.0, 0.002) << c.option;
    // The music's level stays (the intro's pad has little above 11 kHz).
    double level = RmsDb(w, 4, 12);
    if (c.rate == 30870) cardLevel = level;
    EXPECT_GT(level, -40) << c.option;
    EXPECT_NEAR(level, cardLevel, 0.2) << c.option;
  }
}

// Into a pipe, the WAV is a stream: its header says "length unknown" (it
// cannot be brought up to date), and the samples are those of a file; the
// program's console text (the closing page) stays off a standard output that
// is the WAV.
TEST(HeadlessAudio, AWavIntoAPipeIsAStream) {
  const fs::path out = kivtest::FreshTestDir("frontend");
  const fs::path piped = out / "piped.wav", file = out / "file.wav";
  ASSERT_EQ(
      Kiv("--headless --no-progress --start-at 354 --wav /dev/stdout | cat > '" + piped.string() + "'").code,
      0);
  kivtest::ShellResult plain =
      Kiv("--headless --no-progress --start-at 354 --wav '" + file.string() + "'", false);
  ASSERT_EQ(plain.code, 0);
  ASSERT_NE(plain.out.size(), 0u);  // the closing page
  const std::string a = kivtest::Slurp(piped), b = kivtest::Slurp(file);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(4, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(a.substr(40, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_TRUE(a.substr(44) == b.substr(44));
  EXPECT_EQ(a.find(plain.out.substr(0, 20)), std::string::npos);
}

TEST(HeadlessAudio, BadWavRatesAreBadValues) {
  // The empty value comes to nothing in the shell, which leaves --wav-rate as the last word with
  // no value after it.
  for (const char* rate : {"100", "7999", "192001", "48k", "-48000", ""}) {
    kivtest::ShellResult r = Kiv(std::string("--headless --wav x.wav --wav-rate ") + rate);
    EXPECT_EQ(r.code, 2) << rate;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << rate << ": " << r.out;
    EXPECT_NE(r.out.find("--wav-rate"), std::string::npos) << rate << ": " << r.out;
  }
}

TEST(HeadlessAudio, RecordingsSoundIsResampledTo48kHz) {
  if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  fs::path video = kivtest::FreshTestDir("frontend") / "short.mp4";
  ASSERT_EQ(Kiv("--headless --no-progress --stop-at 3 --record " + video.string()).code, 0);
  kivtest::ShellResult probe = kivtest::Shell(
      "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,duration -of csv=p=0 " +
      video.string());
  EXPECT_EQ(std::atoi(probe.out.c_str()), 48000) << probe.out;
  // Without the assertion below, a missing comma would make npos + 1 wrap to 0 and the duration be
  // read from the rate.
  size_t comma = probe.out.find(',');
  ASSERT_NE(comma, std::string::npos) << probe.out;
  EXPECT_NEAR(std::atof(probe.out.c_str() + comma + 1), 3.0, 0.05) << probe.out;
}

// A start at a time leaves the card's output unmixed up to a few seconds
// before it (its voices only move on); the sound from the first picture is
// still the full run's, sample for sample (at 50 s voices sound on from the
// unmixed part: they must have moved exactly).
TEST(HeadlessAudio, StartAtBeginsTheSoundWithTheFirstPicture) {
  fs::path dir = kivtest::FreshTestDir("frontend");
  fs::path fullWav = dir / "full.wav", trace = dir / "full.trace";
  ASSERT_EQ(
      Kiv("--headless --no-progress --stop-at 60 --wav " + fullWav.string() + " --trace " + trace.string())
          .code,
      0);
  Wav full = ReadWav(fullWav);
  const double lens = SceneStart(trace, "LensScene");
  ASSERT_GT(lens, 0);
  const struct {
    std::string startAt;
    double from;  // the sound starts at the first retrace from here on
  } cases[] = {{"10", 10}, {"50", 50}, {"LensScene", lens}};
  for (const auto& c : cases) {
    fs::path wav = dir / "part.wav";
    ASSERT_EQ(
        Kiv("--headless --no-progress --stop-at 60 --start-at " + c.startAt + " --wav " + wav.string()).code,
        0);
    Wav part = ReadWav(wav);
    ASSERT_EQ(part.rate, full.rate);
    ASSERT_GT(part.samples.size(), 2u * full.rate);
    // The part is the full run's sound from one frame: find where it starts.
    const size_t first = size_t(c.from * full.rate), last = size_t((c.from + 1.0 / 70) * full.rate) + 2;
    long found = -1;
    for (size_t k = first > 2 ? first - 2 : 0; k <= last && found < 0; ++k)
      if (k * 2 + part.samples.size() <= full.samples.size() &&
          std::equal(part.samples.begin(), part.samples.end(), full.samples.begin() + long(2 * k)))
        found = long(k);
    EXPECT_GE(found, 0) << c.startAt << ": the sound is not the full run's from " << c.from << " s";
  }
}

TEST(HeadlessRun, EndsAfterTheCreditsFirstRoundUnlessTheKeysEndThemFirst) {
  fs::path dir = kivtest::FreshTestDir("frontend");
  int drawn = 0;  // frames the credits drew
  auto credits = [&](const std::string& keys, double& start, double& end, std::string& out) {
    fs::path trace = dir / "run.trace";
    kivtest::ShellResult r = Kiv("--headless --no-progress --trace " + trace.string() + " " + keys, false);
    out = r.out;
    start = end = -1;
    drawn = 0;
    for (const kivtest::TraceEvent& e : kivtest::ReadTrace(trace)) {
      if (e.category == "scene" && e.text == "CreditsScrollerScene start") start = e.t;
      if (e.category == "scene" && e.text == "CreditsScrollerScene end") end = e.t;
      if (e.category == "frame" && e.text == "CreditsScrollerScene") ++drawn;
    }
    return r.code;
  };
  double start, end;
  std::string out;
  ASSERT_EQ(credits("", start, end, out), 0);
  ASSERT_GT(start, 0);
  // The ESC comes while the last line scrolls in: every line once, and not
  // the next round's first before the fade (91 lines of 34 rows).
  EXPECT_EQ(drawn, 91 * 34);
  const double round = end - start;
  const struct {
    std::string keys;
    double credits;  // how long the credits run
  } cases[] = {
      {"--keys 10:A", round},
      {"--keys 10:A," + std::to_string(start + 400) + ":ESC", round},
      {"--keys " + std::to_string(start + 5) + ":ESC", 5},
  };
  for (const auto& c : cases) {
    double s, e;
    EXPECT_EQ(credits(c.keys, s, e, out), 0) << c.keys;
    EXPECT_NEAR(e - s, c.credits, 1) << c.keys;  // ESC ends them with a short fade
    EXPECT_NE(out.find("A T O M S T R O M"), std::string::npos) << c.keys << ": no closing page";
  }
}

TEST(HeadlessRun, ProgressOnATerminalShowsTimeShareSceneAndSpeed) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script not installed";
  // `script` gives the run a terminal.
  kivtest::ShellResult tty = kivtest::Shell(
      "cd " + kivtest::DataDir().string() + " && timeout 300 script -qec '" +
      (fs::path(KIV_BINARY_DIR) / "kiv").string() + " --headless --stop-at 200 >/dev/null' /dev/null");
  // Inside the quotes stdout goes to /dev/null, so this text is what kiv wrote to stderr; -e
  // passes on its exit code.
  ASSERT_EQ(tty.code, 0) << tty.out;
  EXPECT_TRUE(
      std::regex_search(tty.out, std::regex(R"(\r +200\.0 s of 200 s 100%  \w+Scene +[0-9.]+x real time)")))
      << tty.out;
  EXPECT_TRUE(std::regex_search(tty.out, std::regex(R"(\r +[0-9]+\.[0-9] s of 200 s +[0-9]+%  \w+)")))
      << tty.out;
  // Off a terminal nothing but the closing page's absence.
  kivtest::ShellResult pipe = Kiv("--headless --stop-at 200");
  EXPECT_EQ(pipe.code, 0);
  EXPECT_EQ(pipe.out, "");
}

TEST(HeadlessRun, ShowLengthsForTheProgressLineFitTheProfiles) {
  for (const char* cpu : {"386dx40", "486dx2-66", "pentium100"}) {
    kivtest::ShellResult r = Kiv("--headless --no-progress --stats --cpu " + std::string(cpu));
    ASSERT_EQ(r.code, 0) << cpu;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(total: ([0-9.]+) s virtual)"))) << r.out;
    const double length = frontend::ShowSeconds(pc::FindCpuProfile(cpu));
    // For a length of 300 s, totals from 270 to 330 s pass.
    EXPECT_NEAR(std::atof(m[1].str().c_str()), length, length * 0.1) << cpu;
  }
}

TEST(HeadlessRun, ALineTheProgramWritesIsOneLineOnTheTerminal) {
  // The slow machine's message is longer than the screen is wide.
  kivtest::ShellResult slow = Kiv("--headless --cpu 386sx16", false);
  EXPECT_EQ(slow.code, 0);
  ASSERT_EQ(std::count(slow.out.begin(), slow.out.end(), '\n'), 1) << slow.out;
  // The newline counts too, so more than 81 means a text wider than 80 columns.
  EXPECT_GT(slow.out.size(), 81u) << slow.out;
  // The closing page keeps its rows.
  kivtest::ShellResult page = Kiv("--headless --no-progress --start-at CreditsScrollerScene", false);
  EXPECT_EQ(std::count(page.out.begin(), page.out.end(), '\n'), 18) << page.out;
}

}  // namespace

namespace {

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& file) {
  const std::string b = kivtest::Slurp(file);
  // Signature 8 bytes, chunk length and type 8, width and height 4 each: 24 in all. A shorter file
  // gives 0 by 0, which matches no case.
  if (b.size() < 24) return {0, 0};
  // PNG numbers are big-endian; uint8_t keeps bytes from 0x80 up from being sign-extended.
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
  };
  return {be(16), be(20)};
}

// --inspect writes the inspector's layout (the show beside the panels) in the
// pictures, at its own size whatever --frame-size says.
TEST(Headless, InspectWritesTheInspectorLayout) {
  const fs::path dir = kivtest::FreshTestDir("headless-inspect");
  const struct {
    const char* extra;
    std::pair<uint32_t, uint32_t> size;
  } cases[] = {
      {"", {640, 480}}, {" --inspect", {1280, 960}}, {" --inspect --frame-size 320x240", {1280, 960}}};
  for (const auto& c : cases) {
    // The cases share this folder, so a frame of the case before could hide one that was not
    // written.
    fs::remove_all(dir / "frames");
    kivtest::ShellResult r = Kiv("--headless --no-progress --stop-at 3" + std::string(c.extra) +
                                 " --screenshot 2.5:" + (dir / "shot.png").string() +
                                 " --every 70 --frames " + (dir / "frames").string());
    ASSERT_EQ(r.code, 0) << c.extra << r.out;
    EXPECT_EQ(PngSize(dir / "shot.png"), c.size) << c.extra;
    EXPECT_EQ(PngSize(dir / "frames" / "frame000140.png"), c.size) << c.extra;
  }
}

TEST(Headless, RepeatedFramesAreLinksAndARerunLeavesOldFilesWhole) {
  // The titles hold one picture for many retraces: those frames are links to
  // the first file of the run. A second run into the same folder rewrites
  // some of them; the files it does not write must keep the first run's bytes.
  const fs::path dir = kivtest::FreshTestDir("headless-repeats") / "frames";
  ASSERT_EQ(Kiv("--headless --no-progress --stop-at 3 --every 1 --frames " + dir.string()).code, 0);
  std::vector<std::pair<fs::path, std::string>> first;
  size_t linked = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    first.emplace_back(e.path(), kivtest::Slurp(e.path()));
    // Each name of a shared file counts, the first included.
    linked += fs::hard_link_count(e.path()) > 1;
  }
  ASSERT_GT(first.size(), 200u);
  EXPECT_GT(linked, first.size() / 2);
  // This run writes the even frames at another size. If it wrote into an existing file in place,
  // the odd names linked to that file would change with it.
  ASSERT_EQ(
      Kiv("--headless --no-progress --stop-at 3 --frame-size 320x240 --every 2 --frames " + dir.string())
          .code,
      0);
  for (const auto& [path, bytes] : first) {
    // Skips the five letters of "frame"; atoi then stops at the dot, so frame000141.png gives 141.
    int frame = std::atoi(path.filename().string().c_str() + 5);
    if (frame % 2) {
      EXPECT_EQ(kivtest::Slurp(path), bytes) << path;
    }
  }
}

}  // namespace

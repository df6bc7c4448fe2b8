// The built modules in two players: the reference library (where installed)
// and our own loader and player on the emulated card. Both must agree with
// the row timing the cue checks rely on, and both must sound: no clipping,
// no silence where the music plays, levels close to each other from one
// module to the next, and a strong accent on every cued row. Our player's renders are kept under
// test-output/music for listening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "loudness.h"
#include "mod_timeline.h"
#include "music_support.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "sound/demo_sound.h"
#include "sound/module.h"

#ifdef KIV_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using musictest::ReadData;

// Loudness of each whole second of a mono signal, in dB below full scale.
std::vector<double> SecondLevels(const std::vector<float>& mono, double rate) {
  std::vector<double> out;
  size_t n = size_t(rate);
  for (size_t i = 0; i + n <= mono.size(); i += n) {
    double sum = 0;
    for (size_t k = i; k < i + n; ++k) sum += double(mono[k]) * mono[k];
    out.push_back(10 * std::log10(sum / n + 1e-12));
  }
  return out;
}

#ifdef KIV_HAVE_OPENMPT
TEST(MusicReferencePlayer, LoadsAndPlaysEveryModule) {
  for (const char* name : musictest::kModules) {
    SCOPED_TRACE(name);
    auto bytes = ReadData(name);
    int error = 0;
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                             nullptr, nullptr, &error, nullptr, nullptr);
    ASSERT_NE(mod, nullptr) << "error " << error;
    auto info = music::ParseMod(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), info->channels);
    EXPECT_EQ(openmpt_module_get_num_orders(mod), info->songLength);
    // One pass of the song lasts as long in both players.
    auto loop = music::LoopTime(music::Timeline(*info, 300), *info);
    ASSERT_TRUE(loop);
    // (The library rounds the tick to whole output samples: allow 0.2 %.)
    EXPECT_NEAR(openmpt_module_get_duration_seconds(mod), *loop, 0.002 * *loop + 0.05);
    const int rate = 22050;
    std::vector<float> mono;
    std::vector<float> block(4096);
    while (size_t got = openmpt_module_read_float_mono(mod, rate, block.size(), block.data()))
      mono.insert(mono.end(), block.begin(), block.begin() + got);
    openmpt_module_destroy(mod);
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.99f);
    auto levels = SecondLevels(mono, rate);
    auto walk = music::Timeline(*info, double(levels.size()) + 1);
    for (size_t s = 0; s < levels.size(); ++s)
      if (!musictest::InComposedSilence(name, walk, double(s), double(s + 1))) {
        EXPECT_GT(levels[s], -45) << "second " << s;
      }
  }
}
#else
TEST(MusicReferencePlayer, LoadsAndPlaysEveryModule) { GTEST_SKIP() << "libopenmpt is not installed"; }
#endif

// Our own player: rows as the waits see them, and the card's output.
class Capture : public pc::TraceSink, public pc::AudioSink {
 public:
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind != pc::TraceKind::kRow) return;
    rows.push_back({pc::Current().seconds(), e.order, e.row});
  }
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
    rate = rateHz;
    for (size_t i = 0; i < frames; ++i) {
      left.push_back(stereo[2 * i]);
      right.push_back(stereo[2 * i + 1]);
    }
  }
  struct Row {
    double seconds;
    int order, row;
  };
  std::vector<Row> rows;
  std::vector<int16_t> left, right;
  double rate = 0;
};

std::string gModule;

void PlayForever() {
  SoundInit();
  SoundReset();
  MusicStart(gModule);
  for (;;) Spend(2000);
}

void WriteWav(const std::filesystem::path& path, const Capture& c) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  uint32_t rate = uint32_t(std::lround(c.rate)), bytes = uint32_t(c.left.size() * 4);
  std::fwrite("RIFF", 1, 4, f), put32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f);
  put32(16), put16(1), put16(2), put32(rate), put32(rate * 4), put16(4), put16(16);
  std::fwrite("data", 1, 4, f), put32(bytes);
  for (size_t i = 0; i < c.left.size(); ++i) put16(uint16_t(c.left[i])), put16(uint16_t(c.right[i]));
  std::fclose(f);
}

class MusicOwnPlayer : public kivtest::MachineTest {};

TEST_F(MusicOwnPlayer, PlaysEveryModuleOnTheCard) {
  struct Case {
    const char* name;
    double seconds;  // how long to play (past the last cue, or one pass)
  };
  const Case cases[] = {{"cyborg.mod", 47},   {"faces.mod", 127}, {"alarm.mod", 3.0},
                        {"burning.mod", 9.5}, {"break.mod", 103}, {"abspann.mod", 78}};
  std::filesystem::path out = std::filesystem::path(KIV_BINARY_DIR) / "test-output" / "music";
  std::filesystem::create_directories(out);
  // Each module's mean level after the load second: the show cuts from one
  // module to the next, so none may stand out much louder or quieter.
  std::vector<std::pair<std::string, double>> moduleLevels, moduleLufs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.reset();
    machine = std::make_unique<pc::Machine>(Config());
    Capture cap;
    pc::SetTraceSink(&cap);
    m().SetAudioSink(&cap);
    gModule = c.name;
    kivtest::RunProgram(m(), PlayForever, pc::SecondsToTicks(c.seconds));
    pc::SetTraceSink(nullptr);
    m().SetAudioSink(nullptr);

    auto bytes = ReadData(c.name);
    auto info = music::ParseMod(bytes);
    ASSERT_TRUE(info);
    ASSERT_TRUE(Song().moduleLoaded);
    EXPECT_EQ(Song().channelCount, info->channels);
    EXPECT_EQ(Song().songLength, info->songLength);
    for (int s = 0; s < 31; ++s)
      EXPECT_EQ(Song().samples[s + 1].length, info->samples[s].length > 4 ? info->samples[s].length : 0u);

    // Rows come when our walk of the song says they do (the player starts a
    // little after time 0: the load and the first 20 timebase periods).
    auto walk = music::Timeline(*info, c.seconds - 0.5);
    ASSERT_GE(cap.rows.size() + 2, walk.size());
    size_t n = std::min(cap.rows.size(), walk.size());
    double offset = cap.rows[0].seconds - walk[0].seconds;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(cap.rows[i].order, walk[i].order) << "row read " << i;
      ASSERT_EQ(cap.rows[i].row, walk[i].row) << "row read " << i;
      ASSERT_NEAR(cap.rows[i].seconds - offset, walk[i].seconds, 0.003) << "row read " << i;
    }

    // The card's output: never clipped, never silent while the music plays.
    ASSERT_EQ(cap.rows.back().order, walk[n - 1].order);
    if (cap.rate <= 0) continue;  // a card model without audio output
    std::vector<float> mono(cap.left.size());
    int peak = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
      peak = std::max({peak, std::abs(int(cap.left[i])), std::abs(int(cap.right[i]))});
      mono[i] = float((cap.left[i] + cap.right[i]) / 65536.0);
    }
    EXPECT_LT(peak, 32767);
    auto levels = SecondLevels(mono, cap.rate);
    // Skip the first second: it holds the load.
    for (size_t s = 1; s < levels.size(); ++s)
      if (!musictest::InComposedSilence(c.name, walk, double(s), double(s + 1), offset)) {
        EXPECT_GT(levels[s], -45) << "second " << s;
      }
    double sum = 0;
    size_t from = size_t(cap.rate);
    for (size_t i = from; i < mono.size(); ++i) sum += double(mono[i]) * mono[i];
    if (mono.size() > from)
      moduleLevels.push_back({c.name, 10 * std::log10(sum / double(mono.size() - from) + 1e-12)});
    std::vector<int16_t> stereo(cap.left.size() * 2);
    for (size_t i = 0; i < cap.left.size(); ++i)
      stereo[2 * i] = cap.left[i], stereo[2 * i + 1] = cap.right[i];
    auto blocks = loudness::KWeightedBlocks(stereo.data(), cap.left.size(), 2, cap.rate);
    moduleLufs.push_back({c.name, loudness::IntegratedLufs(blocks, 100, blocks.size())});
    // Every cue (and the doors' row 30) lands on a strong accent: the row's
    // loudness jump against the two bars before it ranks among the top 5% of
    // the module's rows.
    std::vector<double> jumps;
    for (size_t i = 32; i < cap.rows.size(); ++i)
      jumps.push_back(loudness::Jump(blocks, cap.rows[i].seconds, cap.rows[i - 32].seconds));
    std::vector<musictest::Cue> accents(std::begin(musictest::kCues), std::end(musictest::kCues));
    accents.push_back({"faces.mod", 23, 30});
    for (const auto& cue : accents) {
      if (c.name != std::string(cue.module)) continue;
      auto at = std::find_if(cap.rows.begin(), cap.rows.end(),
                             [&](const Capture::Row& r) { return r.order == cue.order && r.row == cue.row; });
      ASSERT_NE(at, cap.rows.end()) << "(" << cue.order << "," << cue.row << ")";
      ASSERT_GE(at - cap.rows.begin(), 32);
      double jump = loudness::Jump(blocks, at->seconds, (at - 32)->seconds);
      double below = double(std::count_if(jumps.begin(), jumps.end(), [&](double j) { return j < jump; }));
      EXPECT_GE(below / double(jumps.size()), 0.95)
          << "(" << cue.order << "," << cue.row << "): " << jump << " LU";
      EXPECT_GE(jump, 3.0) << "(" << cue.order << "," << cue.row << ")";
    }
    WriteWav(out / (std::string(c.name) + ".wav"), cap);
  }
  if (moduleLevels.size() < 2) return;
  auto [quietest, loudest] =
      std::minmax_element(moduleLevels.begin(), moduleLevels.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_LT(loudest->second - quietest->second, 4.5)
      << loudest->first << " at " << loudest->second << " dB, " << quietest->first << " at "
      << quietest->second << " dB";
  // As loudness meters hear them: break.mod, the energy peak, at least 1 LU
  // above every other module, and those within 3 LU of each other.
  double breakLufs = 0, othersMin = 0, othersMax = -100;
  for (const auto& [name, lufs] : moduleLufs) {
    if (name == "break.mod") {
      breakLufs = lufs;
      continue;
    }
    othersMin = std::min(othersMin, lufs), othersMax = std::max(othersMax, lufs);
  }
  EXPECT_GE(breakLufs - othersMax, 1.0) << "break.mod at " << breakLufs << " LUFS, another at " << othersMax;
  EXPECT_LE(othersMax - othersMin, 3.0)
      << "the others between " << othersMin << " and " << othersMax << " LUFS";
}

}  // namespace

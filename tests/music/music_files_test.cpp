// The built modules and effects: format limits, card memory, cues, the time
// the scenes get between cues, lengths, and a bit-identical rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "mod_timeline.h"
#include "music_support.h"

namespace {

using musictest::ReadData;

struct Parsed {
  music::ModInfo info;
  std::vector<music::RowRead> timeline;
};

Parsed Load(const std::string& name) {
  auto bytes = ReadData(name);
  auto info = music::ParseMod(bytes);
  EXPECT_TRUE(info) << name << " is not a 31-sample module";
  if (!info) return {};
  return {*info, music::Timeline(*info, 300)};
}

double At(const Parsed& p, int order, int row) {
  auto r = music::FirstReached(p.timeline, order, row);
  EXPECT_TRUE(r) << "(" << order << "," << row << ") never reached";
  return r ? r->seconds : -1;
}

TEST(MusicFiles, ModulesFitTheFormatAndTheCard) {
  // Effects sit at the bottom of card memory, each rounded up past a multiple of 4.
  uint32_t effectBytes = 0;
  for (const char* e : musictest::kEffects) effectBytes += uint32_t(ReadData(e).size() / 4 + 1) * 4;
  for (const char* name : musictest::kModules) {
    SCOPED_TRACE(name);
    Parsed p = Load(name);
    EXPECT_TRUE(p.info.channels == 4 || p.info.channels == 6 || p.info.channels == 8);
    EXPECT_GE(p.info.songLength, 1);
    EXPECT_LE(p.info.songLength, 128);
    uint32_t card = effectBytes;
    for (const auto& s : p.info.samples) {
      EXPECT_LT(s.length, 65536u);
      EXPECT_EQ(s.finetune, 0);
      EXPECT_LE(s.volume, 64);
      if (s.loopLength > 2) {
        EXPECT_LE(s.loopStart + s.loopLength, s.length);
      }
      if (s.length > 4) card += s.length + 1;
    }
    EXPECT_LE(card, 1u << 20);
    // Only effects our player acts on: no pattern loop (E6x) or pattern delay (EEx).
    for (size_t i = 0; i + 3 < p.info.patternData.size(); i += 4) {
      int effect = p.info.patternData[i + 2] & 0x0F, param = p.info.patternData[i + 3];
      if (effect == 0xE) {
        EXPECT_TRUE((param >> 4) != 6 && (param >> 4) != 0xE) << "cell " << i / 4;
      }
      uint16_t period = uint16_t((p.info.patternData[i] & 0x0F) << 8 | p.info.patternData[i + 1]);
      if (period) {
        EXPECT_TRUE(period >= 113 && period <= 856) << "cell " << i / 4;
      }
    }
  }
}

TEST(MusicFiles, EffectsHaveTheirLengths) {
  struct Case {
    const char* name;
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {{"atom1.snd", 1.0, 2.0}, {"tuer.snd", 1.1, 1.3}, {"shoot.snd", 0.15, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = ReadData(c.name);
    EXPECT_GE(bytes.size() / 16000.0, c.minSeconds);
    EXPECT_LE(bytes.size() / 16000.0, c.maxSeconds);
    EXPECT_LE(bytes.size(), 65000u);
    int peak = 0;
    for (uint8_t b : bytes) peak = std::max(peak, std::abs(int(b) - 128));
    EXPECT_GT(peak, 64) << "too quiet";
    // Unsigned data: the sound starts and ends near the zero line, without a click.
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(std::abs(int(bytes.back()) - 128), 4);
  }
}

TEST(MusicFiles, EveryCueIsReachedInItsOwnPattern) {
  for (const auto& cue : musictest::kCues) {
    SCOPED_TRACE(std::string(cue.module) + " (" + std::to_string(cue.order) + "," + std::to_string(cue.row) +
                 ")");
    Parsed p = Load(cue.module);
    auto r = music::FirstReached(p.timeline, cue.order, cue.row);
    ASSERT_TRUE(r);
    // The pattern at that order reads that very row: no break skips it.
    EXPECT_EQ(r->order, cue.order);
    EXPECT_EQ(r->row, cue.row);
  }
}

TEST(MusicFiles, DoorsOpenOnRow30OfEveryPatternFromOrder23) {
  Parsed p = Load("faces.mod");
  auto loop = music::LoopTime(p.timeline, p.info);
  ASSERT_TRUE(loop);
  for (int o = 23; o < p.info.songLength; ++o) {
    bool seen = std::any_of(p.timeline.begin(), p.timeline.end(),
                            [&](const music::RowRead& r) { return r.order == o && r.row == 30; });
    EXPECT_TRUE(seen) << "order " << o;
  }
}

TEST(MusicFiles, ScenesGetTheTimeTheyNeedBetweenCues) {
  // Times in seconds; frame counts at 70 per second.
  struct Case {
    const char* module;
    int o1, r1, o2, r2;
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {
      {"cyborg.mod", 2, 0, 2, 30, 101 / 70.0, 6},      // the title slides in
      {"cyborg.mod", 2, 30, 3, 0, 7 * 6 / 70.0, 6},    // "PRESENT" is spelt
      {"cyborg.mod", 3, 0, 3, 30, 6 * 6 / 70.0, 6},    // "A DEMO"
      {"cyborg.mod", 3, 30, 4, 0, 6 * 6 / 70.0, 6},    // "CALLED"
      {"cyborg.mod", 4, 0, 4, 57, 65 / 70.0 + 1, 12},  // fade to black, the next picture loads
      {"cyborg.mod", 4, 57, 5, 40, 2, 10},
      {"faces.mod", 7, 0, 9, 0, 75 / 70.0 + 2, 12},  // the lens leaves, the logo builds
      {"faces.mod", 9, 0, 23, 0, 27, 60},            // the captions (about 25 s), then rotation
      // The rotation's end: fade out (260 frames), load, fade in (65 frames), then the doors.
      {"faces.mod", 23, 0, 23, 30, 325 / 70.0 + 0.5, 8},
      {"faces.mod", 23, 30, 27, 0, 84 / 70.0 + 5, 25},  // opening, then the fire behind the doors
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " (" + std::to_string(c.o1) + "," + std::to_string(c.r1) + ") to (" +
                 std::to_string(c.o2) + "," + std::to_string(c.r2) + ")");
    Parsed p = Load(c.module);
    double gap = At(p, c.o2, c.r2) - At(p, c.o1, c.r1);
    EXPECT_GE(gap, c.minSeconds);
    EXPECT_LE(gap, c.maxSeconds);
  }
}

TEST(MusicFiles, LengthsMeetTheTargets) {
  struct Case {
    const char* module;
    int order, row;  // -1: the length of one pass until the song starts over
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {
      // The build-up brings the title in under 8 s.
      {"cyborg.mod", 2, 0, 5, 8},        {"cyborg.mod", 5, 40, 35, 50},  {"faces.mod", 27, 0, 120, 150},
      {"burning.mod", -1, 0, 8.5, 10.5}, {"alarm.mod", -1, 0, 2.8, 3.2}, {"break.mod", -1, 0, 90, 120},
      {"abspann.mod", -1, 0, 60, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Parsed p = Load(c.module);
    double t = -1;
    if (c.order >= 0) {
      t = At(p, c.order, c.row);
    } else if (auto loop = music::LoopTime(p.timeline, p.info)) {
      t = *loop;
    }
    EXPECT_GE(t, c.minSeconds);
    EXPECT_LE(t, c.maxSeconds);
  }
  // After (27,0) faces.mod keeps playing for the sphere trail (15-25 s) by looping.
  Parsed faces = Load("faces.mod");
  EXPECT_EQ(faces.info.restart, 27);
  auto loop = music::LoopTime(faces.timeline, faces.info);
  ASSERT_TRUE(loop);
  EXPECT_GE(*loop - At(faces, 27, 0), 15);
}

TEST(MusicFiles, RebuildGivesTheSameBytes) {
  std::filesystem::path out = std::filesystem::path(KIV_BINARY_DIR) / "test-output" / "music" / "rebuild";
  std::filesystem::create_directories(out);
  std::string cmd = std::string("\"") + KIV_MUSIC_BUILDER + "\" \"" + out.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> names(std::begin(musictest::kModules), std::end(musictest::kModules));
  names.insert(names.end(), std::begin(musictest::kEffects), std::end(musictest::kEffects));
  for (const std::string& name : names) {
    std::ifstream f(out / name, std::ios::binary);
    std::vector<uint8_t> again((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(again == ReadData(name)) << name;
  }
}

}  // namespace

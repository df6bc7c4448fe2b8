// The pure MOD pieces: what one sample keeps, and a whole file in memory
// parsed as the loader loads it from disk into DOS and card memory.
#include "sound/module_format.h"

#include <gtest/gtest.h>

#include <random>

#include "sound/module.h"
#include "sound/player.h"
#include "sound_fixture.h"

namespace {

using soundtest::ModBuilder;
using soundtest::RegisterSpy;

mod::SampleHeader MakeSampleHeader(uint16_t words, uint16_t loopStart, uint16_t loopLength) {
  mod::SampleHeader h{};
  // The 16-bit fields are stored high byte first, as in a MOD file.
  h.words = {uint8_t(words >> 8), uint8_t(words)};
  h.loopStart = {uint8_t(loopStart >> 8), uint8_t(loopStart)};
  h.loopLength = {uint8_t(loopLength >> 8), uint8_t(loopLength)};
  // Finetune and volume are the same for every case. 0xC8 is above the highest MOD volume of 64,
  // so the test also shows that the plan passes the raw byte on without clipping it.
  h.finetune = 0x0F;
  h.volume = 0xC8;
  return h;
}

TEST(ModSamplePlan, KeptBytesAndLoops) {
  struct Case {
    uint16_t words, loopStart, loopLength;
    bool layout31;
    uint32_t fileBytes;
    uint16_t kept, start, length;
  } cases[] = {
      {0, 0, 1, true, 0, 0, 0, 0},                 // empty
      {2, 0, 1, true, 4, 0, 0, 0},                 // two words: data skipped, nothing kept
      {3, 1, 2, true, 6, 6, 2, 4},                 // loop in words
      {3, 1, 2, false, 6, 6, 1, 2},                // loop in bytes (old layout)
      {100, 90, 20, true, 200, 200, 180, 20},      // loop cut at the end
      {100, 150, 20, true, 200, 200, 200, 0},      // loop starting past the end: none
      {0x7FFF, 0, 1, true, 0xFFFE, 0xFFFE, 0, 2},  // the largest kept whole
      {0xFFFF, 30000, 10000, true, 0x1FFFE, 0xFFFE, 60000, 65534 - 60000},  // tail not kept
      {0xFFFF, 0xFFFF, 0xFFFF, true, 0x1FFFE, 0xFFFE, 0xFFFE, 0},
  };
  // At most 0xFFFE bytes are kept, and the loop is cut to fit them. With 100 words and loop 90+20,
  // the start is byte 180 and the 40 bytes of loop shrink to 20. A start past the end moves to the
  // end with length 0. fileBytes still counts the whole sample, so that the next one can be found.
  for (const Case& c : cases) {
    mod::SamplePlan p = mod::PlanSample(MakeSampleHeader(c.words, c.loopStart, c.loopLength), c.layout31);
    SCOPED_TRACE(testing::Message() << c.words << " " << c.loopStart << "+" << c.loopLength);
    EXPECT_EQ(p.fileBytes, c.fileBytes);
    EXPECT_EQ(p.kept, c.kept);
    EXPECT_EQ(p.loopStart, c.start);
    EXPECT_EQ(p.loopLength, c.length);
    EXPECT_EQ(p.finetune, 0x0F);
    EXPECT_EQ(p.volume, 0xC8);
  }
}

class ModParse : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The spy is attached before any load, because its copy of card memory is what the samples are
    // compared with.
    spy = std::make_unique<RegisterSpy>(m());
  }
  std::unique_ptr<RegisterSpy> spy;
};

// Each file is read twice, by LoadModule into DOS and card memory and by ParseFile from the bytes,
// and both results must agree, also for damaged files.
TEST_F(ModParse, AFileInMemoryParsesAsTheLoaderLoadsIt) {
  ModBuilder normal("6CHN", 6);
  normal.Orders({0, 3, 1}, 2).SimpleSample(1, 2000, 40, 100, 500).SimpleSample(5, 6).SimpleSample(31, 300);
  ModBuilder old("", 4);
  old.Orders({2, 0}).SimpleSample(1, 1000, 64, 10, 20).SimpleSample(15, 64);
  ModBuilder big;
  // Sample 1 has 131070 bytes but only 65534 are kept. Sample 2 comes out right only if both
  // readers step over the tail that is not kept.
  big.Orders({0}).SimpleSample(1, 0x1FFFE, 50, 60000, 10000).SimpleSample(2, 100);
  std::vector<uint8_t> full = normal.Bytes();
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<uint8_t> noise(20000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  // The signature follows the title, 31 sample headers, two bytes and the order table: 20 + 31 *
  // 30 + 2 + 128 = 1080.
  std::memcpy(noise.data() + 1080, "M.K.", 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"six channels", full},
      {"old layout", old.Bytes()},
      {"a sample over 64 KB", big.Bytes()},
      {"cut inside the samples", std::vector<uint8_t>(full.begin(), full.end() - 1500)},
      {"cut inside the header", std::vector<uint8_t>(full.begin(), full.begin() + 900)},
      {"noise with a signature", noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("parse.mod", c.file);
    // Filled with a value other than 0, so that zeros expected past the end of a cut file must
    // really have been written by the loader.
    spy->dram.assign(spy->dram.size(), 0xEE);
    uint8_t code = LoadModule("parse.mod");
    mod::Image image = mod::ParseFile(c.file);
    const mod::Header& h = image.header;
    const SongState& song = Song();
    EXPECT_EQ(song.channelCount, h.channels);
    EXPECT_EQ(song.sampleCount, h.sampleCount);
    EXPECT_EQ(Player().musicMasterVolume, h.masterVolume);
    EXPECT_EQ(song.songLength, h.songLength);
    EXPECT_EQ(song.restartPosition, h.restart);
    EXPECT_EQ(song.patternCount, h.patternCount);
    EXPECT_EQ(0, std::memcmp(song.orderTable, h.orders, 128));
    // The header fields above must agree even when loading fails; samples are compared only after
    // a successful load.
    if (code != kModuleOk) continue;
    for (int s = 1; s <= h.sampleCount; ++s) {
      SCOPED_TRACE(s);
      const SampleInfo& info = song.samples[s];
      // The song numbers its samples from 1, the parsed image from 0.
      const mod::SamplePlan& plan = image.samples[s - 1];
      EXPECT_EQ(info.length, plan.kept);
      EXPECT_EQ(info.loopStart, plan.loopStart);
      EXPECT_EQ(info.loopLength, plan.loopLength);
      EXPECT_EQ(info.volume, plan.volume);
      EXPECT_EQ(info.finetune, plan.finetune);
      // The card holds the file's bytes from the sample's offset on, zeros past the end.
      for (uint32_t i = 0; i < plan.kept; i += 97) {
        // Every 97th byte is enough to show a shifted or missing block. The mask below keeps the
        // address within the card's 1 MB.
        size_t at = image.sampleOffset[s - 1] + i;
        ASSERT_EQ(spy->dram[(info.dramAddress + i) & 0xFFFFF], at < c.file.size() ? c.file[at] : 0) << i;
      }
    }
  }
}

}  // namespace

// The MOD loader: layouts, signatures, the pattern block, samples in card
// memory, result codes, and malformed files.
#include "sound/module.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/dos.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/player.h"
#include "sound_fixture.h"

namespace {

using soundtest::ModBuilder;
using soundtest::RegisterSpy;

class ModuleTest : public soundtest::SoundTest {
 protected:
  // The base set-up runs first; the spy then maps itself over the card's ports on m(), so the
  // register and DRAM writes of a later LoadModule land in it.
  void SetUp() override {
    SoundTest::SetUp();
    spy = std::make_unique<RegisterSpy>(m());
  }
  std::unique_ptr<RegisterSpy> spy;
};

struct SignatureCase {
  const char* signature;
  uint16_t channels;
  uint16_t masterVolume;
  // Expected pan for voices 0 to 7; voices 8 to 15 must get 7 whatever the signature.
  uint8_t pan[8];
};

TEST_F(ModuleTest, SignatureDecidesChannelsMasterVolumeAndPans) {
  const SignatureCase cases[] = {
      {"M.K.", 4, 64, {6, 8, 8, 6, 7, 7, 7, 7}}, {"FLT4", 4, 64, {6, 8, 8, 6, 7, 7, 7, 7}},
      {"6CHN", 6, 48, {6, 6, 8, 8, 8, 6, 7, 7}}, {"8CHN", 8, 32, {6, 6, 8, 8, 8, 8, 6, 6}},
      {"OCTA", 8, 32, {6, 6, 8, 8, 8, 8, 6, 6}}, {"M!K!", 4, 64, {6, 8, 8, 6, 7, 7, 7, 7}},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.signature);
    ModBuilder mod(c.signature, c.channels);
    mod.Orders({0});
    Put("sig.mod", mod);
    // One spy serves every case, so without the clear a pan left by the previous file could
    // satisfy Last().
    spy->writes.clear();
    ASSERT_EQ(LoadModule("sig.mod"), kModuleOk);
    EXPECT_TRUE(Song().moduleLoaded);
    EXPECT_EQ(Song().channelCount, c.channels);
    EXPECT_EQ(Player().musicMasterVolume, c.masterVolume);
    // Only "M!K!" takes the 15 branch. The builder still writes it with a 31-sample header, but
    // the loader does not accept that signature and reads the file as the old layout.
    EXPECT_EQ(Song().sampleCount, c.masterVolume == 64 && c.signature[1] == '!' ? 15 : 31);
    // Last() returns -1 for a register that was not written, so this also requires a pan write to
    // each of the 16 voices, not just to those the module uses.
    for (uint8_t v = 0; v < 16; ++v)
      EXPECT_EQ(spy->Last(v, 0x0C), v < 8 ? c.pan[v] : 7) << "voice " << int(v);
  }
}

TEST_F(ModuleTest, OtherBytesAt1080MeanTheOldLayoutWithLoopsInBytes) {
  // The old header ends at 20 + 15 * 30 + 130 = 600, so bytes 1080 to 1083 fall 480 bytes into
  // pattern 0, at row 30, channel 0. No cell is set there, so the loader finds zeros instead of a
  // signature.
  ModBuilder mod("", 4);
  mod.Orders({0, 1});
  soundtest::TestSample s;
  s.lengthWords = 500;  // 1000 bytes
  s.loopStart = 100;    // bytes in this layout
  s.loopLength = 300;
  s.finetune = 3;
  s.volume = 40;
  mod.Sample(1, s);
  mod.Cell(1, 0, 2, 1, 428, 0xC, 0x20);
  Put("old.mod", mod);
  ASSERT_EQ(LoadModule("old.mod"), kModuleOk);
  const SongState& song = Song();
  EXPECT_EQ(song.sampleCount, 15);
  EXPECT_EQ(song.channelCount, 4);
  EXPECT_EQ(Player().musicMasterVolume, 64);
  EXPECT_EQ(song.songLength, 2);
  EXPECT_EQ(song.patternCount, 2);
  EXPECT_EQ(song.samples[1].length, 1000);
  EXPECT_EQ(song.samples[1].loopStart, 100);
  EXPECT_EQ(song.samples[1].loopLength, 300);
  EXPECT_EQ(song.samples[1].finetune, 3);
  EXPECT_EQ(song.samples[1].volume, 40);
  // Pattern data start at 600: the cell lands where the player looks for it.
  const uint8_t* cell = MemPtr(song.patternSegment) + 256 * 4 + 2 * 4;
  // 428 is 1ACh: the low byte ACh is stored here, and the high digit 1 shares byte 0 with the
  // sample number.
  EXPECT_EQ(cell[1], 428 & 0xFF);
  EXPECT_EQ(cell[3], 0x20);
}

TEST_F(ModuleTest, PatternCountCoversEveryOrderEntry) {
  ModBuilder mod;
  // Entry 100 lies far beyond the song length of 10 but still counts, so the highest pattern is 20
  // and the count 21.
  mod.SongLength(10).OrderEntry(100, 20);
  // Row 63 of channel 3 is the last cell of the last pattern. Its parameter sits at 20 * 1024 + 63
  // * 16 + 15 = 21503, the final byte of the 21504-byte block, so a block read one pattern short
  // would miss it.
  mod.Cell(20, 63, 3, 0, 0, 0xF, 0x11);
  Put("p.mod", mod);
  ASSERT_EQ(LoadModule("p.mod"), kModuleOk);
  EXPECT_EQ(Song().patternCount, 21);
  EXPECT_EQ(PatternBytes(), 21u * 4 * 256);
  EXPECT_EQ(MemPtr(Song().patternSegment)[20 * 1024 + 63 * 16 + 12 + 3], 0x11);
}

TEST_F(ModuleTest, SamplesArePackedFromTheAllocationPointerWithOneExtraByte) {
  // Must be set before the load, because the loader takes the first sample's address from it.
  DramAllocPointer = 0x4000;
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 100);
  mod.SimpleSample(2, 4);  // 2 words: empty, but its 4 bytes are in the file
  mod.SimpleSample(3, 50);
  Put("s.mod", mod);
  ASSERT_EQ(LoadModule("s.mod"), kModuleOk);
  const SongState& song = Song();
  EXPECT_EQ(song.samples[1].dramAddress, 0x4000u);
  EXPECT_EQ(song.samples[1].length, 100);
  EXPECT_EQ(song.samples[2].length, 0);
  // 4000h + 100 bytes + 1 extra byte = 4065h. Sample 2 was treated as empty and takes no card
  // memory, not even the extra byte.
  EXPECT_EQ(song.samples[3].dramAddress, 0x4065u);
  EXPECT_EQ(song.samples[3].length, 50);
  EXPECT_EQ(DramAllocPointer, 0x4000u) << "the loader does not move the pointer";
  // Data as stored, each sample followed by a copy of its last byte.
  EXPECT_EQ(spy->dram[0x4000], 16);
  // SimpleSample fills sample s with s * 16 + i, so byte 99 of sample 1 is 115, and the extra byte
  // after it must repeat that value.
  EXPECT_EQ(spy->dram[0x4000 + 99], uint8_t(16 + 99));
  EXPECT_EQ(spy->dram[0x4000 + 100], uint8_t(16 + 99));
  EXPECT_EQ(spy->dram[0x4065], 48) << "sample 3 starts right after sample 2's skipped bytes";
  EXPECT_EQ(spy->dram[0x4065 + 50], uint8_t(48 + 49));
  // Sample 3 covers 50 + 1 bytes from 4065h, so 4097h is the last address written.
  EXPECT_EQ(spy->dram[0x4098], 0) << "the write pointer ended at 4098h";
  EXPECT_EQ(spy->dramWrites, 101u + 51u);
}

TEST_F(ModuleTest, LoopBeyondTheEndIsCut) {
  ModBuilder mod;
  mod.Orders({0});
  // The loop would run from 1000 to 4000 in a 3000-byte sample, so 2000 bytes of it remain.
  mod.SimpleSample(1, 3000, 64, 1000, 3000);
  mod.SimpleSample(2, 1000, 64, 1200, 100);  // starts beyond the end: no loop
  Put("l.mod", mod);
  ASSERT_EQ(LoadModule("l.mod"), kModuleOk);
  EXPECT_EQ(Song().samples[1].loopStart, 1000);
  EXPECT_EQ(Song().samples[1].loopLength, 2000);
  EXPECT_EQ(Song().samples[2].loopStart, 1000);
  EXPECT_EQ(Song().samples[2].loopLength, 0);
}

TEST_F(ModuleTest, ResultCodes) {
  EXPECT_EQ(LoadModule("missing.mod"), kModuleOpenFailed);
  EXPECT_FALSE(Song().moduleLoaded);
  EXPECT_EQ(LoadModule(std::string(255, 'a')), kModuleOpenFailed);

  // 256 patterns of 8 channels are 512 KB, more than the 448 KB DOS has.
  ModBuilder big("8CHN", 8);
  big.Orders({0}).OrderEntry(1, 255);
  Put("big.mod", big);
  // Taken before the failing load, so the checks below show that it gave back whatever it had
  // allocated.
  uint32_t before = m().dos.freeParagraphs();
  EXPECT_EQ(LoadModule("big.mod"), kModuleNoMemory);
  EXPECT_FALSE(Song().moduleLoaded);
  EXPECT_EQ(m().dos.freeParagraphs(), before);
  EXPECT_EQ(m().dos.openFiles(), 0);
}

TEST_F(ModuleTest, LoadingUnloadsThePreviousModuleAndFreesItsBlock) {
  ModBuilder mod;
  mod.Orders({0, 1, 2});
  Put("a.mod", mod);
  uint32_t before = m().dos.freeParagraphs();
  ASSERT_EQ(LoadModule("a.mod"), kModuleOk);
  // In 16-byte paragraphs: a four-channel pattern is 1024 bytes, or 4 * 16 paragraphs, so three
  // patterns take 192.
  EXPECT_EQ(before - m().dos.freeParagraphs(), 3u * 4 * 16);
  ASSERT_EQ(LoadModule("a.mod"), kModuleOk);
  // The same difference as after the first load: had the old block been kept, 384 paragraphs would
  // be missing.
  EXPECT_EQ(before - m().dos.freeParagraphs(), 3u * 4 * 16);
  UnloadModule();
  EXPECT_EQ(m().dos.freeParagraphs(), before);
  EXPECT_FALSE(Song().moduleLoaded);
}

// Room for the pattern block but not for the 64 KB transfer buffer.
class ModuleNoTransferTest : public ModuleTest {
 protected:
  // The test's 40 KB pattern block leaves at most 56 KB of these 96.
  void Adjust(pc::MachineConfig& c) override { c.freeMemoryKB = 96; }
};

TEST_F(ModuleNoTransferTest, NoTransferBufferFailsWithoutWritingTheCard) {
  ModBuilder mod;
  mod.Orders({0}).OrderEntry(1, 39);  // 40 patterns: 40 KB
  mod.SimpleSample(1, 1000);
  Put("t.mod", mod);
  uint32_t before = m().dos.freeParagraphs();
  EXPECT_EQ(LoadModule("t.mod"), kModuleNoMemory);
  EXPECT_FALSE(Song().moduleLoaded);
  EXPECT_EQ(spy->dramWrites, 0u);
  EXPECT_EQ(m().dos.freeParagraphs(), before);
  // With no module loaded, StartPlaying must leave the player stopped.
  StartPlaying();
  EXPECT_FALSE(Player().playing);
}

TEST_F(ModuleTest, MalformedHeaderValuesStayInsideTheTables) {
  ModBuilder mod;
  mod.Orders({0});
  // Has to follow Orders, which sets the song length from its own list.
  mod.SongLength(200);
  soundtest::TestSample big;
  big.lengthWords = 40000;  // 80000 bytes: more than the 16-bit length holds
  big.loopStart = 30000;
  big.loopLength = 10000;
  mod.Sample(1, big);
  mod.SimpleSample(2, 100);
  Put("bad.mod", mod);
  ASSERT_EQ(LoadModule("bad.mod"), kModuleOk);
  const SongState& song = Song();
  EXPECT_EQ(song.songLength, 128);
  EXPECT_EQ(song.samples[1].length, 65534);
  // Loop values are stored in words: 30000 becomes 60000 bytes, and the 20000-byte loop is then
  // cut to the 5534 bytes left before the shortened end.
  EXPECT_EQ(song.samples[1].loopStart, 60000);
  EXPECT_EQ(song.samples[1].loopLength, 65534 - 60000);
  // Sample 1 fills 0 to 65533 and its extra byte goes to 65534, so sample 2 starts at 65535.
  EXPECT_EQ(song.samples[2].dramAddress, 65535u) << "the big sample's tail is skipped in the file";
  EXPECT_EQ(spy->dram[65535], 32) << "sample 2's first byte";
}

TEST_F(ModuleTest, TruncatedEmptyAndRandomFilesLoadToSilenceOrPartialData) {
  ModBuilder mod;
  mod.Orders({0, 1});
  mod.SimpleSample(1, 2000);
  mod.Cell(1, 0, 0, 1, 428);
  std::vector<uint8_t> full = mod.Bytes();
  // The fixed seed makes the noise files the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The full file is 1084 + 2048 + 2000 = 5132 bytes. The second cut ends inside the header, and
  // the third keeps both patterns but only 500 bytes of the sample.
  std::vector<std::vector<uint8_t>> files = {{},
                                             std::vector<uint8_t>(full.begin(), full.begin() + 1000),
                                             std::vector<uint8_t>(full.begin(), full.end() - 1500)};
  for (size_t n : {1084u, 5000u, 70000u}) {
    std::vector<uint8_t> noise(n);
    for (uint8_t& b : noise) b = uint8_t(rng());
    files.push_back(noise);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    Put("junk.mod", files[i]);
    uint8_t code = LoadModule("junk.mod");
    // Noise puts random numbers in the order table, so the pattern block may be too large to
    // allocate; both results are accepted, but the file must be closed either way.
    EXPECT_TRUE(code == kModuleOk || code == kModuleNoMemory);
    EXPECT_LE(Song().songLength, 128);
    EXPECT_EQ(m().dos.openFiles(), 0);
  }
  // The empty file: a 15-sample module of zeros, all samples empty.
  Put("empty.mod", std::vector<uint8_t>{});
  ASSERT_EQ(LoadModule("empty.mod"), kModuleOk);
  EXPECT_EQ(Song().sampleCount, 15);
  EXPECT_EQ(Song().patternCount, 1);
  // Runs to 31 although the count is 15, so slots above the count must not keep lengths from the
  // files loaded before.
  for (int s = 1; s < 32; ++s) EXPECT_EQ(Song().samples[s].length, 0);
}

}  // namespace

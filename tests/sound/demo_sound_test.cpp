// The demo's sound operations and the effect store.
#include "sound/demo_sound.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound_fixture.h"
#include "vga/keyboard.h"

namespace {

using soundtest::ModBuilder;
using soundtest::RegisterSpy;

class DemoSoundTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The spy is attached before SoundInit, so the register writes and card memory transfers of
    // init and reset pass through it as well. Tests that look at later writes only clear
    // spy->writes first.
    spy = std::make_unique<RegisterSpy>(m());
    SoundInit();
    SoundReset();
  }
  // Writes a sound file of one repeated byte. The default 0x80 is the midpoint of unsigned
  // samples, so it is silence.
  void PutSnd(const std::string& name, size_t bytes, uint8_t fill = 0x80) {
    Put(name, std::vector<uint8_t>(bytes, fill));
  }
  std::unique_ptr<RegisterSpy> spy;
};

// A file longer than 65000 bytes is cut to that length. The space taken is the length rounded down
// to a multiple of four, plus four: 1003 gives 1004, but 1004 gives 1008.
TEST_F(DemoSoundTest, EffectsTakeTheNextMultipleOfFourAboveTheirLength) {
  struct Case {
    size_t fileBytes;
    uint16_t length;
    uint32_t reserved;
  } cases[] = {{70000, 65000, 65004}, {1000, 1000, 1004}, {1003, 1003, 1004}, {1004, 1004, 1008}};
  uint8_t slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileBytes);
    PutSnd("e.snd", c.fileBytes);
    // The pointer runs on from case to case, so each reservation is measured from where the
    // previous effect ended.
    uint32_t before = DramAllocPointer;
    LoadEffect("e.snd", slot);
    const EffectInfo& e = Effect(EffectHandles[slot]);
    EXPECT_EQ(EffectHandles[slot], slot);
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.dramAddress, before);
    EXPECT_EQ(e.volume, 63);
    EXPECT_EQ(e.loopStart, 0);
    EXPECT_EQ(e.loopLength, c.length);
    EXPECT_EQ(DramAllocPointer - before, c.reserved);
    ++slot;
  }
  EXPECT_EQ(m().dos.openFiles(), 0);
}

TEST_F(DemoSoundTest, EffectsSitBelowTheFirstModule) {
  PutSnd("a.snd", 1000);
  PutSnd("b.snd", 2000);
  // The conversion flips the top bit. These first bytes cover the midpoint, both extremes and the
  // neighbours of the sign change, for example 0xFF to 0x7F and 0x7F to 0xFF.
  std::vector<uint8_t> c = {0x80, 0x00, 0xFF, 0x7F, 0x01};
  c.resize(3000, 0x80);
  Put("c.snd", c);
  LoadEffect("a.snd", 0);
  LoadEffect("b.snd", 1);
  LoadEffect("c.snd", 2);
  EXPECT_EQ(Effect(0).dramAddress, 0u);
  EXPECT_EQ(Effect(1).dramAddress, 1004u);
  EXPECT_EQ(Effect(2).dramAddress, 3008u);
  // Unsigned bytes become the card's signed form.
  EXPECT_EQ(spy->dram[3008], 0x00);
  EXPECT_EQ(spy->dram[3009], 0x80);
  EXPECT_EQ(spy->dram[3010], 0x7F);
  EXPECT_EQ(spy->dram[3011], 0xFF);
  EXPECT_EQ(spy->dram[3012], 0x81);
  ModBuilder mod;
  mod.Orders({0}).SimpleSample(1, 100);
  Put("m.mod", mod);
  MusicStart("m.mod");
  // The module's samples follow the three effects: 1004 + 2004 + 3004 = 6012. Effects therefore
  // have to be loaded before the music starts to lie below it.
  EXPECT_EQ(Song().samples[1].dramAddress, 6012u);
  EXPECT_TRUE(Player().playing);
}

TEST_F(DemoSoundTest, PlayEffectProgramsTheNamedVoice) {
  PutSnd("a.snd", 1000);
  PutSnd("b.snd", 2000);
  LoadEffect("a.snd", 0);
  LoadEffect("b.snd", 1);
  spy->writes.clear();
  PlayEffect(10, 1, 16000, 7, EffectLoop::kOnce);
  EXPECT_EQ(spy->Last(10, 0x01), 533);
  EXPECT_EQ(spy->Last(10, 0x0C), 7);
  EXPECT_EQ(spy->Last(10, 0x09), VolumeTable[63]);
  EXPECT_EQ(spy->Last(10, 0x0A), 1004 >> 7);
  EXPECT_EQ(spy->Last(10, 0x0B), (1004 & 0x7F) << 9);
  EXPECT_EQ(spy->Last(10, 0x04), (1004 + 2000) >> 7);
  EXPECT_EQ(spy->Last(10, 0x00), 0);
  EXPECT_EQ(NextEffectVoice(), 11);
  SetNextEffectVoice(19);
  StartEffect(0, 16000, 7, 8);
  EXPECT_EQ(spy->Last(19, 0x00), 8);
  EXPECT_EQ(NextEffectVoice(), 8);
  spy->writes.clear();
  StopEffect(10);
  EXPECT_EQ(spy->Last(10, 0x00) & 3, 3);
}

TEST_F(DemoSoundTest, TheStoreHoldsSixtyThreeEffects) {
  std::vector<uint8_t> data(8, 0x80);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(UploadEffect(data.data(), 8, 100, 20, 0, SampleSign::kUnsigned), i);
  EXPECT_EQ(Effect(0).volume, 63);
  EXPECT_EQ(Effect(0).loopStart, 8);
  EXPECT_EQ(UploadEffect(data.data(), 8, 63, 0, 0, SampleSign::kUnsigned), kNoEffect);
  EXPECT_EQ(EffectCount(), 63);
  spy->writes.clear();
  StartEffect(kNoEffect, 16000, 7, 0);
  StartEffect(63, 16000, 7, 0);
  EXPECT_TRUE(spy->writes.empty());
}

TEST_F(DemoSoundTest, DosBlocks) {
  uint16_t block = 0;
  EXPECT_EQ(DosAlloc(block, 100), 0);
  EXPECT_NE(block, 0);
  EXPECT_EQ(DosFree(block), 0);
  EXPECT_EQ(block, 0);
  // Freeing sets the variable to 0, so a second free of the same variable reports an error and
  // releases nothing.
  EXPECT_EQ(DosFree(block), 1);
  uint32_t free = m().dos.freeParagraphs();
  ASSERT_EQ(DosAlloc(block, 100), 0);
  // Sizes are given in bytes but taken in paragraphs of 16: 100 bytes use 6 + 1 = 7 paragraphs.
  EXPECT_EQ(free - m().dos.freeParagraphs(), 100u / 16 + 1);
  DosFree(block);
}

TEST_F(DemoSoundTest, MusicReachedComparesEachPartOnItsOwn) {
  struct Case {
    uint16_t orderCounter, rowCounter;
    bool reached;
  } cases[] = {{5, 57, false}, {5, 58, true}, {5, 64, true}, {6, 1, false}, {6, 58, true}, {4, 64, false}};
  // Both counters must be greater than the values asked for. Order 6, row 1 is later in the song
  // than order 5, row 58, yet it does not count as reached because its row is too low.
  for (const Case& c : cases) {
    Player().orderCounter = c.orderCounter;
    Player().rowCounter = c.rowCounter;
    EXPECT_EQ(MusicReached(4, 57), c.reached) << c.orderCounter << "," << c.rowCounter;
  }
}

// A cue the music never reaches gives up after its time-out, whether it is
// waited for or tested after each frame, also when the BIOS day count goes
// back to 0 at midnight during the wait.
TEST_F(DemoSoundTest, ACueTimesOutAfterItsSecondsEvenAcrossMidnight) {
  const uint32_t day = pc::kTicksPerDay;
  // The BIOS clock makes about 18.2 ticks a second, so the three-second wait passes midnight after
  // about one second from day - 18 and almost at once from day - 1. The other two starts never
  // cross it.
  for (uint32_t start : {day / 2, day - 18, day - 1, 0u}) {
    for (bool polled : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "start tick " << start << (polled ? ", tested per frame" : ", waited"));
      Poke32(0x40, 0x6C, start);
      const double t0 = m().seconds();
      MusicCue cue(99, 0, 3);
      // The two ways report a time-out differently: Reached turns true so that a frame loop ends,
      // while Wait returns false.
      if (polled) {
        while (!cue.Reached()) Spend(20000);
      } else {
        EXPECT_FALSE(cue.Wait()) << "timed out, not reached";
      }
      EXPECT_NEAR(m().seconds() - t0, 3.0, 0.1);
    }
  }
}

TEST_F(DemoSoundTest, MusicOperations) {
  ModBuilder mod;
  mod.Orders({0, 1});
  mod.SimpleSample(1, 1000);
  mod.Cell(0, 0, 0, 1, 428);
  Put("m.mod", mod);
  MusicStart("m.mod");
  ASSERT_TRUE(Player().playing);
  uint32_t t0 = Player().msCounter;
  SetMusicVolume(0);
  EXPECT_EQ(Player().musicMasterVolume, 0);
  // The call fades and returns only when the fade is done: 64 levels in 640 ms, 10 ms for each. A
  // second call with the level already at 0 takes no time.
  EXPECT_NEAR(double(Player().msCounter - t0), 640.0, 2.0);
  t0 = Player().msCounter;
  SetMusicVolume(0);
  EXPECT_EQ(Player().msCounter, t0);
  MusicPause();
  EXPECT_FALSE(Player().playing);
  SoundReset();
  EXPECT_TRUE(Song().moduleLoaded) << "a paused module stays loaded";
  MusicStart("m.mod");
  EXPECT_EQ(Player().musicMasterVolume, 64);
  MusicStop();
  EXPECT_FALSE(Song().moduleLoaded);
  MusicStart("none.mod");
  EXPECT_FALSE(Player().playing);
}

TEST_F(DemoSoundTest, PrepareSoundEffectsHooksTheKeyboardAndFillsTheSlots) {
  PutSnd("atom1.snd", 300);
  PutSnd("tuer.snd", 200);
  PutSnd("shoot.snd", 100);
  const FarPtr bios9 = DosGetVector(9);
  PrepareSoundEffects();
  EXPECT_NE(DosGetVector(9), bios9);
  EXPECT_EQ(EffectHandles[0], 0);
  EXPECT_EQ(EffectHandles[1], 1);
  EXPECT_EQ(EffectHandles[2], 2);
  EXPECT_EQ(Effect(2).length, 100);
  // Lengths 300, 200 and 100 are multiples of four, so each takes four bytes more.
  EXPECT_EQ(DramAllocPointer, 304u + 204u + 104u);
  RemoveKeyboardHook();
}

TEST_F(DemoSoundTest, AMissingEffectEndsTheProgramWithTheHookRemoved) {
  PutSnd("atom1.snd", 300);
  const FarPtr bios9 = DosGetVector(9);
  // Only the first file exists, so loading stops at the second, after the keyboard hook is in
  // place. Exit code 2 is the DOS error for a file not found.
  int code = kivtest::RunProgram(m(), [] { PrepareSoundEffects(); });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(DosGetVector(9), bios9);
  EXPECT_NE(m().bios.consoleLog().find("Runtime error 2"), std::string::npos);
}

}  // namespace

namespace {

class DemoSoundLowMemoryTest : public DemoSoundTest {
 protected:
  // 32 KB of DOS memory is enough to load the 1000-byte effect but not the 60000-byte one.
  void Adjust(pc::MachineConfig& c) override { c.freeMemoryKB = 32; }
};

TEST_F(DemoSoundLowMemoryTest, WithoutBufferMemoryTheSlotKeepsItsHandle) {
  PutSnd("small.snd", 1000);
  PutSnd("big.snd", 60000);
  LoadEffect("small.snd", 0);
  LoadEffect("small.snd", 1);
  ASSERT_EQ(EffectHandles[1], 1);
  const uint32_t pointer = DramAllocPointer;
  // The failed load must leave no trace: slot 1 still plays the small effect, no store entry or
  // card memory is used up, and the file is closed again.
  LoadEffect("big.snd", 1);
  EXPECT_EQ(EffectHandles[1], 1);
  EXPECT_EQ(EffectCount(), 2);
  EXPECT_EQ(DramAllocPointer, pointer);
  EXPECT_EQ(m().dos.openFiles(), 0);
}

}  // namespace

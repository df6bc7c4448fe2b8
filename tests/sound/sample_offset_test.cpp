// Where a voice goes on inside a sample: the offset of command 9xx and the
// relative position a new instrument without a note carries over, each kept
// below the sample's end (its last byte at most), at and around the end.
#include <gtest/gtest.h>

#include <memory>

#include "sound/effect_store.h"
#include "sound/effects.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound_fixture.h"

namespace {

using soundtest::ModBuilder;
using soundtest::RegisterSpy;

class SampleOffsetTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    spy = std::make_unique<RegisterSpy>(m());
    PlayerReset();  // builds the frequency table
  }
  std::unique_ptr<RegisterSpy> spy;
};

// 9xx gives xx * 256, or the sample's last byte when that is not smaller
// than the sample's end.
TEST_F(SampleOffsetTest, OffsetCommandStopsAtTheLastByte) {
  const struct {
    uint16_t sampleEnd;
    uint8_t param;
    uint16_t offset;
  } cases[] = {
      {0x1000, 0x0F, 0x0F00},  // just below the end
      {0x1000, 0x10, 0x0FFF},  // at the end
      {0x1000, 0x11, 0x0FFF},  // past it
      {0x1001, 0x10, 0x1000},  // one byte before the end
      {0xFFFE, 0xFF, 0xFF00}, {0x0100, 0x01, 0x00FF}, {0x0001, 0x01, 0x0000},
  };
  for (const auto& c : cases) {
    ChannelState ch{};
    ch.sampleEnd = c.sampleEnd;
    ch.period = 428;
    ch.effect = 0x9;
    ch.effectParam = c.param;
    EffectRowStart(Player(), ch);
    EXPECT_EQ(ch.sampleOffset, c.offset) << "end " << c.sampleEnd << ", 9" << int(c.param);
  }
}

// A new instrument without a note goes on from the old voice's position
// relative to its sample, as long as that lies inside the new sample.
TEST_F(SampleOffsetTest, NewInstrumentWithoutNoteStaysInsideTheNewSample) {
  DramAllocPointer = 0x2000;
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000);
  mod.SimpleSample(2, 600);
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 2, 0);
  Put("t.mod", mod);
  ASSERT_EQ(LoadModule("t.mod"), kModuleOk);
  for (int i = 0; i < 7; ++i) {
    PlayerTick();
    if (i == 0) VoicePass();  // the note of row 0
  }
  const uint32_t start1 = Song().samples[1].dramAddress, start2 = Song().samples[2].dramAddress;
  ASSERT_EQ(Player().channels[0].sampleNumber, 2);
  const struct {
    uint32_t relative;  // the old voice's position from its sample's start
    uint32_t kept;      // where the new sample goes on
  } cases[] = {{0, 0}, {598, 598}, {599, 599}, {600, 599}, {601, 599}, {999, 599}};
  for (const auto& c : cases) {
    ChannelState& ch = Player().channels[0];
    ch.trigger = 1;
    ch.previousSample = 1;
    ch.sampleOffset = 0;
    spy->currentAddress = start1 + c.relative;
    spy->writes.clear();
    VoicePass();
    const uint32_t at = start2 + c.kept;
    EXPECT_EQ(spy->Last(0, 0x0A), int(at >> 7)) << "from " << c.relative;
    EXPECT_EQ(spy->Last(0, 0x0B), int((at & 0x7F) << 9)) << "from " << c.relative;
  }
}

}  // namespace

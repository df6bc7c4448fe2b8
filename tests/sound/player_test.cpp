// The player: timer hook, tempo accumulator, row reading, song position,
// the voice passes and the master volume fade.
#include "sound/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/pit.h"
#include "platform/trace.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/module.h"
#include "sound_fixture.h"

namespace {

using soundtest::ModBuilder;
using soundtest::RegisterSpy;

// A snapshot taken while a row is being read: its place in the song, the player's millisecond
// counter and the machine's tick count.
struct RowRead {
  int order, row;
  uint32_t ms;
  uint64_t tick;
};

// Turns row trace events into a list the tests can index. The constructor installs the object as
// the trace sink and the destructor clears the sink without checking who holds it, so two
// recorders must not overlap.
class RowRecorder : public pc::TraceSink {
 public:
  RowRecorder() { pc::SetTraceSink(this); }
  ~RowRecorder() override { pc::SetTraceSink(nullptr); }
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind != pc::TraceKind::kRow) return;
    RowRead r{};
    r.order = e.order;
    r.row = e.row;
    r.ms = Player().msCounter;
    r.tick = pc::Current().ticks();
    rows.push_back(r);
  }
  std::vector<RowRead> rows;
};

class PlayerTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    spy = std::make_unique<RegisterSpy>(m());
    PlayerReset();  // builds the frequency table
  }
  void TearDown() override {
    // The recorder goes first, so that nothing traced during the base tear-down reaches it.
    recorder.reset();
    SoundTest::TearDown();
  }
  void Load(const ModBuilder& mod) {
    Put("t.mod", mod);
    ASSERT_EQ(LoadModule("t.mod"), kModuleOk);
  }
  // Calls the player's tick directly instead of letting the timer interrupt do it. The voice
  // passes do not follow by themselves here; tests that want register writes call them explicitly.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) PlayerTick();
  }
  void Record() {
    // The old recorder has to be destroyed before the new one is built. A plain assignment would
    // build the new one first, and the old destructor would then remove it as the sink.
    recorder.reset();
    recorder = std::make_unique<RowRecorder>();
  }
  std::unique_ptr<RegisterSpy> spy;
  std::unique_ptr<RowRecorder> recorder;
};

TEST_F(PlayerTest, NoteTableFindsTheNoteOfEveryPeriod) {
  // A period between two notes goes to the lower note, the one with the longer period: 114 lies
  // between 113 (note 35) and 120 (note 34) and gives 34. Anything shorter than 113 gives 35.
  const std::pair<int, int> cases[] = {{0, 35},   {113, 35}, {114, 34}, {120, 34}, {121, 33},
                                       {428, 12}, {429, 11}, {808, 1},  {809, 0},  {856, 0}};
  for (auto [period, note] : cases) EXPECT_EQ(NoteTable[size_t(period)], note) << period;
  // Round trip: each of the 36 periods without finetune must lead back to its own note.
  for (int n = 0; n < 36; ++n) EXPECT_EQ(NoteTable[PeriodTable[0][n]], n);
  EXPECT_EQ(PeriodTable[13][17], 338);
}

TEST_F(PlayerTest, TempoIncrementAndCarryTiming) {
  // The increment is rate * 2^32 / 1000, rounded down. It is added to a 32-bit accumulator once
  // per millisecond, and each carry is one player tick, so 50 gives about one tick every 20 ms.
  EXPECT_EQ(TempoIncrementFor(50), 0x0CCCCCCCu);
  EXPECT_EQ(TempoIncrementFor(12), uint32_t((uint64_t(12) << 32) / 1000));
  // Speed 1: every tick reads a row, so the row reads show the carries.
  ModBuilder mod;
  mod.Orders({0}).Cell(0, 0, 0, 0, 0, 0xF, 0x01);
  Load(mod);
  Record();
  const FarPtr bios = DosGetVector(8);
  StartPlaying();
  EXPECT_EQ(DosGetVector(8), HandlerAddress(&TimebaseHandler));
  EXPECT_EQ(m().pit.reload(), kTimerDivisor);
  const uint64_t hookTick = m().ticks();
  // The extra 100 ticks give the handler of interrupt 1001 time to finish.
  m().IdleUntil(hookTick + 1001ull * kTimerDivisor + 100);
  ASSERT_GE(recorder->rows.size(), 49u);
  std::vector<uint32_t> expected;
  uint32_t acc = 0;
  for (uint32_t n = 1; n <= 1000; ++n) {
    uint32_t before = acc;
    acc += 0x0CCCCCCC;
    // Unsigned overflow wraps, so a sum smaller than the old value marks a carry.
    if (acc < before) expected.push_back(n);
  }
  ASSERT_EQ(expected.size(), 49u);
  // Rounding down makes the first carry late: 20 increments stop 16 short of 2^32, so it comes on
  // interrupt 21, not 20. For the same reason 1000 interrupts give 49 carries, and the fiftieth
  // falls on 1001.
  EXPECT_EQ(expected.front(), 21u);
  EXPECT_EQ(expected.back(), 981u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder->rows[i].ms, expected[i]) << "tick " << i;
    // Interrupt n comes n timer periods after the hook.
    EXPECT_NEAR(double(recorder->rows[i].tick - hookTick), double(expected[i]) * kTimerDivisor, 50.0);
  }
  EXPECT_EQ(recorder->rows[49].ms, 1001u);
  StopPlaying();
  EXPECT_EQ(DosGetVector(8), bios);
  m().IdleUntil(m().ticks() + 70000);
  EXPECT_EQ(m().pit.reload(), 65536u);
}

TEST_F(PlayerTest, EveryFiftyFifthInterruptReachesTheBiosClock) {
  ModBuilder mod;
  mod.Orders({0});
  Load(mod);
  const uint32_t before = m().bios.tickCount();
  StartPlaying();
  const uint64_t start = m().ticks();
  // 5500 interrupts divided by 55 give exactly 100 BIOS ticks. The BIOS clock normally advances
  // about 18.2 times a second, or once in roughly 55 ms.
  m().IdleUntil(start + 5500ull * kTimerDivisor + 10);
  EXPECT_EQ(m().bios.tickCount() - before, 100u);
  EXPECT_EQ(Player().msCounter, 5500u);
}

TEST_F(PlayerTest, SongWrapsToTheRestartPosition) {
  struct Case {
    uint8_t restart;
    // The orders expected in seven ticks. Restart 127 goes back to 0. Restart 119 lies past the
    // three-entry song, so the end check triggers again after each pattern and returns to 119;
    // that entry is 0, so pattern 0 plays.
    std::vector<int> orders;
  } cases[] = {
      {1, {0, 1, 2, 1, 2, 1, 2}}, {127, {0, 1, 2, 0, 1, 2, 0}}, {119, {0, 1, 2, 119, 119, 119, 119}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.restart));
    // Each pattern is one row long: speed 1 and a break on row 0.
    ModBuilder mod;
    mod.Orders({0, 1, 2}, c.restart);
    for (int p = 0; p < 3; ++p) mod.Cell(p, 0, 0, 0, 0, 0xF, 1).Cell(p, 0, 1, 0, 0, 0xD, 0);
    Load(mod);
    Record();
    Ticks(7);
    std::vector<int> orders;
    for (const RowRead& r : recorder->rows) orders.push_back(r.order);
    EXPECT_EQ(orders, c.orders);
  }
}

TEST_F(PlayerTest, PositionIsPublishedAfterEachRow) {
  ModBuilder mod;
  mod.Orders({0, 0, 0, 0, 0, 0, 0});
  mod.Cell(0, 0, 0, 0, 0, 0xF, 1);
  Load(mod);
  // A loaded module looks like one that has just finished a pattern: the row count stands at 64,
  // so the first tick starts the entry orderCounter points to.
  EXPECT_EQ(Player().rowCounter, 64);
  EXPECT_EQ(Player().orderCounter, 0);
  Player().orderCounter = 5;
  Ticks(1);
  // orderCounter holds the entry to play next. Setting it to 5 plays entry 5 and leaves 6, which
  // stays until the pattern's 64 rows are read.
  EXPECT_EQ(Player().orderCounter, 6);
  EXPECT_EQ(Player().rowCounter, 1);
  Ticks(63);
  EXPECT_EQ(Player().orderCounter, 6);
  EXPECT_EQ(Player().rowCounter, 64);
}

TEST_F(PlayerTest, BreakStartsTheNextPatternAtTheBreakRow) {
  ModBuilder mod("8CHN", 8);
  mod.Orders({0, 1, 2, 3});
  mod.Cell(0, 0, 0, 0, 0, 0xF, 1);
  // The parameter is read as two decimal digits: 12h means 1 * 10 + 2 = 12, not 18.
  mod.Cell(2, 5, 7, 0, 0, 0xD, 0x12);  // order 2, row 5: break to row 12
  mod.Cell(3, 12, 6, 0, 0, 0xC, 33);   // marker on the row the break lands on
  mod.Cell(3, 11, 6, 0, 0, 0xC, 11);
  Load(mod);
  Record();
  // At one tick per row: 64 rows each for orders 0 and 1, rows 0 to 5 of order 2, then the row the
  // break lands on.
  Ticks(64 + 64 + 6 + 1);
  const RowRead& r = recorder->rows.back();
  EXPECT_EQ(r.order, 3);
  EXPECT_EQ(r.row, 12);
  EXPECT_EQ(recorder->rows[recorder->rows.size() - 2].row, 5);
  // The pointer already stands behind the row just read: pattern 3 starts at 3 * 2048, and rows of
  // 8 channels are 32 bytes, so row 13 comes next.
  EXPECT_EQ(Player().rowPointer, 3u * 8 * 256 + 13 * 32);
  EXPECT_EQ(Player().channels[6].volume, 33);
  // The break row is used up; otherwise the next pattern would also start in the middle.
  EXPECT_EQ(Player().breakRow, 0);
}

TEST_F(PlayerTest, SampleVolumesAndLoopModes) {
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 64, 0, 2);    // default volume 64, loop length 2: once
  mod.SimpleSample(2, 1000, 70, 100, 4);  // loop length 4: loops
  mod.SimpleSample(3, 1000, 20, 200, 400);
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 0, 1, 2, 428).Cell(0, 0, 2, 3, 0);
  Load(mod);
  Ticks(1);
  const ChannelState* ch = Player().channels;
  // Volumes stop at 63, so both the default 64 and the out-of-range 70 come out as 63.
  EXPECT_EQ(ch[0].volume, 63);
  EXPECT_EQ(ch[0].voiceMode, 0);
  EXPECT_EQ(ch[0].sampleEnd, 1000);
  EXPECT_EQ(ch[0].trigger, 2);
  EXPECT_EQ(ch[1].volume, 63);
  EXPECT_EQ(ch[1].voiceMode, 8);
  // A looping sample ends at its loop end, 100 + 4, not at its length; a sample played once ends
  // at 1000.
  EXPECT_EQ(ch[1].sampleEnd, 104);
  EXPECT_EQ(ch[2].volume, 20);
  EXPECT_EQ(ch[2].sampleEnd, 600);
  EXPECT_EQ(ch[2].trigger, 1) << "a sample without a note";
  EXPECT_EQ(ch[0].frequency, FrequencyTable[428]);
  EXPECT_EQ(FrequencyTable[428], 276);
}

TEST_F(PlayerTest, MalformedCellsStayInsideTheTables) {
  ModBuilder mod;
  mod.Orders({0});
  // Only the low four bits of the finetune count, so F3h selects row 3.
  mod.SimpleSample(1, 1000, 64, 0, 2, 0xF3);  // finetune byte above 15
  mod.Cell(0, 0, 0, 1, 4000);                 // period beyond the table
  mod.Cell(0, 0, 1, 200, 428);                // sample number above 31
  // The period is clamped to note 35, the highest, and the arpeggio then asks for 3 and 7 notes
  // above it, past the end of the 36-note table.
  mod.Cell(0, 0, 2, 1, 50, 0x0, 0x37);        // period below the table, arpeggio
  mod.Cell(0, 1, 3, 1, 428, 0xD, 0x5F);       // break to row 65
  Load(mod);
  // At the initial six ticks per row, tick 1 reads row 0 and tick 7 reads row 1 with the break.
  Ticks(7);
  const ChannelState* ch = Player().channels;
  EXPECT_EQ(ch[0].finetuneRow, 3);
  EXPECT_EQ(ch[0].period, PeriodTable[3][0]);
  EXPECT_EQ(ch[1].sampleNumber, 0) << "the cell names no sample";
  EXPECT_EQ(ch[1].period, 428);
  EXPECT_EQ(ch[2].period, PeriodTable[3][35]);
  // Only two rows were read; the break sets the count to 64 so that the next row read changes
  // pattern.
  EXPECT_EQ(Player().rowCounter, 64);
  Ticks(6);
  // Parameter 5Fh gives 5 * 10 + 15 = 65, which is limited to row 63. Reading that row brings the
  // count to 64 and the pointer to the end of pattern 0.
  EXPECT_EQ(Player().rowCounter, 64) << "the break landed on the last row";
  EXPECT_EQ(Player().rowPointer, 64u * 16);
}

TEST_F(PlayerTest, RampDownAndVoicePassProgramTheVoice) {
  DramAllocPointer = 0x1000;
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 32, 100, 400);
  mod.Cell(0, 0, 0, 1, 428);
  Load(mod);
  StartPlaying();
  const uint64_t hook = m().ticks();
  spy->writes.clear();
  // The first tick comes on interrupt 21 and the next on 41, so stopping after 27 captures the
  // passes of one tick only.
  m().IdleUntil(hook + 27ull * kTimerDivisor);
  std::vector<RegisterSpy::Write> w = spy->ForVoice(0);
  auto at = [&](const RegisterSpy::Write& x) { return double(x.tick - hook) / kTimerDivisor; };
  // Interrupt 25: the ramp down from the previous volume (0) to the bottom.
  ASSERT_GE(w.size(), 4u);
  EXPECT_NEAR(at(w[0]), 25, 0.2);
  // Channel volume 32 is scaled by master volume 64 with rounding: (2048 + 32) / 64 = 32.
  const uint16_t level = VolumeTable[(32 * 64 + 32) / 64];
  const uint8_t ramp[][2] = {{0x0D, 3}, {0x07, 0x4E}, {0x08, uint8_t(VolumeTable[0] >> 8)}, {0x0D, 0x40}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w[i].reg, ramp[i][0]);
    EXPECT_EQ(w[i].value, ramp[i][1]);
  }
  // Interrupt 26: restart at the sample start, new loop registers, ramp up, pitch, go.
  const std::vector<std::pair<uint8_t, uint16_t>> pass = {
      {0x00, 3},
      {0x0A, 0x1000 >> 7},
      {0x0B, 0},
      {0x04, (0x1000 + 500) >> 7},
      {0x05, ((0x1000 + 500) & 0x7F) << 9},
      {0x02, (0x1000 + 100) >> 7},
      {0x03, ((0x1000 + 100) & 0x7F) << 9},
      {0x00, 3},
      {0x0D, 3},
      {0x07, uint16_t(VolumeTable[0] >> 8)},
      {0x08, uint16_t(level >> 8)},
      {0x0D, 0},
      {0x01, FrequencyTable[428]},
      {0x00, 8},
  };
  // The exact count rules out stray writes. Addresses are split over two registers, bits 7 and up
  // in the first and the low seven bits shifted left by 9 in the second: the loop end 1000h + 500
  // = 4596 becomes 35 and 116 << 9.
  ASSERT_EQ(w.size(), 4 + pass.size());
  for (size_t i = 0; i < pass.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w[4 + i].reg, pass[i].first);
    EXPECT_EQ(w[4 + i].value, pass[i].second);
    EXPECT_NEAR(at(w[4 + i]), 26, 0.2);
  }
  // The other channels only get their (unchanged) volume and pitch.
  std::vector<RegisterSpy::Write> w1 = spy->ForVoice(1);
  ASSERT_EQ(w1.size(), 3u);
  EXPECT_EQ(w1[1].reg, 0x09);
  EXPECT_EQ(w1[1].value, VolumeTable[0]);
}

TEST_F(PlayerTest, NewInstrumentWithoutNoteContinuesFromTheSamePosition) {
  DramAllocPointer = 0x2000;
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000);
  mod.SimpleSample(2, 600);
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 2, 0);
  Load(mod);
  Ticks(1);
  // Plays the first note, so that sample 1 becomes the channel's previous sample before row 1
  // changes the instrument.
  VoicePass();
  Ticks(6);
  const uint32_t start2 = Song().samples[2].dramAddress;
  EXPECT_EQ(start2, 0x2000u + 1001);
  // The voice is reported 300 bytes into sample 1, so sample 2 must start 300 bytes in as well.
  spy->currentAddress = 0x2000 + 300;
  spy->writes.clear();
  VoicePass();
  EXPECT_EQ(spy->Last(0, 0x0A), int((start2 + 300) >> 7));
  EXPECT_EQ(spy->Last(0, 0x0B), int(((start2 + 300) & 0x7F) << 9));
  EXPECT_EQ(spy->Last(0, 0x04), int((start2 + 600) >> 7));
  EXPECT_EQ(spy->Last(0, 0x00), 0);
  // Past the new sample's end: the last byte.
  Player().channels[0].trigger = 1;
  // Puts back the state from before the last pass, as if the change from sample 1 to 2 had just
  // been read.
  Player().channels[0].previousSample = 1;
  spy->currentAddress = 0x2000 + 900;
  VoicePass();
  EXPECT_EQ(spy->Last(0, 0x0A), int((start2 + 599) >> 7));
  EXPECT_EQ(spy->Last(0, 0x0B), int(((start2 + 599) & 0x7F) << 9));
}

// A note on the sample the channel already played restarts the voice but
// leaves its loop registers; a newly loaded module has no sample remembered,
// so its first note on that sample writes them again.
TEST_F(PlayerTest, ANoteOnTheSameSampleKeepsTheLoopRegisters) {
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 1000, 40, 100, 400);
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 1, 428);
  Load(mod);
  Ticks(1);
  spy->writes.clear();
  VoicePass();
  EXPECT_NE(spy->Last(0, 0x04), -1) << "first note: loop end written";
  EXPECT_NE(spy->Last(0, 0x02), -1) << "first note: loop start written";
  Ticks(6);
  // Proves that row 1 really asked for a new note, so the missing loop writes below are not due to
  // a row that was not read.
  ASSERT_EQ(Player().channels[0].trigger, 2);
  spy->writes.clear();
  VoicePass();
  EXPECT_NE(spy->Last(0, 0x0A), -1) << "the voice restarts";
  EXPECT_EQ(spy->Last(0, 0x04), -1);
  EXPECT_EQ(spy->Last(0, 0x02), -1);
  Load(mod);
  Ticks(1);
  spy->writes.clear();
  VoicePass();
  EXPECT_NE(spy->Last(0, 0x04), -1) << "a new module forgets the sample";
  EXPECT_NE(spy->Last(0, 0x02), -1);
}

TEST_F(PlayerTest, SampleOffsetWithoutNoteMovesThePlayingVoice) {
  DramAllocPointer = 0x3000;
  ModBuilder mod;
  mod.Orders({0});
  mod.SimpleSample(1, 4000, 40);
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 0, 0, 0x9, 0x08);
  Load(mod);
  Ticks(1);
  VoicePass();
  Ticks(6);
  spy->writes.clear();
  // The same order as under the timer, where the ramp down comes one interrupt before the voice
  // pass.
  RampDownPass();
  VoicePass();
  std::vector<RegisterSpy::Write> w = spy->ForVoice(0);
  ASSERT_GE(w.size(), 6u);
  EXPECT_EQ(w[0].reg, 0x0D);  // the ramp down comes first
  EXPECT_EQ(w[3].reg, 0x0D);
  EXPECT_EQ(w[3].value, 0x40);
  EXPECT_EQ(w[4].reg, 0x0A);
  // Effect 9 counts in units of 256 bytes: parameter 08h is 800h, so the voice moves to 3800h.
  EXPECT_EQ(w[4].value, (0x3000 + 0x800) >> 7);
  EXPECT_EQ(spy->Last(0, 0x00), -1) << "the voice is neither stopped nor restarted";
  // The offset is cleared once used, so the next pass does not move the voice again.
  EXPECT_EQ(Player().channels[0].sampleOffset, 0);
}

TEST_F(PlayerTest, FadeMovesOneStepPerTenMilliseconds) {
  ModBuilder mod("8CHN", 8);
  mod.Orders({0});
  Load(mod);
  EXPECT_EQ(Player().musicMasterVolume, 32);
  FadeMusicVolume(0);
  EXPECT_EQ(Player().musicMasterVolume, 32) << "nothing plays: no change";
  StartPlaying();
  uint32_t t0 = Player().msCounter;
  FadeMusicVolume(0);
  EXPECT_EQ(Player().musicMasterVolume, 0);
  // FadeMusicVolume returns only when the target is reached: 32 steps of 10 ms take 320 ms.
  EXPECT_NEAR(double(Player().msCounter - t0), 320.0, 2.0);
  t0 = Player().msCounter;
  // The target is limited to 64, so the fade takes 64 steps rather than 200.
  FadeMusicVolume(200);
  EXPECT_EQ(Player().musicMasterVolume, 64);
  EXPECT_NEAR(double(Player().msCounter - t0), 640.0, 2.0);
  t0 = Player().msCounter;
  FadeMusicVolume(64);
  EXPECT_EQ(Player().msCounter, t0);
}

TEST_F(PlayerTest, PauseKeepsThePositionAndSpeedButNotTheTempo) {
  ModBuilder mod;
  mod.Orders({0, 1});
  mod.SimpleSample(1, 1000, 40);
  mod.Cell(0, 0, 0, 1, 428, 0xF, 3).Cell(0, 0, 1, 0, 0, 0xF, 0xFF);
  Load(mod);
  StartPlaying();
  m().IdleUntil(m().ticks() + 300ull * kTimerDivisor);
  // Tempo 255 gives 255 * 2 / 5 = 102 ticks per second.
  EXPECT_EQ(Player().tempoIncrement, TempoIncrementFor(102));
  spy->writes.clear();
  StopPlaying();
  const uint16_t order = Player().orderCounter, row = Player().rowCounter;
  EXPECT_FALSE(Player().playing);
  EXPECT_TRUE(Song().moduleLoaded);
  // Voices C-1..0 stopped, their ramps too.
  ASSERT_EQ(spy->writes.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(spy->writes[2 * i].voice, 3 - i);
    EXPECT_EQ(spy->writes[2 * i].reg, 0x00);
    EXPECT_EQ(spy->writes[2 * i].value, 3);
    EXPECT_EQ(spy->writes[2 * i + 1].reg, 0x0D);
  }
  // Time goes on without the timer hook, so the position must stand still.
  m().IdleUntil(m().ticks() + 100000);
  EXPECT_EQ(Player().orderCounter, order);
  EXPECT_EQ(Player().rowCounter, row);
  StartPlaying();
  // Starting again resets the tempo to 50 ticks per second and clears the channels, while the
  // speed of 3 set by the song survives.
  EXPECT_EQ(Player().tempoIncrement, TempoIncrementFor(50));
  EXPECT_EQ(Player().speed, 3);
  EXPECT_EQ(Player().channels[0].volume, 0);
  EXPECT_EQ(Player().channels[0].frequency, 0);
  StartPlaying();  // already playing: nothing
  // Unloading during playback also has to stop the player and give the timer back.
  UnloadModule();
  EXPECT_FALSE(Player().playing);
  EXPECT_FALSE(Song().moduleLoaded);
  EXPECT_EQ(m().pit.reload(), 65536u);
}

}  // namespace

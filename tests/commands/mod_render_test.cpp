// kivtool mod render: the WAV file it streams, against the card's whole output
// collected here and written in one piece; outputs it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/demo_sound.h"
#include "sound/sound_fixture.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::string Kivtool() { return (fs::path(KIV_BINARY_DIR) / "kivtool").string(); }

// Two looping samples and a one-shot one; notes, a volume slide and a
// portamento over two patterns.
std::vector<uint8_t> TestModule() {
  soundtest::ModBuilder mod;
  mod.Orders({0, 1, 0});
  mod.SimpleSample(1, 512, 64, 0, 512).SimpleSample(2, 256, 48, 64, 192).SimpleSample(3, 2000, 40);
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; row += 8) {
      mod.Cell(p, row, row / 8 % 4, 1 + (row / 8 + p) % 3, 214 + 107 * ((row + p) % 5));
      mod.Cell(p, row + 4, (row / 8 + 1) % 4, 0, 0, 0xA, 0x04);
    }
  mod.Cell(1, 33, 2, 2, 113, 0x3, 0x08);
  return mod.Bytes();
}

// The former way: the card's output held in memory and written at the end.
std::string WholeBufferRender(const fs::path& dir, const std::string& name, double seconds) {
  struct Collect : pc::AudioSink {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
      if (!rate) rate = uint32_t(rateHz + 0.5);
      samples.insert(samples.end(), stereo, stereo + 2 * frames);
    }
  } sink;
  pc::MachineConfig config;
  config.dataDir = dir;
  config.timeOfDaySeconds = 12 * 3600;
  pc::Machine machine(config);
  SoundInit();
  SoundReset();
  MusicStart(name);
  machine.SyncDevices();
  machine.SetAudioSink(&sink);
  machine.IdleUntil(machine.ticks() + pc::SecondsToTicks(seconds));
  machine.SyncDevices();
  machine.SetAudioSink(nullptr);
  std::string out;
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
  };
  const uint32_t data = uint32_t(sink.samples.size() * 2);
  out += "RIFF";
  put(36 + data, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(sink.rate, 4);
  put(sink.rate * 4, 4);
  put(4, 2);
  put(16, 2);
  out += "data";
  put(data, 4);
  for (int16_t s : sink.samples) put(uint16_t(s), 2);
  return out;
}

TEST(ModRender, StreamsTheFileTheWholeBufferRenderWrote) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  soundtest::WriteFile(dir / "TEST.MOD", TestModule());
  const fs::path wav = dir / "out.wav";
  kivtest::ShellResult r = kivtest::Shell(Kivtool() + " mod render " + (dir / "TEST.MOD").string() + " " +
                                          wav.string() + " --seconds 12");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string streamed = kivtest::Slurp(wav);
  const std::string expected = WholeBufferRender(dir, "TEST.MOD", 12);
  ASSERT_GT(expected.size(), 44u + 12 * 30000 * 4);
  ASSERT_EQ(streamed.size(), expected.size());
  auto differ = std::mismatch(streamed.begin(), streamed.end(), expected.begin());
  EXPECT_TRUE(differ.first == streamed.end())
      << "first difference at byte " << differ.first - streamed.begin();
  EXPECT_NE(r.out.find(std::to_string((expected.size() - 44) / 4) + " frames at 30870 Hz"), std::string::npos)
      << r.out;
}

// A folder that is not there and a pipe (the header is written last) are
// found before rendering, a full device when the samples are written; each
// is one line and exit code 1.
TEST(ModRender, AnOutputThatCannotBeWrittenIsReported) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  soundtest::WriteFile(dir / "TEST.MOD", TestModule());
  for (const fs::path& out :
       {dir / "no-such-folder" / "out.wav", fs::path("/dev/full"), fs::path("/dev/stdout")}) {
    if (out.parent_path() == "/dev" && !fs::exists(out)) continue;
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " mod render " + (dir / "TEST.MOD").string() + " " +
                                            out.string() + " --seconds 30");
    EXPECT_EQ(r.code, 1) << out << ": " << r.out;
    EXPECT_NE(r.out.find("kivtool mod: cannot write " + out.string()), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

}  // namespace

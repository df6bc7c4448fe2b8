#include "driver/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/driver.h"
#include "frontend/cp437.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pit.h"
#include "platform/trace.h"
#include "support/test_machine.h"
#include "vga/shared.h"

namespace {

namespace fs = std::filesystem;

// A data directory holding a kiv.dat of `size` bytes (none when size < 0);
// past its first megabyte the file is sparse.
fs::path DataDirWithFile(const std::string& name, int64_t size) {
  // One tree per process: ctest runs these tests side by side.
  fs::path dir = fs::path(KIV_BINARY_DIR) / "test-output" / ("startup-" + std::to_string(getpid())) / name;
  fs::create_directories(dir);
  fs::remove(dir / "kiv.dat");
  if (size >= 0) {
    {
      std::ofstream out(dir / "kiv.dat", std::ios::binary);
      std::string block(4096, '\x5A');
      for (int64_t left = std::min<int64_t>(size, 1 << 20); left > 0; left -= int64_t(block.size()))
        out.write(block.data(), std::min<int64_t>(left, int64_t(block.size())));
    }
    fs::resize_file(dir / "kiv.dat", uintmax_t(size));
  }
  return dir;
}

struct Outcome {
  int exitCode;         // -1: StartupChecks returned
  std::string console;  // what was written to the console
};

Outcome RunChecks(pc::Machine& m) {
  int code = kivtest::RunProgram(m, StartupChecks);
  return {code, m.bios.consoleLog()};
}

pc::MachineConfig GoodConfig() {
  pc::MachineConfig c = kivtest::DefaultConfig();
  c.dataDir = DataDirWithFile("good", DataFileSize);
  return c;
}

TEST(SpeedFigureTest, HexadecimalDigitsWeightedAsDecimal) {
  struct Case {
    uint16_t elapsed;
    uint16_t figure;
  };
  for (Case c : {Case{0x0650, 650}, Case{0x064F, 655}, Case{0x00C8, 128}, Case{0x0200, 200},
                 Case{0xFFFF, 16665}, Case{0x0000, 0}}) {
    EXPECT_EQ(SpeedFigure(c.elapsed), c.figure) << std::hex << c.elapsed;
  }
  // 1616 ticks pass the 650 limit, one tick fewer does not.
  EXPECT_LE(SpeedFigure(1616), kSlowCpuFigure);
  EXPECT_GT(SpeedFigure(1615), kSlowCpuFigure);
  EXPECT_LT(SpeedFigure(200), kFastCpuFigure);
  EXPECT_FALSE(SpeedFigure(0x200) < kFastCpuFigure);
}

struct FailCase {
  const char* label;
  int64_t dataSize;  // -1: no kiv.dat
  bool programFile;  // the executable is readable
  bool emm;
  bool gusPresent;
  uint16_t gusPort;
  uint32_t gusKB;
  const char* cpu;  // nullptr: the default
  std::string_view expected;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

const FailCase kFailCases[] = {
    {"short", 505549, true, false, true, 0x220, 1024, nullptr, "kiv.dat is not the original !"},
    {"long", 505551, true, false, true, 0x220, 1024, nullptr, "kiv.dat is not the original !"},
    // The size is taken whole, not as its low 32 bits.
    {"longer_by_4_gib", (int64_t(1) << 32) + 505550, true, false, true, 0x220, 1024, nullptr,
     "kiv.dat is not the original !"},
    {"missing", -1, true, false, true, 0x220, 1024, nullptr,
     "kiv.dat is anywhere decomposed in the hardarea ! (KIA)"},
    {"no_exe", 505550, false, false, true, 0x220, 1024, nullptr,
     "kiv.exe is anywhere decomposed in the hardarea ! (KIA)"},
    // The memory-manager test comes before the card and the processor.
    {"emm", 505550, true, true, false, 0x220, 256, "386sx16",
     "Boot again without the fucking EMM-SLOWDOWNMODE !"},
    {"no_gus", 505550, true, false, false, 0x220, 1024, "386sx16", " No GUS found !"},
    {"gus_240", 505550, true, false, true, 0x240, 1024, nullptr, " No GUS found !"},
    {"gus_256", 505550, true, false, true, 0x220, 256, "386sx16", " 512 KB GUS-RAM needed !"},
    {"slow_cpu", 505550, true, false, true, 0x220, 512, "386sx16",
     "Mystic hardware-morphing to an ugly incompatible INTEL-clone ! (YOU LOSE THE CONTROL)"},
};

class StartupFailureTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(StartupFailureTest, PrintsItsLineAndExitsWithZero) {
  const FailCase& c = GetParam();
  pc::MachineConfig config = kivtest::DefaultConfig();
  config.dataDir = DataDirWithFile(c.label, c.dataSize);
  if (!c.programFile) config.programFilePath.clear();
  config.emmInstalled = c.emm;
  config.gus.present = c.gusPresent;
  config.gus.basePort = c.gusPort;
  config.gus.memoryKB = c.gusKB;
  if (c.cpu) config.cpu = pc::FindCpuProfile(c.cpu);
  pc::Machine m(config);

  std::array<uint32_t, 256> vectors;
  for (int i = 0; i < 256; ++i) vectors[i] = m.GetVector(uint8_t(i));

  Outcome out = RunChecks(m);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.console, c.expected);
  // One line on a cleared text screen, the cursor right after it.
  EXPECT_EQ(m.bios.videoMode(), 0x03);
  // The line wraps at 80 columns, as on the screen.
  std::string screen;
  for (size_t i = 0; i < c.expected.size(); i += 80) screen += std::string(c.expected.substr(i, 80)) + "\n";
  EXPECT_EQ(frontend::TextScreenUtf8(m), screen);
  EXPECT_EQ(m.bios.cursorRow(), c.expected.size() / 80);
  EXPECT_EQ(m.bios.cursorCol(), c.expected.size() % 80);
  // Nothing taken over: every vector as it was, the timer at its standard rate.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(m.GetVector(uint8_t(i)), vectors[i]) << "vector " << i;
  EXPECT_EQ(m.pit.reload(), 65536u);
  EXPECT_EQ(m.dos.openFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, StartupFailureTest, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StartupTest, CodesBeyondTheTablePrintTheirNumber) {
  pc::Machine m(GoodConfig());
  EXPECT_EQ(kivtest::RunProgram(m, [] { RaiseError("kiv.dat", 19); }), 0);
  EXPECT_EQ(m.bios.consoleLog(), "kiv.dat19");
}

// The message replaces the picture at a retrace, not in the middle of a frame.
TEST(StartupTest, ErrorSwitchesToTextAtTheNextRetrace) {
  struct ModeSwitch : pc::TraceSink {
    uint64_t frame = 0, at = 0;
    void OnTrace(const pc::TraceEvent& e) override {
      if (e.kind != pc::TraceKind::kMode) return;
      frame = pc::Current().frameCount();
      at = pc::Current().now();
    }
  } modeSwitch;
  pc::Machine m(GoodConfig());
  m.IdleUntil(pc::SubToTicks(pc::Machine::RetraceStart(10)) + pc::kTimerHz / 1000);  // 1 ms into frame 10
  pc::SetTraceSink(&modeSwitch);
  EXPECT_EQ(kivtest::RunProgram(m, [] { RaiseError("kiv.dat", kErrorWrongSize); }), 0);
  pc::SetTraceSink(nullptr);
  EXPECT_EQ(modeSwitch.frame, 11u);
  EXPECT_GE(modeSwitch.at, pc::Machine::RetraceStart(11));
  EXPECT_EQ(m.bios.videoMode(), 0x03);
}

TEST(StartupTest, ErrorTableMatchesTheDosCodes) {
  EXPECT_EQ(ErrorMessages[0], "DAS IST MEIN FEHLERCODE !");
  EXPECT_EQ(ErrorMessages[2], ErrorMessages[18]);
  for (uint8_t code : {9, 14, 15, 16, 17}) EXPECT_EQ(ErrorMessages[code], std::to_string(code));
  for (std::string_view msg : ErrorMessages) EXPECT_LE(msg.size(), 255u);
}

struct ProfileCase {
  const char* cpu;
  bool passes;
  bool fast;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.cpu; }

class CpuProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(CpuProfileTest, SpeedCheckPassesAndFailsAsSuchMachinesWould) {
  const ProfileCase& c = GetParam();
  pc::MachineConfig config = GoodConfig();
  config.cpu = pc::FindCpuProfile(c.cpu);
  ASSERT_NE(config.cpu, nullptr);
  pc::Machine m(config);
  const uint16_t figure = MeasureCpuSpeed();
  EXPECT_EQ(figure <= kSlowCpuFigure, c.passes) << "figure " << figure;
  EXPECT_EQ(figure < kFastCpuFigure, c.fast) << "figure " << figure;
  // The timer keeps its standard 18.2 Hz rate, now in mode 2.
  EXPECT_EQ(m.pit.mode(), 2);
  EXPECT_EQ(m.pit.reload(), 65536u);

  FastMachine = !c.fast;
  Outcome out = RunChecks(m);
  if (c.passes) {
    EXPECT_EQ(out.exitCode, -1);
    EXPECT_EQ(out.console, "");
    EXPECT_EQ(FastMachine, c.fast);
  } else {
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.console, ErrorMessages[kErrorSlowCpu]);
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, CpuProfileTest,
                         ::testing::Values(ProfileCase{"386sx16", false, false},
                                           ProfileCase{"386dx40", true, false},
                                           ProfileCase{"486dx2-66", true, true},
                                           ProfileCase{"pentium100", true, true}),
                         [](const auto& info) {
                           std::string n = info.param.cpu;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(StartupTest, DefaultProfileIsTheFastOne) {
  pc::Machine m(GoodConfig());
  EXPECT_EQ(&m.cpu(), &pc::DefaultCpuProfile());
  FastMachine = false;
  EXPECT_EQ(RunChecks(m).exitCode, -1);
  EXPECT_TRUE(FastMachine);
}

// Machines whose delay loop (4096 rounds of two instructions) takes a given
// number of timer ticks: the figure reads those ticks' hexadecimal digits as
// decimal ones; above 650 the machine is refused, below 200 it is fast.
TEST(StartupTest, SpeedFigureAndVerdictFollowTheDelayLoopsTicks) {
  struct Case {
    uint16_t ticks;  // low digit 4: a few ticks of port accesses stay in the same figure
    bool passes, fast;
  } cases[] = {{0x0184, true, true},   {0x0194, true, true},   {0x01A4, true, false},
               {0x0214, true, false},  {0x0294, true, false},  {0x0644, true, false},
               {0x0654, false, false}, {0x0664, false, false}, {0x1004, false, false}};
  for (const Case& c : cases) {
    pc::CpuProfile cpu = pc::DefaultCpuProfile();
    cpu.instructionsPerMs = uint32_t(2 * 4096 * (pc::kTimerHz / 1000.0) / c.ticks + 0.5);
    pc::MachineConfig config = GoodConfig();
    config.cpu = &cpu;
    pc::Machine m(config);
    const uint16_t figure = MeasureCpuSpeed();
    EXPECT_GE(figure, SpeedFigure(c.ticks)) << std::hex << c.ticks;
    EXPECT_LE(figure, SpeedFigure(c.ticks) + 5) << std::hex << c.ticks;
    FastMachine = !c.fast;
    Outcome out = RunChecks(m);
    EXPECT_EQ(out.exitCode, c.passes ? -1 : 0) << std::hex << c.ticks;
    if (c.passes) {
      EXPECT_EQ(FastMachine, c.fast) << std::hex << c.ticks;
    }
  }
}

TEST(StartupTest, CardsOf512KBAndMorePass) {
  for (uint32_t kb : {512u, 768u, 1024u}) {
    pc::MachineConfig config = GoodConfig();
    config.gus.memoryKB = kb;
    pc::Machine m(config);
    Outcome out = RunChecks(m);
    EXPECT_EQ(out.exitCode, -1) << kb << " KB: " << out.console;
    EXPECT_EQ(m.dos.openFiles(), 0);
  }
}

}  // namespace

// A fresh machine per test, with the time of day and the data directory fixed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace kivtest {

// The directory the build puts kiv.dat, the modules and the effects in.
std::filesystem::path DataDir();
pc::MachineConfig DefaultConfig();

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { machine = std::make_unique<pc::Machine>(Config()); }
  void TearDown() override { machine.reset(); }
  virtual pc::MachineConfig Config() { return DefaultConfig(); }
  pc::Machine& m() { return *machine; }
  std::unique_ptr<pc::Machine> machine;
};

// Runs `fn` on the machine until it returns, exits or the clock reaches
// `stopTicks`; returns the exit code, or -1 when it returned or was stopped.
int RunProgram(pc::Machine& m, void (*fn)(), uint64_t stopTicks = UINT64_MAX);

// Writes an RGB frame as PNG (for looking at test results); false without libpng.
bool WritePng(const std::filesystem::path& path, const pc::Frame& frame);

// An empty directory of the running test's own under test-output/<area>.
std::filesystem::path FreshTestDir(const std::string& area);

// One line of a kiv --trace file: virtual seconds, category, text.
struct TraceEvent {
  double t = 0;
  std::string category, text;
};
std::vector<TraceEvent> ReadTrace(const std::filesystem::path& path);

// Runs a shell command; its exit code and what it printed on stdout (and on
// stderr too when `withStderr`).
struct ShellResult {
  int code = -1;
  std::string out;
};
ShellResult Shell(const std::string& command, bool withStderr = true);
// A whole file's bytes (empty when it cannot be read).
std::string Slurp(const std::filesystem::path& path);

}  // namespace kivtest

// Odd things of the script that we keep: the scroll after the rising sphere
// and an ESC that waits in the BIOS buffer for the credits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

using Event = kivtest::TraceEvent;

// The trace of a headless run of the whole show with the given options.
std::vector<Event> TraceOfShow(const std::string& name, const std::string& options) {
  fs::path dir = fs::path(KIV_BINARY_DIR) / "test-output" / ("quirks-" + std::to_string(getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path trace = dir / "trace.txt";
  kivtest::ShellResult r = kivtest::Shell(
      "cd " + kivtest::DataDir().string() + " && " + (fs::path(KIV_BINARY_DIR) / "kiv").string() +
      " --headless --no-progress --trace " + trace.string() + " " + options);
  EXPECT_EQ(r.code, 0) << r.out;
  return kivtest::ReadTrace(trace);
}

size_t IndexOf(const std::vector<Event>& trace, const std::string& category, const std::string& text) {
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].category == category && trace[i].text == text) return i;
  return trace.size();
}

// After the rising sphere the view scrolls from line 300 up by 3 lines a
// frame: 101 frames, the last one exactly on line 0, never below it.
TEST(ScriptQuirks, ScrollAfterTheRisingSphereEndsOnLineZero) {
  std::vector<Event> trace = TraceOfShow("scroll", "--stop-at 285");
  const size_t from = IndexOf(trace, "scene", "RisingSphereScene end");
  ASSERT_LT(from, trace.size());
  std::vector<int> lines;
  for (size_t i = from + 1; i < trace.size(); ++i) {
    if (trace[i].category == "scene") break;
    if (trace[i].category == "page") lines.push_back(std::stoi(trace[i].text));
  }
  ASSERT_EQ(lines.size(), 101u);
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k], 300 - 3 * int(k)) << k;
}

// An ESC pressed during the end sequence passes the keyboard hook, waits in
// the BIOS buffer and ends the credits at their first key check, one credit
// line (34 frames) after they start.
TEST(ScriptQuirks, EscDuringTheShowEndsTheCreditsAtTheirFirstKeyCheck) {
  std::vector<Event> trace = TraceOfShow("early-esc", "--keys 290:ESC");
  const size_t start = IndexOf(trace, "scene", "CreditsScrollerScene start");
  const size_t end = IndexOf(trace, "scene", "CreditsScrollerScene end");
  ASSERT_LT(end, trace.size());
  ASSERT_LT(start, end);
  EXPECT_LT(IndexOf(trace, "scene", "EndSequenceScene start"), start) << "the script went on as usual";
  int frames = 0;
  for (size_t i = start; i < end; ++i) frames += trace[i].category == "frame";
  EXPECT_EQ(frames, 34);
}

}  // namespace

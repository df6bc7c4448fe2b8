/*
 * Gives the tests a repeatable machine setup and ways to look at results from outside.
 * DefaultConfig fixes the data directory and time of day, RunProgram runs a program function up to
 * a tick limit and turns its end into a code, and FreshTestDir provides an empty output folder.
 * The remaining helpers read traces and files, save frames as PNG and run shell commands.
 */
#include "test_machine.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "output/png_writer.h"

namespace kivtest {

std::filesystem::path DataDir() { return KIV_DATA_DIR; }

pc::MachineConfig DefaultConfig() {
  pc::MachineConfig c;
  c.dataDir = DataDir();
  c.timeOfDaySeconds = 10 * 3600;
  // The start-up checks read the running program's own file.
  std::error_code ec;
  // With the error code the call does not throw; on failure the path is empty.
  c.programFilePath = std::filesystem::read_symlink("/proc/self/exe", ec);
  return c;
}

int RunProgram(pc::Machine& m, void (*fn)(), uint64_t stopTicks) {
  m.SetStopAt(stopTicks);
  try {
    fn();
  } catch (const pc::ProgramExit& e) {
    // The limit belongs to the machine, so it is lifted on this path too.
    m.SetStopAt(UINT64_MAX);
    return e.code;
  } catch (const pc::StopRequested&) {
  }
  m.SetStopAt(UINT64_MAX);
  return -1;
}

bool WritePng(const std::filesystem::path& path, const pc::Frame& frame) {
  return output::WritePng(path, frame);
}

std::filesystem::path FreshTestDir(const std::string& area) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = std::filesystem::path(KIV_BINARY_DIR) / "test-output" / area / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<TraceEvent> ReadTrace(const std::filesystem::path& path) {
  std::vector<TraceEvent> events;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    TraceEvent e;
    s >> e.t >> e.category;
    std::getline(s, e.text);
    // Removes only the separating space; further indentation is kept.
    if (!e.text.empty() && e.text[0] == ' ') e.text.erase(0, 1);
    events.push_back(e);
  }
  return events;
}

ShellResult Shell(const std::string& command, bool withStderr) {
  ShellResult r;
  std::FILE* p = popen((command + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  // A command ended by a signal has no exit status and gives -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace kivtest

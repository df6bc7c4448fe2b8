// kiv: runs the show on the emulated PC, in a window with sound or headless
// into files.
#include <cstdio>

#include "driver/driver.h"
#include "frontend/data_dir.h"
#include "frontend/options.h"
#include "frontend/runner.h"

int main(int argc, char** argv) {
  frontend::Options options;
  std::string error;
  if (!frontend::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "kiv: %s (see kiv --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(frontend::UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kiv %s (ATOMSTROM)\n", KIV_VERSION);
    return 0;
  }
  frontend::LocateData(options);
  frontend::Runner runner(std::move(options));
  return runner.Run(&RunDemo);
}

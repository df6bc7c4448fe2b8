// kiv_golden: runs the whole show and compares it with the committed record,
// naming the first difference; --update rewrites the record after a
// deliberate change to the picture or the sound.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "golden.h"

namespace {

constexpr const char* kUsage =
    "usage: kiv_golden [--update] [--record FILE] [--data DIR]\n"
    "Runs the whole show and compares it with the record (exit 0: the same, 1: it differs).\n"
    "  --update       write the record from this run instead\n"
    "  --record FILE  the record (default: tests/golden/show.golden of the source tree)\n"
    "  --data DIR     the built data files (default: the build's data folder)\n";

}  // namespace

// Exit code 2 stands for bad arguments or a record that cannot be read or written, apart from 1
// for a run that differs.
int main(int argc, char** argv) {
  bool update = false;
  std::string recordPath = KIV_GOLDEN_RECORD, dataDir = KIV_DATA_DIR;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--update")) {
      update = true;
    } else if (!std::strcmp(argv[i], "--record") && i + 1 < argc) {
      // Takes the value and moves past it. An option given last, without its value, fails the test
      // above and ends in the usage text.
      recordPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      dataDir = argv[++i];
    } else {
      std::fputs(kUsage, !std::strcmp(argv[i], "--help") ? stdout : stderr);
      return !std::strcmp(argv[i], "--help") ? 0 : 2;
    }
  }

  if (update) {
    // No retraces are given; the recorder chooses the pictures itself.
    const golden::Record record = golden::RunShow(dataDir, {}, true);
    std::ofstream out(recordPath, std::ios::binary);
    out << golden::Format(record);
    // Closed before the test, so that an error in writing out the last buffered text is seen too.
    // A failed open also shows up here.
    out.close();
    if (!out) {
      std::fprintf(stderr, "kiv_golden: cannot write %s\n", recordPath.c_str());
      return 2;
    }
    std::printf("kiv_golden: wrote %s (%zu scenes, %zu frames, %.2f s)\n", recordPath.c_str(),
                record.scenes.size(), record.frames.size(), record.end);
    return 0;
  }

  std::ifstream in(recordPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  golden::Record recorded;
  std::string error;
  if (!in || !golden::Parse(text.str(), recorded, error)) {
    std::fprintf(stderr, "kiv_golden: %s: %s\n", recordPath.c_str(), in ? error.c_str() : "cannot read");
    return 2;
  }
  // The new run is hashed at exactly the recorded retraces, as Differences pairs frames by that
  // number.
  std::vector<uint64_t> retraces;
  for (const golden::FrameRecord& f : recorded.frames) retraces.push_back(f.retrace);
  const std::vector<std::string> differences =
      golden::Differences(recorded, golden::RunShow(dataDir, retraces, false));
  std::fputs(golden::Report(differences).c_str(), differences.empty() ? stdout : stderr);
  // Report ends its text with a line break only when there are differences.
  if (differences.empty()) std::fputc('\n', stdout);
  return differences.empty() ? 0 : 1;
}

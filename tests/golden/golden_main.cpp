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
    "usage: kiv_golden [--update] [--record FILE] [--pictures DIR] [--data DIR]\n"
    "Runs the whole show and compares it with the record (exit 0: the same, 1: it differs).\n"
    "A picture that differs is written beside the kept one into the build's golden-differences/.\n"
    "  --update        write the record and its pictures from this run instead\n"
    "  --record FILE   the record (default: tests/golden/show.golden of the source tree)\n"
    "  --pictures DIR  the record's pictures (default: tests/golden/pictures)\n"
    "  --data DIR      the built data files (default: the build's data folder)\n";

}  // namespace

int main(int argc, char** argv) {
  bool update = false;
  std::string recordPath = KIV_GOLDEN_RECORD, dataDir = KIV_DATA_DIR, picturesDir = KIV_GOLDEN_PICTURES;
  const std::string differencesDir = KIV_GOLDEN_DIFFERENCES;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--update")) {
      update = true;
    } else if (!std::strcmp(argv[i], "--record") && i + 1 < argc) {
      recordPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc) {
      picturesDir = argv[++i];
    } else {
      std::fputs(kUsage, !std::strcmp(argv[i], "--help") ? stdout : stderr);
      return !std::strcmp(argv[i], "--help") ? 0 : 2;
    }
  }

  if (update) {
    // The pictures are chosen by one run and kept by a second one asked for them.
    golden::Record record = golden::RunShow(dataDir, {}, true);
    std::vector<uint64_t> picked;
    for (const golden::FrameRecord& f : record.frames) picked.push_back(f.retrace);
    const golden::Record pictures = golden::RunShow(dataDir, picked, false);
    if (!golden::Differences(record, pictures).empty()) {
      std::fprintf(stderr, "kiv_golden: two runs of the show differ:\n%s",
                   golden::Report(golden::Differences(record, pictures)).c_str());
      return 2;
    }
    std::string error;
    if (!golden::WritePictures(pictures, picturesDir, error)) {
      std::fprintf(stderr, "kiv_golden: %s\n", error.c_str());
      return 2;
    }
    std::ofstream out(recordPath, std::ios::binary);
    out << golden::Format(record);
    out.close();
    if (!out) {
      std::fprintf(stderr, "kiv_golden: cannot write %s\n", recordPath.c_str());
      return 2;
    }
    std::printf("kiv_golden: wrote %s (%zu scenes, %zu frames, %.2f s) and its pictures in %s\n",
                recordPath.c_str(), record.scenes.size(), record.frames.size(), record.end,
                picturesDir.c_str());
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
  std::vector<uint64_t> retraces;
  for (const golden::FrameRecord& f : recorded.frames) retraces.push_back(f.retrace);
  const golden::Record now = golden::RunShow(dataDir, retraces, false);
  const bool same = golden::Differences(recorded, now).empty();
  std::fputs(golden::ReportWithPictures(recorded, now, picturesDir, differencesDir, dataDir).c_str(),
             same ? stdout : stderr);
  if (same) std::fputc('\n', stdout);
  return same ? 0 : 1;
}

// Writes the show's six modules and three sound effects into a directory and
// prints each module's cue times as our player will reach them.
#include <cstdio>
#include <string>
#include <vector>

#include "mod_timeline.h"
#include "songs.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may fail to reach the disk only at closing, so fclose counts too. It stands
  // first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

// Parses the finished bytes again, so the figures describe the file as written and not the module
// in memory.
void Summary(const char* name, const std::vector<uint8_t>& bytes, bool verbose) {
  auto info = music::ParseMod(bytes);
  if (!info) {
    std::fprintf(stderr, "%s: does not parse\n", name);
    return;
  }
  auto t = music::Timeline(*info, 400);
  // Only the first 400 seconds are simulated; if no loop turns up in them, -1.0 is printed.
  auto loop = music::LoopTime(t, *info);
  std::printf("%-12s %7zu bytes, %d channels, %2d orders, samples %zu bytes, loops after %.1f s\n", name,
              bytes.size(), info->channels, info->songLength, info->sampleBytes, loop ? *loop : -1.0);
  if (!verbose) return;
  int last = -1;
  for (const auto& r : t) {
    if (r.order != last) std::printf("    order %2d at %6.2f s\n", r.order, r.seconds);
    last = r.order;
    // Tested after printing, so the order that the song returns to is listed once more with its
    // time.
    if (loop && r.seconds >= *loop) break;
  }
}

}  // namespace

// Stops at the first file that cannot be written, leaving the earlier ones in place. Exit code 2
// means wrong usage, 1 a failed write.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [-v]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  bool verbose = argc > 2 && std::string(argv[2]) == "-v";
  struct Song {
    const char* file;
    music::Module (*make)();
  };
  const Song songs[] = {{"cyborg.mod", songs::Cyborg}, {"faces.mod", songs::Faces},
                        {"alarm.mod", songs::Alarm},   {"burning.mod", songs::Burning},
                        {"break.mod", songs::Break},   {"abspann.mod", songs::Abspann}};
  for (const Song& s : songs) {
    music::Module m = s.make();
    m.Finish();
    auto bytes = music::WriteMod(m);
    if (!WriteFile(dir + "/" + s.file, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.file);
      return 1;
    }
    Summary(s.file, bytes, verbose);
  }
  struct Effect {
    const char* file;
    std::vector<uint8_t> (*make)();
  };
  const Effect effects[] = {
      {"atom1.snd", songs::AtomEffect}, {"tuer.snd", songs::DoorEffect}, {"shoot.snd", songs::ShotEffect}};
  for (const Effect& e : effects) {
    auto bytes = e.make();
    if (!WriteFile(dir + "/" + e.file, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), e.file);
      return 1;
    }
    // One byte per sample at 16000 Hz, so 25600 bytes last 1.60 s.
    std::printf("%-12s %7zu bytes, %.2f s\n", e.file, bytes.size(), bytes.size() / 16000.0);
  }
  return 0;
}

// Renders the same 8-channel module with `kivtool mod render` (our player on
// the card model) and with openmpt123, at the card's rate for 20 voices and
// for the same length, side by side, and prints both times and their ratio.
//
//   kiv_bench_mod_render [MODULE] [--seconds S]
//
// Without MODULE it takes an 8-channel module of the built data, or else
// makes one from a 4-channel module of Debian's tecnoballz-data by doubling
// its channels.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 30870;  // the card's output rate with 20 active voices

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool HasSignature(const std::vector<uint8_t>& bytes, const char* sig) {
  return bytes.size() >= 1084 && std::memcmp(bytes.data() + 1080, sig, 4) == 0;
}

// A 4-channel "M.K." module as "8CHN": channels 4..7 repeat channels 0..3.
std::vector<uint8_t> DoubleChannels(const std::vector<uint8_t>& in) {
  const uint8_t* order = in.data() + 952;
  size_t patterns = size_t(*std::max_element(order, order + 128)) + 1;
  if (in.size() < 1084 + patterns * 1024) return {};
  std::vector<uint8_t> out(in.begin(), in.begin() + 1084);
  std::memcpy(out.data() + 1080, "8CHN", 4);
  for (size_t p = 0; p < patterns; ++p)
    for (size_t r = 0; r < 64; ++r) {
      const uint8_t* row = in.data() + 1084 + p * 1024 + r * 16;
      out.insert(out.end(), row, row + 16);
      out.insert(out.end(), row, row + 16);
    }
  out.insert(out.end(), in.begin() + 1084 + long(patterns * 1024), in.end());
  return out;
}

fs::path FindModule(const fs::path& scratch) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(KIV_DATA_DIR, ec)) {
    if (e.path().extension() != ".mod") continue;
    std::vector<uint8_t> bytes = ReadFile(e.path());
    if (HasSignature(bytes, "8CHN") || HasSignature(bytes, "OCTA")) return e.path();
  }
  for (const char* name : {"tecnoballz.mod", "area2-game.mod", "tecno-winn.mod"}) {
    fs::path source = fs::path("/usr/share/games/tecnoballz/musics") / name;
    std::vector<uint8_t> bytes = ReadFile(source);
    if (!HasSignature(bytes, "M.K.")) continue;
    std::vector<uint8_t> doubled = DoubleChannels(bytes);
    if (doubled.empty()) continue;
    fs::path out = scratch / "BENCH8.MOD";
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(doubled.data()), std::streamsize(doubled.size()));
    return out;
  }
  return {};
}

// Wall-clock seconds of a command, the best of `runs`; negative when it fails.
double TimeCommand(const std::string& command, int runs) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system((command + " > /dev/null 2>&1").c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  fs::path module;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else
      module = argv[i];
  }
  fs::path scratch = fs::temp_directory_path() / ("kiv-bench-mod-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  if (module.empty()) module = FindModule(scratch);
  if (module.empty()) {
    std::printf("mod_render: no 8-channel module found (build the data or install tecnoballz-data)\n");
    return 0;
  }
  fs::path kivtool = fs::canonical("/proc/self/exe").parent_path() / "kivtool";
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%g", seconds);

  // openmpt123 writes its output beside its input: give it a copy of its own.
  fs::path peerInput = scratch / ("peer" + module.extension().string());
  fs::copy_file(module, peerInput, fs::copy_options::overwrite_existing);
  std::string ours = Quote(kivtool) + " mod render " + Quote(module) + " " + Quote(scratch / "ours.wav") +
                     " --seconds " + secondsText;
  std::string peer = "openmpt123 --quiet --render --force --no-float --samplerate " + std::to_string(kRate) +
                     " --end-time " + secondsText + " " + Quote(peerInput);
  const int runs = 3;
  double tOurs = TimeCommand(ours, runs);
  double tPeer = TimeCommand(peer, runs);
  std::printf("mod_render: %s, %s s at %d Hz, best of %d\n", module.filename().c_str(), secondsText, kRate,
              runs);
  if (tOurs < 0)
    std::printf("  kivtool mod render: failed\n");
  else
    std::printf("  kivtool mod render: %.3f s (%.0fx real time)\n", tOurs, seconds / tOurs);
  if (tPeer < 0)
    std::printf("  openmpt123:         not available or failed\n");
  else
    std::printf("  openmpt123:         %.3f s (%.0fx real time)\n", tPeer, seconds / tPeer);
  if (tOurs > 0 && tPeer > 0)
    std::printf("  ratio openmpt123 / kivtool: %.2f (%s)\n", tPeer / tOurs,
                tPeer >= tOurs ? "at least as fast as openmpt123" : "slower than openmpt123");
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}

#include "frontend/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace frontend {

namespace {

bool ParseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && out >= 0;
}

bool ParseInt(const std::string& s, long& out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, base);
  return end && *end == '\0';
}

// The scenes of the script, by the names the trace gives them.
constexpr const char* kScenes[] = {
    "IntroTitles",    "LensScene",        "RotozoomScene",     "DoorFireScene",    "SphereTrailScene",
    "FireScene",      "SpriteCloudScene", "CubeSphereScene",   "WaveCubeScene",    "TexturedSolidScene",
    "CubeLightScene", "TwinCubesScene",   "RisingSphereScene", "EndSequenceScene", "CreditsScrollerScene"};

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ParseTime(const std::string& text, double& seconds) {
  double parts[3];
  int n = 0;
  size_t start = 0;
  while (n < 3) {
    size_t colon = text.find(':', start);
    std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!ParseNumber(piece, parts[n])) return false;
    ++n;
    if (colon == std::string::npos) break;
    start = colon + 1;
    if (n == 3) return false;
  }
  seconds = 0;
  for (int i = 0; i < n; ++i) seconds = seconds * 60 + parts[i];
  return true;
}

uint8_t ScanCodeForKeyName(const std::string& raw) {
  std::string name = Upper(raw);
  if (name == "ESC" || name == "ESCAPE") return 0x01;
  if (name == "ENTER" || name == "RETURN") return 0x1C;
  if (name == "SPACE") return 0x39;
  if (name == "TAB") return 0x0F;
  if (name == "BACKSPACE") return 0x0E;
  static const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
  if (name.size() == 1)
    for (int r = 0; r < 4; ++r)
      if (const char* p = std::strchr(rows[r], name[0])) return uint8_t(starts[r] + (p - rows[r]));
  if (name.size() >= 2 && name[0] == 'F') {
    long f;
    if (ParseInt(name.substr(1), f) && f >= 1 && f <= 10) return uint8_t(0x3B + f - 1);
  }
  return 0;
}

const char* UsageText() {
  return "usage: kiv [options]\n"
         "Runs the show from the current directory (kiv.dat, the modules and effects).\n"
         "\n"
         "  --headless              no window and no throttle: as fast as the host allows\n"
         "  --record FILE           write a video (MP4, 70 frames per second, with audio)\n"
         "  --wav FILE              write the sound card's output (16-bit stereo, the card's rate)\n"
         "  --wav-rate HZ           ... resampled to HZ (8000 to 192000)\n"
         "  --frames DIR            write PNG frames into DIR ...\n"
         "  --every N               ... every Nth retrace (default 1)\n"
         "  --screenshot T:FILE     write the frame shown at virtual time T (repeatable)\n"
         "  --start-at T|SCENE      run unseen and unheard up to time T or the start of a scene:\n"
         "                          IntroTitles LensScene RotozoomScene DoorFireScene SphereTrailScene\n"
         "                          FireScene SpriteCloudScene CubeSphereScene WaveCubeScene\n"
         "                          TexturedSolidScene CubeLightScene TwinCubesScene RisingSphereScene\n"
         "                          EndSequenceScene CreditsScrollerScene\n"
         "  --stop-at T             end the run at virtual time T\n"
         "  --keys T:KEY[,T:KEY]    press keys at virtual times (ESC, ENTER, SPACE, A..Z, 0..9, F1..F10)\n"
         "  --data DIR              data directory (default: the current directory)\n"
         "  --cpu PROFILE           386sx16, 386dx40, 486dx2-66 (default), pentium100\n"
         "  --clock HH:MM:SS        BIOS time of day at start (default: the host's local time)\n"
         "  --no-gus                no sound card in the machine\n"
         "  --gus-ram KB            card memory: 256, 512, 768 or 1024 (default 1024)\n"
         "  --gus-port HEX          card base port, e.g. 240 (the start-up tests still probe 220)\n"
         "  --emm                   an expanded-memory manager is loaded\n"
         "  --scale N               window size as a multiple of 320x240 (default 3)\n"
         "  --fullscreen            start in fullscreen (Alt+Enter or F11 toggles)\n"
         "  --stats                 on exit: each scene's virtual duration, frames and rates\n"
         "  --trace FILE            one line per event with its virtual time\n"
         "  --no-progress           no progress line on stderr\n"
         "  --help, --version\n"
         "Times are seconds (90.5) or MM:SS or HH:MM:SS.\n";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    auto need = [&](const char* what) {
      if (i + 1 >= argc) {
        error = "option " + arg + " needs " + what;
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto bad = [&] {
      error = "bad value for " + arg + ": " + value;
      return false;
    };
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--screenshot") {
      if (!need("T:FILE")) return false;
      size_t colon = value.rfind(':');
      Screenshot s;
      if (colon == std::string::npos || colon + 1 >= value.size() ||
          !ParseTime(value.substr(0, colon), s.seconds))
        return bad();
      s.file = value.substr(colon + 1);
      o.screenshots.push_back(s);
    } else if (arg == "--stop-at") {
      if (!need("a time") || !ParseTime(value, o.stopAt)) return bad();
    } else if (arg == "--start-at") {
      if (!need("a time or a scene")) return false;
      if (!ParseTime(value, o.startAt)) {
        for (const char* scene : kScenes)
          if (Upper(value) == Upper(scene)) o.startAtScene = scene;
        if (o.startAtScene.empty()) return bad();
      }
    } else if (arg == "--keys") {
      if (!need("T:KEY[,T:KEY...]")) return false;
      o.keysGiven = true;
      size_t start = 0;
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string item =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = item.rfind(':');
        ScriptedKey k;
        if (colon == std::string::npos || !ParseTime(item.substr(0, colon), k.seconds)) return bad();
        k.scanCode = ScanCodeForKeyName(item.substr(colon + 1));
        if (!k.scanCode) return bad();
        o.keys.push_back(k);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--data") {
      if (!need("a directory")) return false;
      o.dataDir = value;
    } else if (arg == "--record") {
      if (!need("a file")) return false;
      o.record = value;
    } else if (arg == "--wav") {
      if (!need("a file")) return false;
      o.wav = value;
    } else if (arg == "--wav-rate") {
      long hz;
      if (!need("a rate in Hz") || !ParseInt(value, hz) || hz < 8000 || hz > 192000) return bad();
      o.wavRate = int(hz);
    } else if (arg == "--frames") {
      if (!need("a directory")) return false;
      o.framesDir = value;
    } else if (arg == "--every") {
      long n;
      if (!need("a number") || !ParseInt(value, n) || n < 1 || n > 100000) return bad();
      o.every = int(n);
    } else if (arg == "--trace") {
      if (!need("a file")) return false;
      o.trace = value;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--cpu") {
      if (!need("a profile")) return false;
      o.machine.cpu = pc::FindCpuProfile(value);
      if (!o.machine.cpu) return bad();
    } else if (arg == "--clock") {
      double t;
      if (!need("HH:MM:SS") || !ParseTime(value, t) || t >= 86400) return bad();
      o.machine.timeOfDaySeconds = uint32_t(t);
      o.clockGiven = true;
    } else if (arg == "--no-gus") {
      o.machine.gus.present = false;
    } else if (arg == "--gus-ram") {
      long kb;
      if (!need("KB") || !ParseInt(value, kb) || (kb != 256 && kb != 512 && kb != 768 && kb != 1024))
        return bad();
      o.machine.gus.memoryKB = uint32_t(kb);
    } else if (arg == "--gus-port") {
      long port;
      if (!need("a hex port") || !ParseInt(value, port, 16) || port < 0x200 || port > 0x2F0 || (port & 0xF))
        return bad();
      o.machine.gus.basePort = uint16_t(port);
    } else if (arg == "--emm") {
      o.machine.emmInstalled = true;
    } else if (arg == "--scale") {
      long n;
      if (!need("a number") || !ParseInt(value, n) || n < 1 || n > 12) return bad();
      o.scale = int(n);
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--no-progress") {
      o.progress = false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

}  // namespace frontend

#include "frontend/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/show.h"
#include "frontend/viewer.h"

namespace frontend {

namespace {

// Digits only: no sign, blanks or base prefix.
bool ParseInt(const std::string& s, long& out, int base = 10) {
  // from_chars takes a minus sign for a signed type, so it is refused here; a plus sign, blanks
  // and 0x it refuses itself.
  if (s.empty() || s[0] == '-') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // The whole text must be consumed: "12x" stops at x and fails, though `out` already holds 12, so
  // callers read it only after true.
  return ec == std::errc() && end == s.data() + s.size();
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace {

bool AllDigits(std::string_view s) {
  // The empty test matters: all_of is true for an empty range, so the missing digits of "5." or
  // "1::2" would otherwise pass.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HH:MM:SS", "MM:SS" or plain seconds split into whole fields, the last
// one's fraction in `fraction`. False unless every field is digits; with
// colons each field has one or two digits and those after the first stay
// below 60.
bool SplitClock(std::string_view text, std::vector<long>& fields, double& fraction) {
  fields.clear();
  fraction = 0;
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    std::string_view digits = text.substr(dot + 1);
    if (!AllDigits(digits)) return false;
    // From the last digit to the first, each step adds a digit and divides by ten: for .25, 5
    // gives 0.5, then (0.5 + 2) / 10 gives 0.25.
    for (size_t i = digits.size(); i-- > 0;) fraction = (fraction + (digits[i] - '0')) / 10;
    text = text.substr(0, dot);
  }
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() > 3) return false;
  for (std::string_view piece : pieces) {
    // Ten digits already say more than a day in seconds.
    if (!AllDigits(piece) || piece.size() > (pieces.size() > 1 ? 2u : 10u)) return false;
    long v = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // `fields` is still empty for the first piece, so that one is left for the callers to bound:
    // 90 is fine as plain seconds, but not as the minutes of 90:00.
    if (!fields.empty() && v > 59) return false;
    fields.push_back(v);
  }
  return true;
}

}  // namespace

// Folds the fields from the left, so one, two or three of them need no separate cases: 1:02:03
// runs 1, 62, 3723. `seconds` is written only on success, which lets ParseOptions pass an option's
// field directly and keep its earlier value on failure.
bool ParseTime(const std::string& text, double& seconds) {
  std::vector<long> fields;
  double fraction;
  if (!SplitClock(text, fields, fraction)) return false;
  if (fields.size() == 2 && fields[0] > 59) return false;  // MM:SS
  double t = 0;
  for (long f : fields) t = t * 60 + double(f);
  t += fraction;
  // The fraction is already in: 24:00:00 passes as exactly 86400, 24:00:00.5 does not.
  if (t > kMaxSeconds) return false;
  seconds = t;
  return true;
}

// Two fields mean HH:MM here but MM:SS in ParseTime, so 12:30 is 750 after the fold and 45000
// after the extra factor of 60. A fraction, plain seconds and 24:00 are refused; the largest
// result is 86399, for 23:59:59.
bool ParseClock(const std::string& text, uint32_t& secondsOfDay) {
  std::vector<long> fields;
  double fraction;
  if (text.find('.') != std::string::npos || !SplitClock(text, fields, fraction) || fields.size() < 2 ||
      fields[0] > 23)
    return false;
  long t = 0;
  for (long f : fields) t = t * 60 + f;
  if (fields.size() == 2) t *= 60;  // HH:MM
  secondsOfDay = uint32_t(t);
  return true;
}

// Each string in `rows` is a run of neighbouring keys whose codes count up from the entry in
// `starts`, so a key's code is the start plus its index: W is 0x10 + 1 = 0x11, and 0, last in its
// row, is 0x02 + 9 = 0x0B. Case does not matter. No key here has code 0, which leaves 0 free to
// mean unknown.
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
  // The length test leaves a lone F to the letter rows above. F1 to F10 run from 0x3B to 0x44; F11
  // and up give 0.
  if (name.size() >= 2 && name[0] == 'F') {
    long f;
    if (ParseInt(name.substr(1), f) && f >= 1 && f <= 10) return uint8_t(0x3B + f - 1);
  }
  return 0;
}

// The scenes' names from the show's manifest, in lines of at most 66
// characters under the options' descriptions.
std::string SceneNameLines() {
  std::string lines, line;
  for (const show::Scene& scene : show::Scenes()) {
    if (!line.empty() && line.size() + 1 + scene.name.size() > 66) {
      lines += "                          " + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += scene.name;
  }
  return lines + "                          " + line + "\n";
}

// The window's keys, indented under the options.
static std::string ViewerKeyText() {
  std::string text;
  for (const std::string& line : ViewerKeyLines()) text += "  " + line + "\n";
  return text;
}

const char* UsageText() {
  static const std::string text =
      std::string(
          "usage: kiv [options]\n"
          "Runs the show from its data directory (kiv.dat, the modules and effects; see --data).\n"
          "\n"
          "  --headless              no window and no throttle: as fast as the host allows\n"
          "  --record FILE           write a video with its sound (MP4: H.264 and AAC; .mkv: Matroska)\n"
          "  --video sd|hd|4k|WxH    its size: 640x480, 1440x1080 (default), 2880x2160 or any\n"
          "                          even size (not 4:3: the picture between black bars)\n"
          "  --fps N                 its frames per second: 70 (default, every retrace) or fewer,\n"
          "                          each frame the picture on the screen at its time\n"
          "  --lossless              ... in FFV1 and FLAC (Matroska), the pictures exact\n"
          "  --clip START-END FILE   an animated .gif (50 frames/s), .webp or .apng (70) of a span\n"
          "  --wav FILE              write the sound card's output (16-bit stereo, the card's rate)\n"
          "  --wav-rate HZ           ... resampled to HZ (8000 to 192000)\n"
          "  --frames DIR            write PNG frames into DIR ...\n"
          "  --every N               ... every Nth retrace (default 1)\n"
          "  --screenshot T:FILE     write the frame shown at virtual time T (repeatable)\n"
          "  --frame-size WxH|native size of the PNGs and clips (default 640x480, 4:3 for every\n"
          "                          mode); native: each mode's own pixels\n"
          "  --start-at T|SCENE      run unseen and unheard up to time T or the start of a scene:\n") +
      SceneNameLines() +
      "  --stop-at T             end the run at virtual time T\n"
      "  --keys T:KEY[,T:KEY]    press keys at virtual times (ESC, ENTER, SPACE, A..Z, 0..9, F1..F10)\n"
      "  --data DIR              data directory (default: $KIV_DATA, else the current\n"
      "                          directory when it holds kiv.dat, else the installed data)\n"
      "  --cpu PROFILE           386sx16, 386dx40, 486dx2-66 (default), pentium100\n"
      "  --clock HH:MM:SS        BIOS time of day at start (default: the host's local time)\n"
      "  --no-gus                no sound card in the machine\n"
      "  --gus-ram KB            card memory: 256, 512, 768 or 1024 (default 1024)\n"
      "  --gus-port HEX          card base port, e.g. 240 (the start-up tests still probe 220)\n"
      "  --emm                   an expanded-memory manager is loaded\n"
      "  --scale N               window size as a multiple of 320x240 (default 3)\n"
      "  --fullscreen            start in fullscreen (Alt+Enter or F11 toggles)\n"
      "  --volume N              the window's sound level, 0 to 100 (default 100; never the files')\n"
      "  --filter sharp|nearest  scaling to sizes that are not whole multiples: sharp (even\n"
      "                          pixels, edges blended; the window's default) or nearest (exact\n"
      "                          colours; the default of the PNGs and the video)\n"
      "  --inspect               the inspector beside the show (Tab in the window); also in the PNGs\n"
      "  --stats                 on exit: each scene's virtual duration, frames and rates\n"
      "  --trace FILE            one line per event with its virtual time\n"
      "  --no-progress           no progress line on stderr\n"
      "  --help, --version\n"
      "Keys in the window (the front end's own but ESC; they never reach the show):\n" +
      ViewerKeyText() +
      "Times are seconds (90.5), MM:SS or HH:MM:SS, at most a day. A failing output ends\n"
      "the run with exit code 1; SIGINT, SIGTERM and SIGHUP end it with its outputs\n"
      "complete (exit codes 130, 143 and 129); a bad option gives exit code 2.\n";
  return text.c_str();
}

std::string TimeText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string t = text;
  // Three decimals put a dot in the text, and it stops the trimming before the whole part's zeros:
  // 100.000 becomes "100." and then "100", 39.100 becomes "39.1".
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t + " s";
}

// Tries each colon as the end of the time and keeps the last that fits, since a time may hold
// colons itself: in 1:30:a.png "1" reads, then "1:30", giving a.png at 90 s. Something must follow
// the colon, so the file name is never empty: "5:" fails, and "1:30:" falls back to the file "30:"
// at 1 s. `shot` changes only when the result is true.
bool ParseScreenshot(const std::string& text, Screenshot& shot) {
  // The time is the longest run of colon fields that reads as one; the file
  // is everything after it, colons and all.
  for (size_t colon = text.find(':'), best = std::string::npos;; colon = text.find(':', colon + 1)) {
    double t;
    if (colon != std::string::npos && ParseTime(text.substr(0, colon), t) && colon + 1 < text.size()) {
      best = colon;
      shot.seconds = t;
    }
    if (colon == std::string::npos) {
      if (best == std::string::npos) return false;
      shot.file = text.substr(best + 1);
      return true;
    }
  }
}

// The 0 x 0 of native cannot come from a typed size, as both sides must reach kMinFrameSide. A
// second x fails in ParseInt.
bool ParseFrameSize(const std::string& text, int& width, int& height) {
  if (text == "native") {
    width = height = 0;
    return true;
  }
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long w, h;
  if (!ParseInt(text.substr(0, x), w) || !ParseInt(text.substr(x + 1), h)) return false;
  if (w < kMinFrameSide || w > kMaxFrameSide || h < kMinFrameSide || h > kMaxFrameSide) return false;
  width = int(w);
  height = int(h);
  return true;
}

bool ParseVideoSize(const std::string& text, int& width, int& height) {
  static const struct {
    const char* name;
    int width, height;
  } presets[] = {{"sd", 640, 480}, {"hd", 1440, 1080}, {"4k", 2880, 2160}};
  for (const auto& p : presets)
    if (text == p.name) {
      width = p.width;
      height = p.height;
      return true;
    }
  int w, h;
  if (!ParseFrameSize(text, w, h) || w == 0 || w % 2 || h % 2) return false;
  width = w;
  height = h;
  return true;
}

bool ParseSpan(const std::string& text, double& start, double& end) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  return ParseTime(text.substr(0, dash), start) && ParseTime(text.substr(dash + 1), end) && start < end;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::vector<std::string> given;  // the options with a value so far
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    // "--option=value" gives the value in the same word.
    std::optional<std::string> joined;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      joined = arg.substr(eq + 1);
      arg.resize(eq);
    }
    bool joinedTaken = false;
    // A value of "--..." is the next option, not a value: the value is missing.
    auto need = [&](const char* what) {
      if (joined) {
        value = *joined;
        joinedTaken = true;
      } else if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
        error = "option " + arg + " needs " + what;
        return false;
      } else {
        value = argv[++i];
      }
      // One value each: a second would silently replace the first.
      if (arg != "--screenshot" && arg != "--keys") {
        if (std::find(given.begin(), given.end(), arg) != given.end()) {
          error = "option " + arg + " given twice";
          return false;
        }
        given.push_back(arg);
      }
      return true;
    };
    auto bad = [&](const char* expected) {
      error = "bad value for " + arg + ": '" + value + "' (" + expected + ")";
      return false;
    };
    auto file = [&](std::string& out) {
      if (!need("a file name")) return false;
      if (value.empty()) return bad("a file name");
      out = value;
      return true;
    };
    constexpr const char* kTimeForm = "seconds, MM:SS or HH:MM:SS, at most 24:00:00";
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--screenshot") {
      if (!need("T:FILE")) return false;
      Screenshot s;
      if (!ParseScreenshot(value, s)) return bad("T:FILE, the time in seconds, MM:SS or HH:MM:SS");
      o.screenshots.push_back(s);
    } else if (arg == "--stop-at") {
      if (!need("a time")) return false;
      if (!ParseTime(value, o.stopAt)) return bad(kTimeForm);
    } else if (arg == "--start-at") {
      if (!need("a time or a scene")) return false;
      o.startAtScene.clear();
      o.startAt = 0;
      if (!ParseTime(value, o.startAt)) {
        const show::Scene* scene = show::FindScene(value);
        if (!scene) return bad("a time or a scene name, see kiv --help");
        o.startAtScene = scene->name;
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
        if (colon == std::string::npos || !ParseTime(item.substr(0, colon), k.seconds))
          return bad("T:KEY with the time in seconds, MM:SS or HH:MM:SS");
        k.scanCode = ScanCodeForKeyName(item.substr(colon + 1));
        if (!k.scanCode) return bad("keys are ESC, ENTER, SPACE, TAB, BACKSPACE, A..Z, 0..9, F1..F10");
        o.keys.push_back(k);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--data") {
      if (!need("a directory")) return false;
      o.dataDir = value;
      o.dataGiven = true;
    } else if (arg == "--record") {
      if (!file(o.record)) return false;
    } else if (arg == "--video") {
      if (!need("a size")) return false;
      if (!ParseVideoSize(value, o.videoWidth, o.videoHeight))
        return bad("sd, hd, 4k or WxH with even sides of 16 to 4096 pixels");
    } else if (arg == "--fps") {
      long n;
      if (!need("a rate")) return false;
      if (!ParseInt(value, n) || n < 1 || n > 70) return bad("a whole number from 1 to 70");
      o.fps = int(n);
    } else if (arg == "--lossless") {
      o.lossless = true;
    } else if (arg == "--clip") {
      if (!need("START-END FILE")) return false;
      if (!ParseSpan(value, o.clip.start, o.clip.end))
        return bad("START-END, two times in seconds, MM:SS or HH:MM:SS, the first before the second");
      if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
        error = "option --clip needs a file after its span";
        return false;
      }
      value = argv[++i];
      const std::string ext = std::filesystem::path(value).extension().string();
      if (ext != ".gif" && ext != ".webp" && ext != ".apng" && ext != ".png")
        return bad("a file name ending in .gif, .webp or .apng");
      o.clip.file = value;
    } else if (arg == "--wav") {
      if (!file(o.wav)) return false;
    } else if (arg == "--wav-rate") {
      long hz;
      if (!need("a rate in Hz")) return false;
      if (!ParseInt(value, hz) || hz < 8000 || hz > 192000) return bad("a whole number from 8000 to 192000");
      o.wavRate = int(hz);
    } else if (arg == "--trace") {
      if (!file(o.trace)) return false;
    } else if (arg == "--frames") {
      if (!need("a directory")) return false;
      if (value.empty()) return bad("a directory");
      o.framesDir = value;
    } else if (arg == "--frame-size") {
      if (!need("WxH or native")) return false;
      if (!ParseFrameSize(value, o.frameWidth, o.frameHeight))
        return bad("WxH with sides of 16 to 4096 pixels, or native");
    } else if (arg == "--every") {
      long n;
      if (!need("a number")) return false;
      if (!ParseInt(value, n) || n < 1 || n > 100000) return bad("a whole number from 1 to 100000");
      o.every = int(n);
    } else if (arg == "--inspect") {
      o.inspect = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--cpu") {
      if (!need("a profile")) return false;
      o.machine.cpu = pc::FindCpuProfile(value);
      if (!o.machine.cpu) return bad("386sx16, 386dx40, 486dx2-66 or pentium100");
    } else if (arg == "--clock") {
      if (!need("a time of day")) return false;
      if (!ParseClock(value, o.machine.timeOfDaySeconds))
        return bad("HH:MM:SS or HH:MM, from 00:00:00 to 23:59:59");
      o.clockGiven = true;
    } else if (arg == "--no-gus") {
      o.machine.gus.present = false;
    } else if (arg == "--gus-ram") {
      long kb;
      if (!need("KB")) return false;
      if (!ParseInt(value, kb) || (kb != 256 && kb != 512 && kb != 768 && kb != 1024))
        return bad("256, 512, 768 or 1024");
      o.machine.gus.memoryKB = uint32_t(kb);
    } else if (arg == "--gus-port") {
      long port;
      if (!need("a hex port")) return false;
      if (!ParseInt(value, port, 16) || port < 0x200 || port > 0x2F0 || (port & 0xF))
        return bad("hexadecimal from 200 to 2F0 in steps of 10");
      o.machine.gus.basePort = uint16_t(port);
    } else if (arg == "--emm") {
      o.machine.emmInstalled = true;
    } else if (arg == "--scale") {
      long n;
      if (!need("a number")) return false;
      if (!ParseInt(value, n) || n < 1 || n > 12) return bad("a whole number from 1 to 12");
      o.scale = int(n);
    } else if (arg == "--volume") {
      long n;
      if (!need("a level")) return false;
      if (!ParseInt(value, n) || n > 100) return bad("a whole number from 0 to 100");
      o.volume = int(n);
    } else if (arg == "--filter") {
      if (!need("sharp or nearest")) return false;
      if (value == "sharp")
        o.filter = output::Filter::kSharp;
      else if (value == "nearest")
        o.filter = output::Filter::kNearest;
      else
        return bad("sharp or nearest");
      o.filterGiven = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--no-progress") {
      o.progress = false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
    if (joined && !joinedTaken) {
      error = "option " + arg + " takes no value";
      return false;
    }
  }
  return true;
}

}  // namespace frontend

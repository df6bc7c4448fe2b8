// kivtool pcx FILE [--member START END] --png OUT.png: decodes a picture with
// the show's own loader (the buffered target) into a PNG.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive_reader.h"
#include "kivtool.h"
#include "output/png_writer.h"

namespace {

// A member offset in hexadecimal, as the archive listing prints them: 1ED50,
// 1ED50h or 0x1ED50.
bool ParseOffset(std::string_view t, uint32_t& out) {
  // Suffix and prefix are alternatives: 0x1ED50h loses only its h, and the x left over then fails
  // the digit test.
  if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H'))
    t.remove_suffix(1);
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    t.remove_prefix(2);
  // At most eight hexadecimal digits fit in 32 bits, so the conversion below cannot fail and its
  // result needs no check.
  if (t.empty() || t.size() > 8 ||
      !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  std::from_chars(t.data(), t.data() + t.size(), out, 16);
  return true;
}

constexpr const char* kHelp =
    "usage: kivtool pcx FILE [--member START END] --png OUT.png\n"
    "Decodes a PCX picture with the show's own loader into a PNG: the whole FILE, or the\n"
    "member [START, END) of it. Offsets are hexadecimal as kivtool archive lists them\n"
    "(1ED50, 1ED50h or 0x1ED50).\n";

int Run(int argc, char** argv) {
  const char* file = nullptr;
  const char* png = nullptr;
  bool member = false;
  uint32_t start = 0, end = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--member")) {
      if (member) return kivtool::BadUsage("pcx", "--member given twice");
      if (i + 2 >= argc) return kivtool::BadUsage("pcx", "--member needs START and END");
      for (int k : {1, 2})
        if (!ParseOffset(argv[i + k], k == 1 ? start : end)) {
          std::fprintf(stderr,
                       "kivtool pcx: bad member offset '%s' (hexadecimal: 1ED50, 1ED50h or 0x1ED50)\n",
                       argv[i + k]);
          return 2;
        }
      member = true;
      i += 2;
    } else if (!std::strcmp(argv[i], "--png")) {
      if (png) return kivtool::BadUsage("pcx", "--png given twice");
      if (i + 1 >= argc) return kivtool::BadUsage("pcx", "--png needs a file name");
      png = argv[++i];
    } else if (kivtool::IsOption(argv[i])) {
      return kivtool::BadUsage("pcx", std::string("unknown option ") + argv[i]);
    } else if (!file) {
      file = argv[i];
    } else {
      return kivtool::BadUsage("pcx", std::string("one FILE only: ") + argv[i]);
    }
  }
  if (!file) return kivtool::BadUsage("pcx", "no FILE given");
  if (!png) return kivtool::BadUsage("pcx", "no --png OUT.png given");
  if (member && end <= start) return kivtool::BadUsage("pcx", "the member's END must lie after its START");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return kivtool::Failure("pcx", std::string("no file ") + file);
  if (kivtool::SameFile(file, png))
    return kivtool::BadUsage("pcx", std::string("--png ") + png + " is the input FILE");
  kivtool::ProgramDecoder dec(file);
  if (!dec.ok()) return kivtool::Failure("pcx", std::string("cannot read ") + file);
  if (!member) start = 0, end = uint32_t(dec.fileSize());
  if (end > dec.fileSize() || end < start + 897) {
    std::fprintf(stderr, "kivtool pcx: range [%u, %u) does not hold a PCX file\n", start, end);
    return 1;
  }
  kivtool::Decoded d = dec.Decode(start, end);
  if (d.error != 0) {
    std::fprintf(stderr, "kivtool pcx: the loader reports error %u\n", d.error);
    return 1;
  }
  int w = d.width > 320 ? 320 : d.width;
  uint64_t rows = d.width ? (d.pixels + d.width - 1) / d.width : 0;
  int h = int(rows > 200 ? 200 : rows);
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "kivtool pcx: the picture is empty\n");
    return 1;
  }
  pc::Frame f;
  f.width = uint16_t(w), f.height = uint16_t(h);
  f.rgb.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t c = d.image[size_t(y) * 320 + x];
      for (int k = 0; k < 3; ++k)
        f.rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(d.palette[c * 3 + k] * 255 / 63);
    }
  std::string reason;
  if (!output::WritePng(png, f, &reason))
    return kivtool::Failure("pcx", std::string("cannot write ") + png + ": " + reason);
  std::printf("%dx%llu, %llu pixels\n", d.width, static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(d.pixels));
  return 0;
}

KivtoolCommand reg("pcx", "pcx FILE [--member START END] --png OUT.png   decode a picture", kHelp, Run);

}  // namespace

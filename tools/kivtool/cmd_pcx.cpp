// kivtool pcx FILE [--member START END] --png OUT.png: decodes a picture with
// the show's own loader (the buffered target) into a PNG.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int Run(int argc, char** argv) {
  const char* file = nullptr;
  const char* png = nullptr;
  bool member = false;
  uint32_t start = 0, end = 0;
  // Options and FILE may come in any order. A second plain argument clears file, which leads to
  // the usage message below.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--member") && i + 2 < argc) {
      for (int k : {1, 2})
        if (!ParseOffset(argv[i + k], k == 1 ? start : end)) {
          std::fprintf(stderr,
                       "kivtool pcx: bad member offset '%s' (hexadecimal: 1ED50, 1ED50h or 0x1ED50)\n",
                       argv[i + k]);
          return 2;
        }
      member = true;
      i += 2;
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      png = argv[++i];
    } else if (!file) {
      file = argv[i];
    } else {
      file = nullptr;
      break;
    }
  }
  if (!file || !png) {
    std::fprintf(stderr, "usage: kivtool pcx FILE [--member START END] --png OUT.png\n");
    return 2;
  }
  kivtool::ProgramDecoder dec(file);
  if (!dec.ok()) {
    std::fprintf(stderr, "kivtool: cannot read %s\n", file);
    return 1;
  }
  if (!member) start = 0, end = uint32_t(dec.fileSize());
  // END is exclusive, so it may equal the file size. With START 1ED50, END must be at least 1F0D1,
  // which is 897 bytes further on.
  if (end > dec.fileSize() || end < start + 897) {
    std::fprintf(stderr, "kivtool pcx: range [%u, %u) does not hold a PCX file\n", start, end);
    return 1;
  }
  kivtool::Decoded d = dec.Decode(start, end);
  // The loader's error is checked before its size or pixels are used.
  if (d.error != 0) {
    std::fprintf(stderr, "kivtool pcx: the loader reports error %u\n", d.error);
    return 1;
  }
  int w = d.width > 320 ? 320 : d.width;
  // Rounds up so that a last, partly filled row still counts: 100000 pixels at width 640 make 157
  // rows. A zero width gives zero rows and ends in the empty-picture message.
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
      // Rows in the decoded image are 320 bytes apart whatever the picture's width, while the PNG
      // frame is packed at w pixels a row.
      uint8_t c = d.image[size_t(y) * 320 + x];
      for (int k = 0; k < 3; ++k)
        f.rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(d.palette[c * 3 + k] * 255 / 63);
    }
  if (!output::WritePng(png, f)) {
    std::fprintf(stderr, "kivtool pcx: cannot write %s\n", png);
    return 1;
  }
  // Reports the size before clipping, so a 640-wide picture prints 640 although the PNG holds only
  // its left 320 columns.
  std::printf("%dx%llu, %llu pixels\n", d.width, static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(d.pixels));
  return 0;
}

KivtoolCommand reg("pcx", "pcx FILE [--member START END] --png OUT.png   decode a picture", Run);

}  // namespace

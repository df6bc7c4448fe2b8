// kiv_icon_builder SIZE OUT.png: the program's icon, the crew's emblem from
// the show's pictures (a cog ring around an atom), as an RGBA PNG of SIZE x
// SIZE pixels. It is drawn eight times as large in the emblem's palette and
// averaged down, the uncovered parts transparent.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "members.h"

namespace {

constexpr int kSuper = 8;
constexpr int kFirst = 16;  // the emblem's 16 colours

bool WriteRgba(const char* path, int size, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size * 4);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "usage: kiv_icon_builder SIZE OUT.png (SIZE 8 to 1024)\n");
    return 2;
  }
  const int big = size * kSuper;
  art::Canvas c(big, big, 0);
  art::Pal pal;
  assets::EmblemRamp(pal, kFirst);
  // A pixel's margin around the ring at every size.
  assets::DrawEmblem(c, big / 2.0, big / 2.0, big / 2.0 - kSuper, kFirst, 0.6);
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < kSuper; ++sy)
        for (int sx = 0; sx < kSuper; ++sx) {
          uint8_t i = c.get(x * kSuper + sx, y * kSuper + sy);
          if (i == 0) continue;
          ++covered;
          r += pal.c[i].r, g += pal.c[i].g, b += pal.c[i].b;
        }
      uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
      if (covered) {
        p[0] = uint8_t(r / covered * 255 / 63 + 0.5);
        p[1] = uint8_t(g / covered * 255 / 63 + 0.5);
        p[2] = uint8_t(b / covered * 255 / 63 + 0.5);
      }
      p[3] = uint8_t(covered * 255 / (kSuper * kSuper));
    }
  if (!WriteRgba(argv[2], size, rgba)) {
    std::fprintf(stderr, "kiv_icon_builder: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

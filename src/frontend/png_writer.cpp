/*
 * Writes a frame through libpng where KIV_HAVE_PNG is defined; without it WritePng fails on every
 * call.
 */
#include "frontend/png_writer.h"

#include <cstdio>

#ifdef KIV_HAVE_PNG
#include <png.h>
#endif

namespace frontend {

bool WritePng(const std::filesystem::path& path, const pc::Frame& frame) {
#ifdef KIV_HAVE_PNG
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point with a nonzero value, so later failures in
  // its calls are cleaned up here; the partly written file stays on disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y)
    png_write_row(png, const_cast<png_bytep>(frame.rgb.data() + size_t(y) * frame.width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may be written only now, so a failed close counts as a failed write.
  return std::fclose(f) == 0;
#else
  (void)path;
  (void)frame;
  return false;
#endif
}

}  // namespace frontend

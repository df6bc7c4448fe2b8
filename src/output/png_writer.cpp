#include "output/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef KIV_HAVE_PNG
#include <png.h>
#endif

namespace output {

namespace {

bool Fail(std::string* reason, const std::string& why) {
  if (reason) *reason = why;
  return false;
}

#ifdef KIV_HAVE_PNG
struct Encoder {
  std::vector<uint8_t> bytes;
  std::string error;
};

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
  e->bytes.insert(e->bytes.end(), data, data + size);
}

void Flush(png_structp) {}

// libpng's own handler prints to stderr; the caller reports the failure once.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  static_cast<Encoder*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}
#endif

}  // namespace

bool WritePng(const std::filesystem::path& path, const pc::Frame& frame, std::string* reason) {
#ifdef KIV_HAVE_PNG
  if (frame.width == 0 || frame.height == 0) return Fail(reason, "the picture is empty");
  // Encoded in memory first, so that a failing disk shows as one failing write.
  Encoder e;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, OnError, OnWarning);
  if (!png) return Fail(reason, "out of memory");
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Fail(reason, "cannot encode: " + e.error);
  }
  png_set_write_fn(png, &e, Append, Flush);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pictures of few colours in runs of whole pixels: one fixed filter is as
  // small as libpng's choice per row, and much quicker.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y)
    png_write_row(png, const_cast<png_bytep>(frame.rgb.data() + size_t(y) * frame.width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Fail(reason, std::strerror(errno));
  bool written = std::fwrite(e.bytes.data(), 1, e.bytes.size(), f) == e.bytes.size();
  int writeError = errno;
  bool closed = std::fclose(f) == 0;
  if (!written || !closed) return Fail(reason, std::strerror(written ? errno : writeError));
  return true;
#else
  (void)path;
  (void)frame;
  return Fail(reason, "built without libpng");
#endif
}

}  // namespace output

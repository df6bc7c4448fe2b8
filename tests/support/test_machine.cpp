#include "test_machine.h"

#include <cstdio>

#ifdef KIV_HAVE_PNG
#include <png.h>
#endif

namespace kivtest {

std::filesystem::path DataDir() { return KIV_DATA_DIR; }

pc::MachineConfig DefaultConfig() {
  pc::MachineConfig c;
  c.dataDir = DataDir();
  c.timeOfDaySeconds = 10 * 3600;
  // The start-up checks read the running program's own file.
  std::error_code ec;
  c.programFilePath = std::filesystem::read_symlink("/proc/self/exe", ec);
  return c;
}

int RunProgram(pc::Machine& m, void (*fn)(), uint64_t stopTicks) {
  m.SetStopAt(stopTicks);
  try {
    fn();
  } catch (const pc::ProgramExit& e) {
    m.SetStopAt(UINT64_MAX);
    return e.code;
  } catch (const pc::StopRequested&) {
  }
  m.SetStopAt(UINT64_MAX);
  return -1;
}

bool WritePng(const std::filesystem::path& path, const pc::Frame& frame) {
#ifdef KIV_HAVE_PNG
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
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
  std::fclose(f);
  return true;
#else
  return false;
#endif
}

}  // namespace kivtest

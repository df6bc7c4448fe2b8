// An independent encoder as peer: PCX files that ImageMagick writes from real
// images decode to the pixels ImageMagick itself reads from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "archive_fixture.h"

namespace archivetest {
namespace {

using ImageMagickPeer = ArchiveTest;

bool HaveConvert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

// A file that cannot be opened gives an empty vector, which the size check in the test then
// catches.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST_F(ImageMagickPeer, PicturesDecodeToTheSamePixels) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Source {
    const char* name;
    const char* args;  // all give even widths, so no line padding is involved
    int width, height;
  } sources[] = {
      {"ROSE.PCX", "rose: -colors 200", 70, 46},
      {"LOGO.PCX", "logo: -resize 50% -colors 256", 320, 240},
      {"GRANITE.PCX", "granite: -colors 60", 128, 128},
  };
  for (const Source& s : sources) {
    std::filesystem::path pcx = dir / s.name, rgb = dir / (std::string(s.name) + ".rgb");
    std::string make = std::string("convert ") + s.args + " -type palette 'PCX:" + pcx.string() +
                       "' && convert '" + pcx.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::vector<uint8_t> file = ReadAll(pcx), expect = ReadAll(rgb);
    ASSERT_EQ(expect.size(), size_t(s.width) * s.height * 3) << s.name;
    ASSERT_EQ(file[1], 5) << s.name << ": version";
    LoadPicture(s.name, PictureTarget::kBuffered, 0, ArchiveOffset(file.size()));
    ASSERT_EQ(PictureError, 0) << s.name;
    int rows = std::min(s.height, 200);  // the buffer holds 200 rows of 320
    int mismatches = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < s.width; ++x) {
        uint8_t c = ScreenBuffer[y * 320 + x];
        for (int k = 0; k < 3; ++k)
          if (PicturePalette[c * 3 + k] != expect[(size_t(y) * s.width + x) * 3 + k] >> 2 && mismatches++ < 5)
            ADD_FAILURE() << s.name << " differs at (" << x << ", " << y << ")";
      }
    EXPECT_EQ(mismatches, 0) << s.name;
    ShowBuffer(BufferStep::kRelease);
  }
}

}  // namespace
}  // namespace archivetest

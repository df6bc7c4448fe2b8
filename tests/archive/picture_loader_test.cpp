// The PCX loader: its chunked run-length decoding, the three targets, the
// palette and the result codes.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "vga/display.h"
#include "vga/palette.h"

namespace archivetest {
namespace {

using Loader = ArchiveTest;

// Yields 1 to 150 by default, all below 0xC0, so each byte decodes as one literal pixel. Keep
// first at 42 or less: 42 + 149 is 0xBF, and anything higher would put run markers into the data.
std::vector<uint8_t> Literals(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(first + i % 150);
  return d;
}

// Reads 64000 bytes through ScreenBuffer, so call it after a buffered load and before
// ShowBuffer(true), which leaves the pointer null.
std::vector<uint8_t> Buffer() { return std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000); }

TEST_F(Loader, RunMarkerSplitAcrossChunksTakesTheNextChunksFirstByte) {
  // Byte 3999 (the last of the first 4000-byte chunk) is a run marker; its value
  // is byte 4000, and decoding goes on with byte 4001.
  std::vector<uint8_t> data = Literals(3999);
  data.push_back(0xC5);
  data.push_back(0x77);
  data.push_back(0x11);
  data.push_back(0x12);
  auto [start, end] = PutMember(MakePcx({.data = data}));
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  ASSERT_EQ(PictureError, 0);
  std::vector<uint8_t> px = Buffer();
  for (size_t i = 0; i < 3999; ++i) ASSERT_EQ(px[i], data[i]) << i;
  for (size_t i = 3999; i < 4004; ++i) EXPECT_EQ(px[i], 0x77) << i;
  EXPECT_EQ(px[4004], 0x11);
  EXPECT_EQ(px[4005], 0x12);
  EXPECT_EQ(px[4006], 0);
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(Loader, C0IsALiteralAndRunsStartAtC1) {
  auto [start, end] = PutMember(MakePcx({.data = {0xC0, 0xC1, 0x05, 0xFF, 0x09, 0x03}}));
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  std::vector<uint8_t> px = Buffer();
  EXPECT_EQ(px[0], 0xC0);
  EXPECT_EQ(px[1], 0x05);
  for (int i = 2; i < 65; ++i) ASSERT_EQ(px[i], 0x09) << i;
  EXPECT_EQ(px[65], 0x03);
  EXPECT_EQ(px[66], 0);
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(Loader, RunMarkerAsTheLastDataByteEmitsNothing) {
  // Once inside a chunk, once as the last byte of the data where it is also
  // the last byte of a full chunk.
  for (size_t lead : {size_t(2), size_t(3999)}) {
    std::vector<uint8_t> data = Literals(lead);
    data.push_back(0xC8);
    auto [start, end] = PutMember(MakePcx({.data = data}));
    LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
    EXPECT_EQ(PictureError, 0);
    std::vector<uint8_t> px = Buffer();
    EXPECT_EQ(px[lead - 1], data[lead - 1]);
    EXPECT_EQ(px[lead], 0) << lead;
    ShowBuffer(BufferStep::kRelease);
  }
}

TEST_F(Loader, FullScreenPictureFillsScreenBufferRowByRow) {
  // 320 wide, 200 rows: runs crossing row ends, a pixel value per row.
  std::vector<uint8_t> data;
  for (int y = 0; y < 200; ++y) {
    uint8_t v = uint8_t(y % 190 + 1);
    for (int k = 0; k < 5; ++k) data.insert(data.end(), {0xC0 + 63, v});
    data.insert(data.end(), {0xC5, uint8_t(v + 1)});
  }
  auto [start, end] = PutMember(MakePcx({.data = data}));
  LoadPicture("TEST.DAT", PictureTarget::kPlanar | PictureTarget::kBuffered, start, end);
  ASSERT_EQ(PictureError, 0);
  for (int y = 0; y < 200; ++y) {
    uint8_t v = uint8_t(y % 190 + 1);
    ASSERT_EQ(ScreenBuffer[y * 320], v) << y;
    ASSERT_EQ(ScreenBuffer[y * 320 + 314], v) << y;
    ASSERT_EQ(ScreenBuffer[y * 320 + 315], v + 1) << y;
    ASSERT_EQ(ScreenBuffer[y * 320 + 319], v + 1) << y;
  }
  ShowBuffer(BufferStep::kRelease);
  EXPECT_EQ(ScreenBuffer, nullptr);
}

TEST_F(Loader, NarrowPictureWrapsAtXmax) {
  auto [start, end] = PutMember(MakePcx({.xmax = 2, .data = {1, 2, 3, 4, 5, 0xC3, 6}}));
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  std::vector<uint8_t> px = Buffer();
  EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2], px[3]}), (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ((std::vector<uint8_t>{px[320], px[321], px[322]}), (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ((std::vector<uint8_t>{px[640], px[641], px[642]}), (std::vector<uint8_t>{6, 6, 0}));
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(Loader, PaletteIsShiftedToSixBitsAndSetOnlyWhenNotBuffered) {
  PcxSpec s{.data = {1, 2}};
  s.palette[0] = 0xFC, s.palette[1] = 0x40, s.palette[2] = 0x03;
  s.palette[765] = 0x80, s.palette[766] = 0xFF, s.palette[767] = 0x7F;
  auto [start, end] = PutMember(MakePcx(s));
  SetDacColor(0, 1, 2, 3);
  LoadPicture("TEST.DAT", PictureTarget::kPlanar | PictureTarget::kBuffered, start, end);
  EXPECT_EQ(PicturePalette[0], 0x3F);
  EXPECT_EQ(PicturePalette[1], 0x10);
  EXPECT_EQ(PicturePalette[2], 0);
  EXPECT_EQ(PicturePalette[765], 0x20);
  EXPECT_EQ(PicturePalette[767], 0x1F);
  EXPECT_EQ(Dac(0, 0), 1) << "buffered loads leave the DAC alone";
  ShowBuffer(BufferStep::kShow);
  EXPECT_EQ(Dac(0, 0), 0x3F);
  EXPECT_EQ(Dac(255, 1), 0x3F);
  ShowBuffer(BufferStep::kRelease);
  LoadPicture("TEST.DAT", PictureTarget::kLinear, start, end);
  EXPECT_EQ(Dac(255, 0), 0x20);
}

TEST_F(Loader, BufferedAndPlanarTogetherStillTargetsScreenBuffer) {
  SetPlanarMode();
  SetDrawPage(0);
  auto [start, end] = PutMember(MakePcx({.data = {0xC8, 0x33}}));
  LoadPicture("TEST.DAT", PictureTarget::kPlanar | PictureTarget::kBuffered, start, end);
  EXPECT_EQ(ScreenBuffer[7], 0x33);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Plane(p, 0), 0) << p;
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(Loader, PlanarTargetWritesTheDrawPageByPlane) {
  SetPlanarMode();
  SetDrawPage(3);
  std::vector<uint8_t> data = {0x10, 0x11, 0x12, 0x13, 0x14};
  data.insert(data.end(),
              {0xFF, 0x20, 0xFF, 0x20, 0xFF, 0x20, 0xFF, 0x20, 0xFF, 0x20, 0xC1, 0x21});  // to (0, 1)
  auto [start, end] = PutMember(MakePcx({.data = data}));
  LoadPicture("TEST.DAT", PictureTarget::kPlanar, start, end);
  ASSERT_EQ(PictureError, 0);
  const uint32_t page3 = 3 * 16000;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Plane(x % 4, page3 + x / 4), 0x10 + x) << x;
  EXPECT_EQ(Plane(0, page3 + 80), 0x21);
  EXPECT_EQ(Plane(3, page3 + 79), 0x20);
  EXPECT_EQ(Plane(0, 0), 0) << "page 0 untouched";
}

TEST_F(Loader, LinearTargetWritesTheModeThirteenScreen) {
  BiosSetMode(0x13);
  auto [start, end] = PutMember(MakePcx({.xmax = 1, .data = {5, 6, 7}}));
  LoadPicture("TEST.DAT", PictureTarget::kLinear, start, end);
  EXPECT_EQ(Peek8(0xA000, 0), 5);
  EXPECT_EQ(Peek8(0xA000, 1), 6);
  EXPECT_EQ(Peek8(0xA000, 2), 0);
  EXPECT_EQ(Peek8(0xA000, 320), 7);
}

struct Rejection {
  const char* what;
  PcxSpec spec;
  uint8_t code;
};

TEST_F(Loader, RejectedHeadersAndPalettesChangeNeitherDacNorScreen) {
  std::vector<Rejection> cases = {
      {"version 3", {.version = 3, .data = {1}}, 5},
      {"manufacturer", {.manufacturer = 11, .data = {1}}, 5},
      {"not run-length", {.encoding = 0, .data = {1}}, 5},
      {"4 bits per pixel", {.bitsPerPixel = 4, .data = {1}}, 5},
      {"three planes", {.planes = 3, .data = {1}}, 5},
      {"no palette marker", {.data = {1}, .marker = 10}, 7},
  };
  BiosSetMode(0x13);
  for (auto& c : cases) {
    c.spec.palette.assign(768, 0x80);
    auto [start, end] = PutMember(MakePcx(c.spec));
    SetDacColor(9, 4, 5, 6);
    Poke8(0xA000, 0, 0xEE);
    LoadPicture("TEST.DAT", PictureTarget::kLinear, start, end);
    EXPECT_EQ(PictureError, c.code) << c.what;
    EXPECT_EQ(Dac(9, 0), 4) << c.what;
    EXPECT_EQ(Dac(9, 2), 6) << c.what;
    EXPECT_EQ(Peek8(0xA000, 0), 0xEE) << c.what;
  }
}

TEST_F(Loader, FailedOpenGivesOneWithAnEmptyBuffer) {
  LoadPicture("MISSING.DAT", PictureTarget::kBuffered, 0, 1000);
  EXPECT_EQ(PictureError, 1);
  ASSERT_NE(ScreenBuffer, nullptr);
  EXPECT_EQ(Buffer(), std::vector<uint8_t>(64000, 0));
  ShowBuffer(BufferStep::kRelease);
}

}  // namespace
}  // namespace archivetest

// Malformed members and ranges: result codes and dropped pixels, never an
// access outside the file's data, ScreenBuffer or the video window.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "platform/bios.h"
#include "vga/display.h"

namespace archivetest {
namespace {

using BadInput = ArchiveTest;

TEST_F(BadInput, MemberRangesPastTheEndOfTheFileGiveReadErrors) {
  std::vector<uint8_t> pcx = MakePcx({.data = {1, 2, 3}});
  Put("TEST.DAT", pcx);
  struct Case {
    ArchiveOffset start, end;
    uint8_t code;
  } cases[] = {
      {0, ArchiveOffset(pcx.size() + 500), 3},  // the palette block lies past the end
      {ArchiveOffset(pcx.size() + 10), ArchiveOffset(pcx.size() + 2000), 3},  // even the header
      {0, ArchiveOffset(pcx.size() - 2), 7},  // member cut short: no marker where it should be
  };
  for (const Case& c : cases) {
    LoadPicture("TEST.DAT", PictureTarget::kBuffered, c.start, c.end);
    EXPECT_EQ(PictureError, c.code) << c.start << ".." << c.end;
    ShowBuffer(BufferStep::kRelease);
  }
}

TEST_F(BadInput, DataRangeShorterThanNothingDecodesNothing) {
  // A member of 897 bytes has no data; one whose end lies before start + 897
  // has its palette block overlapping the header.
  std::vector<uint8_t> pcx = MakePcx({.data = {}});
  pcx[128] = 12;  // the marker right after the header
  auto [start, end] = PutMember(pcx);
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  EXPECT_EQ(PictureError, 0);
  EXPECT_EQ(ScreenBuffer[0], 0);
  ShowBuffer(BufferStep::kRelease);
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, start + 800);
  EXPECT_NE(PictureError, 0);
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(BadInput, RunsBeyondTheTargetAreDropped) {
  // 200 runs of 63 pixels = 12600 pixels per 400 bytes; 2400 bytes describe
  // 75600 pixels, more than ScreenBuffer, the mode 13h window or page 3 hold.
  std::vector<uint8_t> data;
  for (int i = 0; i < 1200; ++i) data.insert(data.end(), {0xFF, uint8_t(1 + i % 7)});
  auto [start, end] = PutMember(MakePcx({.data = data}));
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  EXPECT_EQ(PictureError, 0);
  EXPECT_EQ(ScreenBuffer[63999], 1 + (63999 / 63) % 7);
  ShowBuffer(BufferStep::kRelease);

  // Linear: the offset wraps inside the window.
  BiosSetMode(0x13);
  LoadPicture("TEST.DAT", PictureTarget::kLinear, start, end);
  EXPECT_EQ(Peek8(0xA000, 0), 1 + (65536 / 63) % 7);

  // Planar on page 3: what lies past the end of the window is dropped, so
  // pages 0..2 keep their contents.
  SetPlanarMode();
  for (int p = 0; p < 4; ++p) m().vga.plane(p)[0] = 0x5A;
  SetDrawPage(3);
  LoadPicture("TEST.DAT", PictureTarget::kPlanar, start, end);
  EXPECT_EQ(PictureError, 0);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Plane(p, 0), 0x5A) << p;
  EXPECT_EQ(Plane(3, 65535), 1 + ((65535 - 48000) * 4 + 3) / 63 % 7);
}

TEST_F(BadInput, VeryWidePicturesStayInsideTheWindow) {
  // Xmax 65535: one row is longer than a plane; columns past 32767 still
  // land where the plane layout puts them, or are dropped.
  std::vector<uint8_t> data;
  for (int i = 0; i < 1000; ++i) data.insert(data.end(), {0xFF, 0x44});  // 63000 pixels, all on row 0
  auto [start, end] = PutMember(MakePcx({.xmax = 65535, .data = data}));
  SetPlanarMode();
  SetDrawPage(0);
  LoadPicture("TEST.DAT", PictureTarget::kPlanar, start, end);
  EXPECT_EQ(PictureError, 0);
  EXPECT_EQ(Plane(0, 32768 / 4), 0x44);
  EXPECT_EQ(Plane(3, 62999 / 4), 0x44);
  EXPECT_EQ(Plane(0, 63000 / 4), 0);
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
  EXPECT_EQ(ScreenBuffer[62999], 0x44);
  EXPECT_EQ(ScreenBuffer[63000], 0);
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(BadInput, TruncatedFileEndsTheLoadWithAReadError) {
  // The member claims more data than the file has: the palette block lies
  // beyond the end, so nothing is drawn and the code is 3.
  std::vector<uint8_t> pcx = MakePcx({.data = std::vector<uint8_t>(9000, 0x42)});
  pcx.resize(5000);
  Put("TEST.DAT", pcx);
  LoadPicture("TEST.DAT", PictureTarget::kBuffered, 0, 9000 + 897);
  EXPECT_EQ(PictureError, 3);
  EXPECT_EQ(ScreenBuffer[0], 0);
  ShowBuffer(BufferStep::kRelease);
}

TEST_F(BadInput, SeekBeforeTheFileIsARunTimeError) {
  Put("TEST.DAT", MakePcx({.data = {1}}));
  // end - 769 is negative: the loader's seek fails and the program ends.
  EXPECT_NE(Run([] { LoadPicture("TEST.DAT", PictureTarget::kBuffered, 0, 700); }), -1);
  EXPECT_NE(m().bios.consoleLog().find("Runtime error"), std::string::npos);
}

}  // namespace
}  // namespace archivetest

// The palette and font readers, and the built archive's own members.
#include "archive/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "archive_fixture.h"
#include "platform/rom_font.h"
#include "vga/text.h"

namespace archivetest {
namespace {

using Resources = ArchiveTest;

// Run gives -1 when its body returns normally and the exit code when the program ends inside it.
// The palette takes up the last 768 bytes of the file, so a correct read stops exactly at the end.
TEST_F(Resources, PaletteIsStoredUnchangedAndTheLastMemberEndsTheFile) {
  std::vector<uint8_t> file(member::kArchiveEnd, 0x3F);
  for (int i = 0; i < 768; ++i) file[member::kTwinCubesPalette + i] = uint8_t(i % 64);
  // Byte 0 of the pattern would be 0, the same as the cleared p, and a read that never stored it
  // would go unnoticed.
  file[member::kTwinCubesPalette] = 0x3F;
  Put("KIV.DAT", file);
  Palette p{};
  ASSERT_EQ(Run([&] { LoadPalette(p, kArchiveName, member::kTwinCubesPalette); }), -1);
  EXPECT_EQ(p[0], 0x3F);
  for (int i = 1; i < 768; ++i) ASSERT_EQ(p[i], i % 64) << i;
  // One byte further and the last read finds the end of the file.
  EXPECT_EQ(Run([&] { LoadPalette(p, kArchiveName, member::kTwinCubesPalette + 1); }), 100);
}

TEST_F(Resources, FontFillsFont8) {
  std::vector<uint8_t> file(member::kArchiveEnd, 0);
  // 2048 bytes are 256 glyphs of 8 rows. Since 7 is odd, the pattern repeats only after 256 bytes,
  // so a font read from a slightly wrong offset fails; byte 37, for example, is 259 - 256 = 3.
  for (int i = 0; i < 2048; ++i) file[member::kFont + i] = uint8_t(i * 7);
  Put("KIV.DAT", file);
  ASSERT_EQ(Run([] { LoadFont8(kArchiveName, member::kFont); }), -1);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(Font8[i], uint8_t(i * 7)) << i;
}

// A file that cannot be opened ends the program with 2, one that runs out during the read with
// 100: the font needs 2048 bytes and SHORT.DAT has 100.
TEST_F(Resources, FailuresEndTheProgramWithTheirErrorNumber) {
  Palette p{};
  EXPECT_EQ(Run([&] { LoadPalette(p, "NONE.DAT", 0); }), 2);
  EXPECT_NE(m().bios.consoleLog().find("Runtime error 2"), std::string::npos);
  Put("SHORT.DAT", std::vector<uint8_t>(100, 1));
  EXPECT_EQ(Run([] { LoadFont8("SHORT.DAT", 0); }), 100);
}

// The archive the build made.
class BuiltArchive : public kivtest::MachineTest {};

TEST_F(BuiltArchive, FontMemberIsTheRomFont) {
  LoadFont8(kArchiveName, member::kFont);
  EXPECT_EQ(std::vector<uint8_t>(Font8, Font8 + 2048),
            std::vector<uint8_t>(pc::RomFont8x8(), pc::RomFont8x8() + 2048));
  // Index 1139, row 3 of the glyph. The comparison above would also pass if both fonts were blank
  // here.
  EXPECT_NE(Font8[142 * 8 + 3], 0) << "the caption's letter 142 is drawn";
}

TEST_F(BuiltArchive, EveryPictureLoadsCleanly) {
  const ArchiveOffset pictures[] = {member::kLogoPicture,     member::kFacesPicture,  member::kMedalPicture,
                                    member::kNightPicture,    member::kPosterPicture, member::kSkylinePicture,
                                    member::kSolidTexture,    member::kCubeNet,       member::kEndSheet1,
                                    member::kEndSheet2,       member::kEndSheet3,     member::kEndSheet4,
                                    member::kTrailPicture,    member::kDoorsPicture,  member::kGlyphSheet,
                                    member::kLensPicture,     member::kWaveTexture,   member::kCloudSprites,
                                    member::kMemorialPicture, member::kTitlePicture,  member::kEndSheet5};
  // ends[i] belongs to pictures[i], so add or move entries in both arrays together; the loop takes
  // its count from pictures alone. An end is the start of the member that follows, which need not
  // be a picture: the memorial picture ends at the font and the last end sheet at a palette.
  const ArchiveOffset ends[] = {member::kFacesPicture,  member::kMedalPicture,   member::kNightPicture,
                                member::kPosterPicture, member::kSkylinePicture, member::kSolidTexture,
                                member::kCubeNet,       member::kEndSheet1,      member::kEndSheet2,
                                member::kEndSheet3,     member::kEndSheet4,      member::kTrailPicture,
                                member::kDoorsPicture,  member::kGlyphSheet,     member::kLensPicture,
                                member::kWaveTexture,   member::kCloudSprites,   member::kMemorialPicture,
                                member::kFont,          member::kEndSheet5,      member::kTwinCubesPalette};
  for (size_t i = 0; i < std::size(pictures); ++i) {
    LoadPicture(kArchiveName, false, true, pictures[i], ends[i]);
    EXPECT_EQ(PictureError, 0) << std::hex << pictures[i];
    // Gives each picture's buffer back before the next load makes a new one.
    ShowBuffer(true);
  }
  // The logo in the control room's corner: at most 80 pixels, colours 180..254.
  LoadPicture(kArchiveName, false, true, member::kLensPicture, member::kWaveTexture);
  int logo = 0;
  for (int y = 1; y <= 30; ++y)
    for (int x = 1; x <= 30; ++x) {
      uint8_t c = ScreenBuffer[y * 320 + x];
      // Index 0 is background and does not count towards the logo's size.
      if (!c) continue;
      ++logo;
      EXPECT_GE(c, 180);
      EXPECT_LE(c, 254);
    }
  EXPECT_GT(logo, 20);
  EXPECT_LE(logo, 80);
  // i % 320 is the column and i / 320 the row: 9630 is (30, 30), still in the corner, and 9631 is
  // outside it. Only index 180 is ruled out there; the rest of the picture may use other colours.
  for (int i = 0; i < 64000; ++i) {
    bool corner = i % 320 >= 1 && i % 320 <= 30 && i / 320 >= 1 && i / 320 <= 30;
    if (!corner) {
      ASSERT_NE(ScreenBuffer[i], 180) << i;
    }
  }
  ShowBuffer(true);
}

TEST_F(BuiltArchive, TheCoreGlowLiesInTheRowsTheSphereTrailKeeps) {
  // The swinging sphere's window clears rows 50..149 within a second; the
  // picture's light (its ramp index is its brightness) lies above and below.
  LoadPicture(kArchiveName, false, true, member::kTrailPicture, member::kDoorsPicture);
  ASSERT_EQ(PictureError, 0);
  uint64_t kept = 0, cleared = 0;
  // The conditional picks which sum the pixel is added to. Both regions have 100 rows, 32000
  // pixels, so their sums compare like means. The integer division below asks for a kept sum of at
  // least 21 * 32000 = 672000.
  for (int i = 0; i < 64000; ++i) (i / 320 >= 50 && i / 320 < 150 ? cleared : kept) += ScreenBuffer[i];
  EXPECT_GT(kept / 32000, 20u) << "mean index of the kept rows";
  EXPECT_LT(cleared * 10, kept);
  ShowBuffer(true);
}

// Relative luminance of a 6-bit DAC colour, as contrast ratios reckon it.
double Luminance(const uint8_t* rgb6) {
  double sum = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    double v = (rgb6[c] & 63) / 63.0;
    // The sRGB curve: linear near black, a power above it. A component of 2 (2 / 63 = 0.032) takes
    // the linear branch, 3 (0.048) the power. The weights add up to 1, so black gives 0 and white
    // 1.
    sum += weight[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

TEST_F(BuiltArchive, CaptionsStandOutFromEveryColourOfTheRotationTexture) {
  std::ifstream f(kivtest::DataDir() / kArchiveName, std::ios::binary);
  std::vector<uint8_t> dat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(dat.size(), size_t(member::kRotozoomPalette + 768));
  const uint8_t* palette = &dat[member::kRotozoomPalette];
  // Marks the colours that occur in the 65536 texture bytes; unused palette entries need no
  // contrast with the captions.
  bool used[256] = {};
  for (uint32_t i = 0; i < 65536; ++i) used[dat[member::kTexture + i]] = true;
  // The captions are typed in colours 254 and 255, straight onto the texture.
  for (int caption : {254, 255}) {
    // A caption colour that the texture also used would have a ratio of 1 against itself, and the
    // letters would vanish in those pixels.
    ASSERT_FALSE(used[caption]);
    double lc = Luminance(palette + caption * 3);
    for (int c = 0; c < 256; ++c) {
      if (!used[c]) continue;
      double lt = Luminance(palette + c * 3);
      // The lighter colour goes on top, so the ratio is at least 1, and 21 for white on black
      // (1.05 / 0.05). Over black, 4.5 needs a caption luminance of 0.175.
      double ratio = (std::max(lc, lt) + 0.05) / (std::min(lc, lt) + 0.05);
      EXPECT_GE(ratio, 4.5) << "caption colour " << caption << " over texture colour " << c;
    }
  }
}

}  // namespace
}  // namespace archivetest

// The pure PCX pieces: header fields, palette, run splitting across chunk
// boundaries, and a member in memory decoding as the loader decodes it.
#include "archive/pcx.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "archive_fixture.h"

namespace archivetest {
namespace {

struct PixelRun {
  uint32_t x, y, count;
  uint8_t value;
  bool operator==(const PixelRun&) const = default;
};

// Records each run with the position of its first pixel.
struct RunLog {
  std::vector<PixelRun> runs;
  uint32_t firstX = 0, firstY = 0, rowY = 0, pixels = 0;
  uint8_t value = 0;
  void Pixels(uint32_t x, uint32_t y, uint32_t n, uint8_t v) {
    if (pixels == 0) {
      firstX = x, firstY = y, value = v;
    } else {
      EXPECT_EQ(x, 0u) << "a run goes on at the start of the next row";
      EXPECT_EQ(y, rowY + 1);
      EXPECT_EQ(v, value);
    }
    EXPECT_GT(n, 0u);
    rowY = y;
    pixels += n;
  }
  void RunDone(uint32_t n) {
    EXPECT_EQ(pixels, n);
    runs.push_back({firstX, firstY, n, value});
    pixels = 0;
  }
};

std::vector<PixelRun> DecodeInPieces(const std::vector<uint8_t>& data, uint16_t xMax,
                                     std::vector<size_t> cuts) {
  RunLog log;
  pcx::RunDecoder decoder(xMax);
  size_t from = 0;
  cuts.push_back(data.size());
  for (size_t cut : cuts) {
    decoder.Feed(std::span<const uint8_t>(data).subspan(from, cut - from), log);
    from = cut;
  }
  return log.runs;
}

TEST(PcxHeader, FieldsSitWhereTheFileHasThem) {
  std::vector<uint8_t> bytes = MakePcx({.xmax = 0x1234, .data = {}});
  bytes[4] = 0x21, bytes[5] = 0x43;    // xMin
  bytes[66] = 0x80, bytes[67] = 0x02;  // bytes per line
  pcx::Header h = pcx::ReadHeader(std::span<const uint8_t, 128>(bytes.data(), 128));
  EXPECT_EQ(h.xMax.value(), 0x1234);
  EXPECT_EQ(h.xMin.value(), 0x4321);
  EXPECT_EQ(h.bytesPerLine.value(), 640);
  EXPECT_TRUE(pcx::Supported(h));
  // Each of the five checked fields on its own makes the picture unsupported.
  for (size_t at : {0, 1, 2, 3, 65}) {
    std::vector<uint8_t> bad = bytes;
    bad[at] ^= 0x40;
    EXPECT_FALSE(pcx::Supported(pcx::ReadHeader(std::span<const uint8_t, 128>(bad.data(), 128)))) << at;
  }
}

TEST(PcxPalette, SixBitComponentsOnlyBehindTheMarker) {
  std::vector<uint8_t> block(769);
  for (size_t i = 1; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  Palette out;
  out.fill(0x55);
  block[0] = 11;
  EXPECT_FALSE(pcx::ReadPalette(std::span<const uint8_t, 769>(block.data(), 769), out));
  EXPECT_EQ(out[0], 0x55);
  block[0] = 12;
  ASSERT_TRUE(pcx::ReadPalette(std::span<const uint8_t, 769>(block.data(), 769), out));
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(out[i], uint8_t((i + 1) * 7) >> 2) << i;
}

TEST(PcxRuns, PiecesSplitAnywhereGiveTheSameRuns) {
  // A literal, 0xC0 as a literal, runs of 1 and 63, and a literal after them;
  // xMax 4 wraps the rows inside runs.
  const std::vector<uint8_t> data = {0x07, 0xC0, 0xC1, 0x09, 0xFF, 0xC3, 0x05, 0xC2, 0xFE, 0x11};
  const std::vector<PixelRun> expected = {{0, 0, 1, 0x07},  {1, 0, 1, 0xC0},  {2, 0, 1, 0x09},
                                          {3, 0, 63, 0xC3}, {1, 13, 1, 0x05}, {2, 13, 2, 0xFE},
                                          {4, 13, 1, 0x11}};
  EXPECT_EQ(DecodeInPieces(data, 4, {}), expected);
  for (size_t cut = 0; cut <= data.size(); ++cut) EXPECT_EQ(DecodeInPieces(data, 4, {cut}), expected) << cut;
  // Empty pieces between a count byte and its value change nothing.
  EXPECT_EQ(DecodeInPieces(data, 4, {5, 5, 5, 8}), expected);
}

TEST(PcxRuns, ACountByteEndingTheDataIsDropped) {
  EXPECT_EQ(DecodeInPieces({0x01, 0xC5}, 319, {}), (std::vector<PixelRun>{{0, 0, 1, 0x01}}));
  EXPECT_EQ(DecodeInPieces({0x01, 0xC5}, 319, {2}), (std::vector<PixelRun>{{0, 0, 1, 0x01}}));
}

TEST(PcxRuns, TheRowCountStopsAtItsLimit) {
  pcx::Cursor c{.x = 0, .y = 0xFFFFFFFEu, .xMax = 3};
  c.Advance(2);
  EXPECT_EQ(std::tie(c.x, c.y), std::make_tuple(2u, 0xFFFFFFFEu));
  c.Advance(c.RowLeft());
  EXPECT_EQ(std::tie(c.x, c.y), std::make_tuple(0u, 0xFFFFFFFFu));
  c.Advance(c.RowLeft());
  EXPECT_EQ(std::tie(c.x, c.y), std::make_tuple(0u, 0xFFFFFFFFu));
}

TEST(PcxTargets, AddressRules) {
  EXPECT_EQ(pcx::BufferIndex(319, 199), 63999u);
  EXPECT_EQ(pcx::BufferIndex(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFull * 321);  // no 32-bit wrap
  EXPECT_EQ(pcx::LinearOffset(0, 205), uint16_t(205 * 320));
  EXPECT_EQ(pcx::LinearOffset(65535, 1), uint16_t(65535 + 320));
  struct Case {
    uint32_t page, x, y;
    bool in;
  } cases[] = {
      {0, 319, 199, true}, {48000, 63, 219, true}, {48000, 64, 219, false},   {48000, 0, 220, false},
      {0, 65535, 0, true}, {0, 0, 0x10000, false}, {0xC000, 0xFFFF, 0, true}, {0xC000, 0xFFFF, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pcx::PlanarInWindow(c.page, 80, c.x, c.y), c.in) << c.page << " " << c.x << "," << c.y;
}

// A sink that writes the buffered target's pixels into its own 64000 bytes.
struct Buffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(pcx::kBufferBytes, 0);
  void Pixels(uint32_t x, uint32_t y, uint32_t n, uint8_t v) {
    for (uint32_t k = 0; k < n; ++k) {
      uint64_t i = pcx::BufferIndex(x + k, y);
      if (i < bytes.size()) bytes[i] = v;
    }
  }
  void RunDone(uint32_t) {}
};

using PcxMember = ArchiveTest;

TEST_F(PcxMember, DecodesAsTheLoaderDoes) {
  // Long enough for several of the loader's chunks, with count bytes at the
  // chunk ends, and result codes for each kind of bad member.
  std::vector<uint8_t> data;
  for (int i = 0; data.size() < 9000; ++i) {
    if (i % 3 == 0) data.push_back(uint8_t(i));
    data.insert(data.end(), {uint8_t(0xC1 + i % 63), uint8_t(i * 5)});
  }
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i);
  std::vector<uint8_t> good = MakePcx({.xmax = 211, .data = data, .palette = palette});
  std::vector<uint8_t> badHeader = good, noMarker = good;
  badHeader[3] = 4;
  noMarker[noMarker.size() - 769] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> member;
    uint8_t code;
  } cases[] = {
      {"good", good, 0},
      {"bad header", badHeader, 5},
      {"no marker", noMarker, 7},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100), 3},
  };
  for (const Case& c : cases) {
    auto [start, end] = PutMember(c.member);
    LoadPicture("TEST.DAT", PictureTarget::kBuffered, start, end);
    Buffer buffer;
    Palette pal{};
    EXPECT_EQ(pcx::DecodeMember(c.member, pal, buffer), c.code) << c.what;
    EXPECT_EQ(PictureError, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(pal, PicturePalette);
      EXPECT_TRUE(std::equal(buffer.bytes.begin(), buffer.bytes.end(), ScreenBuffer)) << c.what;
      EXPECT_NE(std::count(buffer.bytes.begin(), buffer.bytes.end(), 0), 64000);
    }
    ShowBuffer(BufferStep::kRelease);
  }
}

}  // namespace
}  // namespace archivetest

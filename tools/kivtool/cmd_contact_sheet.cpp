// kivtool contact-sheet FILE OUT.png: every member of kiv.dat on one sheet.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_reader.h"
#include "kivtool.h"
#include "output/png_writer.h"
#include "platform/rom_font.h"

namespace {

// Draws the archive's members as a grid of 320x200 tiles, five to a row with a text label above
// each, and saves it as one PNG. Run decodes the control room picture first, because the lens
// tiles need it as their background, then walks the member table and draws each tile according to
// the member's kind. Drawing goes through Sheet, which turns palette indexes into RGB and drops
// points off the sheet. Pictures go through the decoder, while palettes, textures, fonts and lens
// tables are read straight from the file's bytes.
constexpr int kTileW = 320, kTileH = 200, kLabel = 12, kGap = 8, kColumns = 5;

struct Sheet {
  pc::Frame f;
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Clips to the whole sheet, not to a tile, so a caller that strays past its tile paints over
    // the neighbouring one.
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
    uint8_t* p = &f.rgb[(size_t(y) * f.width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
  // Palette entries must be 0 to 63: 63 becomes 255 and 32 becomes 129, but 64 would give 259 and
  // wrap to 3.
  void PutPal(int x, int y, const Palette& pal, uint8_t c) {
    Put(x, y, uint8_t(pal[c * 3] * 255 / 63), uint8_t(pal[c * 3 + 1] * 255 / 63),
        uint8_t(pal[c * 3 + 2] * 255 / 63));
  }
  void Text(int x, int y, const std::string& s, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t* font = pc::RomFont8x8();
    for (size_t i = 0; i < s.size(); ++i)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          if (font[uint8_t(s[i]) * 8 + row] & (0x80 >> col)) Put(x + int(i) * 8 + col, y + row, r, g, b);
  }
};

Palette ReadPalette(const std::vector<uint8_t>& b, uint32_t at) {
  Palette p{};
  for (int i = 0; i < 768; ++i) p[i] = uint8_t(b[at + i] & 63);
  return p;
}

constexpr const char* kHelp =
    "usage: kivtool contact-sheet FILE OUT.png\n"
    "Every member of kiv.dat on one PNG: the pictures, the palettes as colour grids, the\n"
    "texture tiled past its edges, the font, and the lens tables over the control room.\n";

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (kivtool::IsOption(argv[i]))
      return kivtool::BadUsage("contact-sheet", std::string("unknown option ") + argv[i]);
  if (argc != 3) return kivtool::BadUsage("contact-sheet", "give FILE and OUT.png");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[1], ec))
    return kivtool::Failure("contact-sheet", std::string("no file ") + argv[1]);
  if (kivtool::SameFile(argv[1], argv[2]))
    return kivtool::BadUsage("contact-sheet", std::string("OUT.png ") + argv[2] + " is the input FILE");
  kivtool::ProgramDecoder dec(argv[1]);
  if (!dec.ok() || dec.fileSize() < 0x7B6CE)
    return kivtool::Failure("contact-sheet", std::string(argv[1]) + " is not a complete kiv.dat");
  const std::vector<uint8_t>& b = dec.bytes();
  const auto& members = kivtool::Members();
  int rows = int(members.size() + kColumns - 1) / kColumns;
  Sheet s;
  s.f.width = uint16_t(kColumns * (kTileW + kGap) + kGap);
  s.f.height = uint16_t(rows * (kTileH + kLabel + kGap) + kGap);
  s.f.rgb.assign(size_t(s.f.width) * s.f.height * 3, 40);
  Palette grey{};
  for (int i = 0; i < 256; ++i) grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = uint8_t(i / 4);
  Palette controlRoomPalette{};
  std::vector<uint8_t> controlRoom;
  {
    kivtool::Decoded d = dec.Decode(0x61643, 0x6BFA8);
    controlRoom = d.image;
    controlRoomPalette = d.palette;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    int ox = kGap + int(i % kColumns) * (kTileW + kGap);
    int oy = kGap + int(i / kColumns) * (kTileH + kLabel + kGap);
    char label[64];
    std::snprintf(label, sizeof label, "%05Xh %s", m.start, m.name);
    s.Text(ox, oy, label, 255, 255, 200);
    int ty = oy + kLabel;
    for (int y = 0; y < kTileH; ++y)
      for (int x = 0; x < kTileW; ++x) s.Put(ox + x, ty + y, 0, 0, 0);
    switch (m.kind) {
      case kivtool::Kind::kPicture: {
        kivtool::Decoded d = dec.Decode(m.start, m.end);
        uint64_t h = d.width ? d.pixels / d.width : 0;
        for (int y = 0; y < kTileH && uint64_t(y) < h; ++y)
          for (int x = 0; x < kTileW && x < d.width; ++x)
            s.PutPal(ox + x, ty + y, d.palette, d.image[size_t(y) * 320 + x]);
        break;
      }
      case kivtool::Kind::kPalette: {
        Palette p = ReadPalette(b, m.start);
        for (int y = 0; y < kTileH; ++y)
          for (int x = 0; x < kTileW; ++x) {
            int c = (y / 12) * 16 + x / 20;
            if (y < 192 && x % 20 < 18 && y % 12 < 10) s.PutPal(ox + x, ty + y, p, uint8_t(c));
          }
        break;
      }
      case kivtool::Kind::kTexture: {
        // Tiled past its edges, under the rotation scene's palette, to show the seams.
        Palette p = ReadPalette(b, 0x1EA50);
        for (int y = 0; y < kTileH; ++y)
          for (int x = 0; x < kTileW; ++x)
            s.PutPal(ox + x, ty + y, p, b[m.start + ((y + 200) % 256) * 256 + (x + 160) % 256]);
        break;
      }
      case kivtool::Kind::kFont:
        for (int c = 0; c < 256; ++c)
          for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
              bool on = b[m.start + c * 8 + row] & (0x80 >> col);
              s.Put(ox + (c % 16) * 20 + col + 6, ty + (c / 16) * 12 + row + 2, on ? 255 : 0, on ? 255 : 0,
                    on ? 255 : 60);
            }
        break;
      case kivtool::Kind::kLensBytes:
      case kivtool::Kind::kLensPairs:
      case kivtool::Kind::kLensWords: {
        // The lens at the middle of the control room: each point shows its source pixel.
        for (int y = 0; y < kTileH; ++y)
          for (int x = 0; x < kTileW; ++x)
            s.PutPal(ox + x, ty + y, controlRoomPalette, controlRoom[size_t(y) * 320 + x]);
        for (int k = 0; k < 8240; ++k) {
          int dx = int8_t(b[2 * k]), dy = int8_t(b[2 * k + 1]);
          int sx = int16_t(b[0x6090 + 4 * k] | b[0x6091 + 4 * k] << 8),
              sy = int16_t(b[0x6092 + 4 * k] | b[0x6093 + 4 * k] << 8);
          int cx = 160, cy = 100;
          if (m.kind == kivtool::Kind::kLensBytes) {
            s.PutPal(ox + cx + dx, ty + cy + dy, grey, uint8_t(b[0x4060 + k] * 5));
          } else {
            int px = cx + sx, py = cy + sy;
            uint8_t c = (px >= 0 && px < 320 && py >= 0 && py < 200) ? controlRoom[size_t(py) * 320 + px] : 0;
            s.PutPal(ox + cx + dx, ty + cy + dy, controlRoomPalette, c);
          }
        }
        break;
      }
    }
  }
  std::string reason;
  if (!output::WritePng(argv[2], s.f, &reason))
    return kivtool::Failure("contact-sheet", std::string("cannot write ") + argv[2] + ": " + reason);
  return 0;
}

KivtoolCommand reg("contact-sheet", "contact-sheet FILE OUT.png   every member of kiv.dat on one sheet",
                   kHelp, Run);

}  // namespace

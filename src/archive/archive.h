// kiv.dat: the member offsets and the PCX picture loader with its targets.
#pragma once

#include <cstdint>
#include <string_view>

#include "vga/shared.h"

// A 32-bit absolute byte offset into kiv.dat.
using ArchiveOffset = uint32_t;

// Member boundaries, [start, end) each.
namespace member {
constexpr ArchiveOffset kLensPairs = 0x00000;
constexpr ArchiveOffset kLensBytes = 0x04060;
constexpr ArchiveOffset kLensWords = 0x06090;
constexpr ArchiveOffset kTexture = 0x0E150;
constexpr ArchiveOffset kCreditsPalette = 0x1E150;
constexpr ArchiveOffset kCubeLightPalette = 0x1E450;
constexpr ArchiveOffset kRisingSpherePalette = 0x1E750;
constexpr ArchiveOffset kRotozoomPalette = 0x1EA50;
constexpr ArchiveOffset kLogoPicture = 0x1ED50;
constexpr ArchiveOffset kFacesPicture = 0x2302B;
constexpr ArchiveOffset kMedalPicture = 0x26799;
constexpr ArchiveOffset kNightPicture = 0x29E6A;
constexpr ArchiveOffset kPosterPicture = 0x36405;
constexpr ArchiveOffset kSkylinePicture = 0x39E94;
constexpr ArchiveOffset kSolidTexture = 0x3D8A3;
constexpr ArchiveOffset kCubeNet = 0x42E9C;
constexpr ArchiveOffset kEndSheet1 = 0x48F53;
constexpr ArchiveOffset kEndSheet2 = 0x4BAE8;
constexpr ArchiveOffset kEndSheet3 = 0x4E690;
constexpr ArchiveOffset kEndSheet4 = 0x4FD5A;
constexpr ArchiveOffset kTrailPicture = 0x51E14;
constexpr ArchiveOffset kDoorsPicture = 0x53E5D;
constexpr ArchiveOffset kGlyphSheet = 0x5FED8;
constexpr ArchiveOffset kLensPicture = 0x61643;
constexpr ArchiveOffset kWaveTexture = 0x6BFA8;
constexpr ArchiveOffset kCloudSprites = 0x6FAAC;
constexpr ArchiveOffset kMemorialPicture = 0x7095A;
constexpr ArchiveOffset kFont = 0x78011;
constexpr ArchiveOffset kTitlePicture = 0x78811;
constexpr ArchiveOffset kEndSheet5 = 0x79D71;
constexpr ArchiveOffset kTwinCubesPalette = 0x7B3CE;
constexpr ArchiveOffset kArchiveEnd = 0x7B6CE;  // 505,550 bytes
}  // namespace member

constexpr const char* kArchiveName = "kiv.dat";

// Result of the last LoadPicture: 0 ok, 1 open failed, 3 read failed,
// 5 not an 8-bit single-plane RLE PCX version 5, 7 no palette marker.
extern uint8_t PictureError;
extern Palette PicturePalette;
// 64000 bytes, pixel (x, y) at y * 320 + x; exists between a buffered load and
// ShowBuffer(BufferStep::kRelease).
extern uint8_t* ScreenBuffer;

// Where LoadPicture puts a picture. kLinear writes it to the mode 13h screen,
// kPlanar to the unchained screen's four planes, and both set its palette at
// once; kBuffered decodes it into ScreenBuffer and leaves the palette for
// ShowBuffer. The targets combine: a buffered load takes the pixels to the
// buffer whatever else is asked.
enum class PictureTarget : uint8_t { kLinear = 0, kPlanar = 1, kBuffered = 2 };
constexpr PictureTarget operator|(PictureTarget a, PictureTarget b) {
  return PictureTarget(uint8_t(a) | uint8_t(b));
}
constexpr bool Has(PictureTarget set, PictureTarget target) {
  return (uint8_t(set) & uint8_t(target)) == uint8_t(target);
}

// What ShowBuffer does: kShow sets the picture's palette at a retrace and
// copies the buffer to the screen; kRelease frees the buffer.
enum class BufferStep : uint8_t { kShow, kRelease };

void LoadPicture(std::string_view fileName, PictureTarget target, ArchiveOffset start, ArchiveOffset end);
void ShowBuffer(BufferStep step);
void BufferPixel(int16_t x, int16_t y, uint8_t colour);

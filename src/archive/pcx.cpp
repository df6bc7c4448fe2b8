/*
 * Accepts or refuses a picture's header and turns its palette block into colours for the loader.
 */
#include "archive/pcx.h"

namespace pcx {

bool Supported(const Header& h) {
  return h.manufacturer == 10 && h.version == 5 && h.encoding == 1 && h.bitsPerPixel == 8 && h.planes == 1;
}

bool ReadPalette(std::span<const uint8_t, sizeof(PaletteBlock)> bytes, Palette& out) {
  if (bytes[0] != kPaletteMarker) return false;
  // Dropping the two low bits maps 255 to 63.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(bytes[1 + i] >> 2);
  return true;
}

}  // namespace pcx

#include "platform/rom_font.h"

namespace pc {

namespace {
// To be drawn: all 256 characters.
constexpr uint8_t kFont[256 * 8] = {};
}  // namespace

const uint8_t* RomFont8x8() { return kFont; }

}  // namespace pc

// The raw palette and font members of the archive, read one byte per
// request in file order and stored unchanged.
#include "archive/resources.h"

#include "platform/pc.h"
#include "vga/text.h"

namespace {

constexpr uint8_t kDiskReadError = 100;

void ReadMember(std::string_view fileName, ArchiveOffset offset, uint8_t* out, uint16_t count) {
  uint16_t handle = 0;
  uint8_t rc = DosOpen(fileName, dos::kOpenRead, handle);
  if (rc != dos::kOk) RunError(rc);
  uint32_t position = 0;
  rc = offset > uint32_t(INT32_MAX) ? dos::kInvalidFunction
                                    : DosSeek(handle, int32_t(offset), dos::kSeekSet, position);
  if (rc != dos::kOk) RunError(rc);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t got = 0;
    rc = DosRead(handle, out + i, 1, got);
    if (rc != dos::kOk) RunError(rc);
    if (got != 1) RunError(kDiskReadError);
  }
  rc = DosClose(handle);
  if (rc != dos::kOk) RunError(rc);
}

}  // namespace

void LoadPalette(Palette& palette, std::string_view fileName, ArchiveOffset offset) {
  ReadMember(fileName, offset, palette.data(), uint16_t(palette.size()));
}

void LoadFont8(std::string_view fileName, ArchiveOffset offset) {
  ReadMember(fileName, offset, Font8, sizeof Font8);
}

// The raw members of the archive: bytes read at a member's offset, and the
// palette and font members, read one byte per request in file order and
// stored unchanged.
#include "archive/resources.h"

#include <algorithm>
#include <cstdint>

#include "platform/pc.h"
#include "vga/text.h"

void ReadMember(std::string_view fileName, ArchiveOffset offset, void* out, uint32_t count,
                MemberReads reads) {
  uint16_t handle = 0;
  uint8_t rc = DosOpen(fileName, dos::kOpenRead, handle);
  if (rc != dos::kOk) RunError(rc);
  uint32_t position = 0;
  rc = offset > uint32_t(INT32_MAX) ? dos::kInvalidFunction
                                    : DosSeek(handle, int32_t(offset), dos::kSeekSet, position);
  if (rc != dos::kOk) RunError(rc);
  uint8_t* bytes = static_cast<uint8_t*>(out);
  const uint32_t most = reads == MemberReads::kByteByByte ? 1u : 0xFFFFu;
  for (uint32_t done = 0; done < count;) {
    const uint16_t want = uint16_t(std::min(count - done, most));
    uint16_t got = 0;
    rc = DosRead(handle, bytes + done, want, got);
    if (rc != dos::kOk) RunError(rc);
    if (got != want) RunError(kDiskReadError);
    done += want;
  }
  rc = DosClose(handle);
  if (rc != dos::kOk) RunError(rc);
}

void LoadPalette(Palette& palette, std::string_view fileName, ArchiveOffset offset) {
  ReadMember(fileName, offset, palette.data(), uint32_t(palette.size()), MemberReads::kByteByByte);
}

void LoadFont8(std::string_view fileName, ArchiveOffset offset) {
  ReadMember(fileName, offset, Font8, sizeof Font8, MemberReads::kByteByByte);
}

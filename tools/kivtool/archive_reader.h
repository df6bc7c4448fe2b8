// Shared by the archive commands: the member table with what each member is,
// and decoding a picture with the show's own loader on a scratch machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "vga/shared.h"

namespace kivtool {

enum class Kind { kLensPairs, kLensBytes, kLensWords, kTexture, kPalette, kPicture, kFont };

struct MemberInfo {
  uint32_t start, end;
  Kind kind;
  const char* name;
  int minRows;  // pictures: rows the scenes read
};
const std::vector<MemberInfo>& Members();
const char* KindName(Kind k);

struct Decoded {
  uint8_t error = 0;           // PictureError
  int width = 0;               // Xmax + 1 from the header
  uint64_t pixels = 0;         // pixels the run-length data describes
  std::vector<uint8_t> image;  // ScreenBuffer (320 x 200)
  Palette palette{};           // PicturePalette
};

// Runs the show's loader (buffered target) on a copy of the file.
class ProgramDecoder {
 public:
  explicit ProgramDecoder(const std::filesystem::path& file);
  ~ProgramDecoder();
  bool ok() const { return ok_; }
  uint64_t fileSize() const { return size_; }
  Decoded Decode(uint32_t start, uint32_t end);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::vector<uint8_t> bytes_;
  uint64_t size_ = 0;
  bool ok_ = false;
};

// Counts the pixels of a run-length data range as the loader reads it.
uint64_t CountPixels(const uint8_t* data, size_t size);

}  // namespace kivtool

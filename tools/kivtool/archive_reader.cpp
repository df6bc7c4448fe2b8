#include "archive_reader.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "archive/archive.h"

namespace kivtool {

// Ranges exclude their end, and each starts where the one before it stops. The three lens tables
// match entry for entry: 0x4060 bytes in pairs, 0x2030 single bytes and 0x80C0 bytes in fours all
// give 8240.
const std::vector<MemberInfo>& Members() {
  static const std::vector<MemberInfo> list = {
      {0x00000, 0x04060, Kind::kLensPairs, "lens destinations", 0},
      {0x04060, 0x06090, Kind::kLensBytes, "lens distances", 0},
      {0x06090, 0x0E150, Kind::kLensWords, "lens sources", 0},
      {0x0E150, 0x1E150, Kind::kTexture, "rotation texture", 0},
      {0x1E150, 0x1E450, Kind::kPalette, "credits palette", 0},
      {0x1E450, 0x1E750, Kind::kPalette, "cube light palette", 0},
      {0x1E750, 0x1EA50, Kind::kPalette, "rising sphere palette", 0},
      {0x1EA50, 0x1ED50, Kind::kPalette, "rotation palette", 0},
      {0x1ED50, 0x2302B, Kind::kPicture, "logo", 200},
      {0x2302B, 0x26799, Kind::kPicture, "officials", 200},
      {0x26799, 0x29E6A, Kind::kPicture, "medal", 200},
      {0x29E6A, 0x36405, Kind::kPicture, "plant by night", 200},
      {0x36405, 0x39E94, Kind::kPicture, "warning poster", 200},
      {0x39E94, 0x3D8A3, Kind::kPicture, "skyline", 200},
      {0x3D8A3, 0x42E9C, Kind::kPicture, "solid texture", 128},
      {0x42E9C, 0x48F53, Kind::kPicture, "cube net", 198},
      {0x48F53, 0x4BAE8, Kind::kPicture, "end sheet: guards", 169},
      {0x4BAE8, 0x4E690, Kind::kPicture, "end sheet: shooter", 188},
      {0x4E690, 0x4FD5A, Kind::kPicture, "end sheet: robot", 148},
      {0x4FD5A, 0x51E14, Kind::kPicture, "end sheet: legs", 20},
      {0x51E14, 0x53E5D, Kind::kPicture, "core glow", 200},
      {0x53E5D, 0x5FED8, Kind::kPicture, "doors", 200},
      {0x5FED8, 0x61643, Kind::kPicture, "glyph sheet", 76},
      {0x61643, 0x6BFA8, Kind::kPicture, "control room", 200},
      {0x6BFA8, 0x6FAAC, Kind::kPicture, "hazard texture", 129},
      {0x6FAAC, 0x7095A, Kind::kPicture, "cloud sprites", 54},
      {0x7095A, 0x78011, Kind::kPicture, "memorial", 200},
      {0x78011, 0x78811, Kind::kFont, "8x8 font", 0},
      {0x78811, 0x79D71, Kind::kPicture, "title", 200},
      {0x79D71, 0x7B3CE, Kind::kPicture, "end sheet: hit", 83},
      {0x7B3CE, 0x7B6CE, Kind::kPalette, "twin cubes palette", 0},
  };
  return list;
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kLensPairs:
      return "byte pairs";
    case Kind::kLensBytes:
      return "bytes";
    case Kind::kLensWords:
      return "word pairs";
    case Kind::kTexture:
      return "texture";
    case Kind::kPalette:
      return "palette";
    case Kind::kPicture:
      return "PCX";
    case Kind::kFont:
      return "font";
  }
  // Reached only by a value outside the enum, as the switch covers each kind.
  return "?";
}

uint64_t CountPixels(const uint8_t* data, size_t size) {
  uint64_t n = 0;
  for (size_t i = 0; i < size;) {
    // A run's length is its byte less 0xC0, so C5 07 adds 5 pixels; C0 itself counts as one plain
    // pixel.
    if (data[i] >= 0xC1) {
      // A run byte at the very end has no colour after it and adds nothing.
      if (i + 1 < size) n += data[i] - 0xC0u;
      i += 2;
    } else {
      ++n;
      ++i;
    }
  }
  return n;
}

ProgramDecoder::ProgramDecoder(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  bytes_.assign(std::istreambuf_iterator<char>(in), {});
  size_ = bytes_.size();
  std::error_code ec;
  dir_ = std::filesystem::temp_directory_path(ec) / ("kivtool-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir_, ec);
  if (ec) return;
  std::ofstream out(dir_ / "PICTURE.DAT", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  if (!out) return;
  // Closing flushes the copy to disk before the loader opens it.
  out.close();
  pc::MachineConfig config;
  config.dataDir = dir_;
  machine_ = std::make_unique<pc::Machine>(config);
  ok_ = true;
}

ProgramDecoder::~ProgramDecoder() {
  // The machine goes before the directory it was given for its data.
  machine_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Decoded ProgramDecoder::Decode(uint32_t start, uint32_t end) {
  Decoded d;
  if (end <= bytes_.size() && end >= start + 897) {
    d.width = (bytes_[start + 8] | bytes_[start + 9] << 8) + 1;
    d.pixels = CountPixels(bytes_.data() + start + 128, end - start - 897);
  }
  try {
    LoadPicture("PICTURE.DAT", PictureTarget::kBuffered, start, end);
    d.error = PictureError;
    d.palette = PicturePalette;
    if (ScreenBuffer) d.image.assign(ScreenBuffer, ScreenBuffer + 64000);
    ShowBuffer(BufferStep::kRelease);
  } catch (const pc::ProgramExit& e) {
    d.error = 0xFF;  // a run-time error ended the load
    pc::MachineConfig config = machine_->config();
    machine_.reset();
    machine_ = std::make_unique<pc::Machine>(config);
  }
  return d;
}

}  // namespace kivtool

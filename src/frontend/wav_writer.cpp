/*
 * Streams 16-bit stereo sound into a WAV file whose length is unknown until the end: Open writes a
 * header for zero frames, Write appends samples and counts frames, and Close rewrites the header
 * with the count.
 */
#include "frontend/wav_writer.h"

#include <bit>

namespace frontend {

namespace {
void Put32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
// Takes 44 bytes whatever the count, so rewriting it leaves the samples untouched; 100 frames give
// 400 data bytes and a RIFF size of 436.
void Header(std::FILE* f, uint32_t rate, uint64_t frames) {
  uint32_t data = uint32_t(frames * 4);
  std::fwrite("RIFF", 1, 4, f);
  Put32(f, 36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, 2);
  Put32(f, rate);
  Put32(f, rate * 4);
  Put16(f, 4);
  Put16(f, 16);
  std::fwrite("data", 1, 4, f);
  Put32(f, data);
}
}  // namespace

bool WavWriter::Open(const std::string& path, uint32_t rate) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  rate_ = rate;
  frames_ = 0;
  Header(file_, rate_, 0);
  return true;
}

void WavWriter::Write(const int16_t* stereo, size_t frames) {
  if (!file_ || frames == 0) return;
  // One write per chunk; the samples go out little-endian.
  if constexpr (std::endian::native == std::endian::little) {
    std::fwrite(stereo, 4, frames, file_);
  } else {
    bytes_.resize(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
      // A sample of -2 becomes 0xFFFE and goes out as FE, FF.
      bytes_[2 * i] = uint8_t(uint16_t(stereo[i]));
      bytes_[2 * i + 1] = uint8_t(uint16_t(stereo[i]) >> 8);
    }
    std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
  }
  frames_ += frames;
}

bool WavWriter::Close() {
  // With no file open this succeeds, so Open and the destructor call it unconditionally.
  if (!file_) return true;
  std::fseek(file_, 0, SEEK_SET);
  Header(file_, rate_, frames_);
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace frontend

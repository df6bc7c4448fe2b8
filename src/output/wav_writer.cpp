/*
 * Streams 16-bit stereo samples to a WAV file whose sizes are known only at the end. Open writes a
 * header for zero frames, Write appends samples and counts them, and Close seeks back to rewrite
 * the header with the final count. The first failure is kept in error_, which makes the later
 * steps skip their writing until Open clears it.
 */
#include "output/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace output {

namespace {
constexpr size_t kHeaderBytes = 44;
// The RIFF sizes are 32 bits: a longer recording keeps its samples, and its
// header says as much as fits.
constexpr uint64_t kMaxData = 0xFFFFFFFFu - (kHeaderBytes - 8);

void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
}  // namespace

bool WavWriter::Put(const void* data, size_t bytes) {
  if (failed()) return false;
  if (std::fwrite(data, 1, bytes, file_) != bytes) {
    // errno may be 0 after a failure; EIO then keeps error_ non-empty, which is what failed()
    // tests.
    error_ = std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

bool WavWriter::Header() {
  // Four bytes per frame. The cap is 4294967295 - 36 = 4294967259, so adding the 36 header bytes
  // for the RIFF size cannot overflow 32 bits.
  const uint32_t data = uint32_t(std::min<uint64_t>(frames_ * 4, kMaxData));
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Le32(h + 4, uint32_t(kHeaderBytes - 8 + data));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Le32(h + 16, 16);
  Le16(h + 20, 1);  // PCM
  Le16(h + 22, 2);  // stereo
  Le32(h + 24, rate_);
  Le32(h + 28, rate_ * 4);
  Le16(h + 32, 4);
  Le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Le32(h + 40, data);
  return Put(h, sizeof h);
}

bool WavWriter::Open(const std::string& path, uint32_t rate) {
  Close();
  error_.clear();
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = std::strerror(errno ? errno : EIO);
    return false;
  }
  rate_ = rate;
  frames_ = 0;
  return Header();
}

void WavWriter::Write(const int16_t* stereo, size_t frames) {
  if (!file_ || frames == 0 || failed()) return;
  errno = 0;
  // One write per chunk; the samples go out little-endian.
  if constexpr (std::endian::native == std::endian::little) {
    if (!Put(stereo, frames * 4)) return;
  } else {
    bytes_.resize(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) Le16(&bytes_[2 * i], uint16_t(stereo[i]));
    if (!Put(bytes_.data(), bytes_.size())) return;
  }
  // Counted only after the whole chunk went out.
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return !failed();
  errno = 0;
  if (!failed() && std::fseek(file_, 0, SEEK_SET) != 0) error_ = std::strerror(errno ? errno : EIO);
  if (!failed()) Header();
  if (!failed() && std::fflush(file_) != 0) error_ = std::strerror(errno ? errno : EIO);
  // Runs even after a failure so that the handle is released, but the first error is kept.
  if (std::fclose(file_) != 0 && !failed()) error_ = std::strerror(errno ? errno : EIO);
  file_ = nullptr;
  return !failed();
}

}  // namespace output

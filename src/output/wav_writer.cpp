#include "output/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Samples go to the disk this many bytes at a time.
constexpr size_t kBufferBytes = size_t(1) << 16;

void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// All of `bytes` at the file's position; the bytes written and 0, or those
// written before the failure and its errno.
int WriteAll(int fd, const uint8_t* data, size_t bytes, size_t& written) {
  written = 0;
  while (written < bytes) {
    const ssize_t n = ::write(fd, data + written, bytes - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    written += size_t(n);
  }
  return 0;
}

void MakeHeader(uint8_t* h, uint32_t rate, uint32_t data) {
  std::memcpy(h, "RIFF", 4);
  Le32(h + 4, data == 0xFFFFFFFFu ? data : uint32_t(kHeaderBytes - 8 + data));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Le32(h + 16, 16);
  Le16(h + 20, 1);  // PCM
  Le16(h + 22, 2);  // stereo
  Le32(h + 24, rate);
  Le32(h + 28, rate * 4);
  Le16(h + 32, 4);
  Le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Le32(h + 40, data);
}
}  // namespace

void WavWriter::SetError(int err) {
  if (error_.empty()) error_ = std::strerror(err ? err : EIO);
}

bool WavWriter::Open(const std::string& path, uint32_t rate) {
  Close();
  error_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    SetError(errno);
    return false;
  }
  struct stat st {};
  seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  rate_ = rate;
  frames_ = fileBytes_ = headerAt_ = 0;
  // The header goes first with the samples; a stream's sizes say
  // "unknown": no reader can be told them later.
  buffer_.assign(kHeaderBytes, 0);
  buffer_.reserve(kBufferBytes);
  MakeHeader(buffer_.data(), rate_, seekable_ ? 0 : 0xFFFFFFFFu);
  return true;
}

bool WavWriter::Flush() {
  if (failed()) return false;
  size_t written = 0;
  const int err = WriteAll(fd_, buffer_.data(), buffer_.size(), written);
  fileBytes_ += written;
  buffer_.clear();
  if (err) {
    SetError(err);
    Header();  // for what did reach the disk
    return false;
  }
  return true;
}

void WavWriter::Header() {
  if (!seekable_ || fileBytes_ < kHeaderBytes) return;
  uint8_t h[kHeaderBytes];
  MakeHeader(h, rate_, uint32_t(std::min<uint64_t>((fileBytes_ - kHeaderBytes) / 4 * 4, kMaxData)));
  // In place: the header's bytes are on the disk already, a full disk takes them.
  if (::pwrite(fd_, h, sizeof h, 0) != ssize_t(sizeof h)) SetError(errno);
  headerAt_ = frames_;
}

void WavWriter::Write(const int16_t* stereo, size_t frames) {
  if (fd_ < 0 || frames == 0 || failed()) return;
  // The samples go out little-endian.
  const size_t at = buffer_.size();
  buffer_.resize(at + frames * 4);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&buffer_[at], stereo, frames * 4);
  } else {
    for (size_t i = 0; i < frames * 2; ++i) Le16(&buffer_[at + 2 * i], uint16_t(stereo[i]));
  }
  frames_ += frames;
  if (buffer_.size() >= kBufferBytes && !Flush()) return;
  // At least every second of sound the header counts what is on the disk.
  if (frames_ - headerAt_ >= rate_ && Flush()) Header();
}

bool WavWriter::Close() {
  if (fd_ < 0) return !failed();
  if (Flush()) Header();
  if (::close(fd_) != 0) SetError(errno);
  fd_ = -1;
  return !failed();
}

}  // namespace output

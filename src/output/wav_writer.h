// 16-bit stereo WAV files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace output {

// A 16-bit stereo WAV file; the header is completed on Close. Every write is
// checked: after the first failure nothing more is written, failed() is true
// and error() says why.
class WavWriter {
 public:
  ~WavWriter() { Close(); }
  bool Open(const std::string& path, uint32_t rate);
  void Write(const int16_t* stereo, size_t frames);
  // Completes the header and closes the file; false when any write failed.
  bool Close();
  uint64_t frames() const { return frames_; }
  bool isOpen() const { return file_ != nullptr; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool Put(const void* data, size_t bytes);
  bool Header();

  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
  std::string error_;
  std::vector<uint8_t> bytes_;  // a chunk in file order on big-endian hosts
};

}  // namespace output

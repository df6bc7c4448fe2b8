#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace frontend {

// A 16-bit stereo WAV file; the header is completed on Close.
class WavWriter {
 public:
  ~WavWriter() { Close(); }
  bool Open(const std::string& path, uint32_t rate);
  void Write(const int16_t* stereo, size_t frames);
  bool Close();
  uint64_t frames() const { return frames_; }
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
  std::vector<uint8_t> bytes_;  // a chunk in file order on big-endian hosts
};

}  // namespace frontend

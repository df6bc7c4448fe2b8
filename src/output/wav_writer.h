// 16-bit stereo WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace output {

// A 16-bit stereo WAV file. Its header counts the samples on the disk: it is
// brought up to date at least every second of sound, after a write that
// failed (with the samples written until then) and on Close, so a run that
// ends in any way, even killed, leaves a file that says what it holds. A
// file that cannot seek (a pipe) gets the header of a stream of unknown
// length instead. Every write is checked: after the first failure nothing
// more is written, failed() is true and error() says why.
class WavWriter {
 public:
  ~WavWriter() { Close(); }
  bool Open(const std::string& path, uint32_t rate);
  void Write(const int16_t* stereo, size_t frames);
  // Completes the header and closes the file; false when any write failed.
  bool Close();
  uint64_t frames() const { return frames_; }
  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // The buffered samples onto the disk; false on a failure.
  bool Flush();
  // The header for the samples on the disk, in place.
  void Header();
  void SetError(int err);

  int fd_ = -1;
  bool seekable_ = false;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;     // taken
  uint64_t fileBytes_ = 0;  // on the disk, the header's first
  uint64_t headerAt_ = 0;   // frames_ when the header was last brought up to date
  std::string error_;
  std::vector<uint8_t> buffer_;  // samples in file order, not yet written
};

}  // namespace output

// The window's capture keys: F12 saves the picture on the screen as a PNG,
// Shift+F12 starts and stops a recording of what plays (with the encoder of
// --record), both into the captures folder under names of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "output/picture.h"
#include "platform/vga_device.h"

namespace frontend {

struct Options;
class Recorder;

class Captures {
 public:
  explicit Captures(const Options& options);
  ~Captures();
  // $XDG_PICTURES_DIR/kiv, else ~/Pictures/kiv, made when missing; else the
  // current folder.
  static std::filesystem::path Folder();
  // A name in `folder` that no file has yet: kiv-YYYYMMDD-HHMMSS`ext`, or
  // with -2, -3... after it.
  static std::filesystem::path FreshName(const std::filesystem::path& folder, const std::string& ext);

  // The picture on the screen (the mode's own pixels in RGB) at the PNGs'
  // size: the line to print (the file, or why it could not be written).
  std::string Screenshot(const pc::Frame& shown);
  // Starts or stops the recording: the line to print.
  std::string ToggleRecording();
  bool recording() const { return recorder_ != nullptr; }
  // While recording: each retrace's picture (`changed` false: the one before
  // again), and the sound.
  void OnRetrace(const pc::IndexedFrame& frame, bool changed);
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz);
  // A recording that failed on the way stops: the line to print, else empty.
  std::string Poll();

 private:
  std::string Stop();
  int frameWidth_, frameHeight_;
  output::Filter filter_;
  int videoWidth_, videoHeight_, fps_;
  std::unique_ptr<Recorder> recorder_;
  std::filesystem::path file_;
  uint64_t retraces_ = 0;
};

}  // namespace frontend

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/wav_writer.h"
#include "platform/vga_device.h"

namespace frontend {

// Records the show as MP4 (H.264 video at 70 frames per second, AAC audio)
// through the ffmpeg command: frames go scaled to 640x480 into one ffmpeg
// process, the audio into a WAV beside it; Finish muxes the two.
class Recorder {
 public:
  ~Recorder();
  static bool Available();
  bool Open(const std::string& path, std::string& error);
  void AddFrame(const pc::Frame& frame);
  void AddAudio(const int16_t* stereo, size_t frames, double rateHz);
  bool Finish(std::string& error);
  uint64_t framesWritten() const { return frames_; }

  static constexpr int kWidth = 640, kHeight = 480;

 private:
  std::string path_, videoTemp_, audioTemp_;
  std::FILE* video_ = nullptr;
  WavWriter audio_;
  std::vector<uint8_t> scaled_;
  uint64_t frames_ = 0;
};

// Scales a frame to width x height by nearest neighbour (4:3 for every mode).
void ScaleFrame(const pc::Frame& in, int width, int height, std::vector<uint8_t>& out);

}  // namespace frontend

#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/resampler.h"
#include "output/picture.h"
#include "platform/vga_device.h"

namespace frontend {

// Frames as ffmpeg's pal8 raw video: width x height palette indices, scaled
// by nearest neighbour through the same output::ScaleMap as output::ScaleFrame,
// then the 256 colours as native-endian 32-bit ARGB words. A blank screen (no
// picture) gives black. Keeps its scratch memory from frame to frame.
class Pal8Scaler {
 public:
  static size_t Bytes(int width, int height) { return size_t(width) * height + 256 * 4; }
  void Convert(const pc::IndexedFrame& in, int width, int height, std::vector<uint8_t>& out);
  // Into Bytes(width, height) bytes at `out`.
  void Convert(const pc::IndexedFrame& in, int width, int height, uint8_t* out);

 private:
  output::ScaleMap map_;
  int mapFrom_[2] = {}, mapTo_[2] = {};
};

// A child process (ffmpeg) started without a shell: its arguments go to it
// as they are. Its messages go to a log file, its input (when asked for)
// comes through a pipe.
class Encoder {
 public:
  ~Encoder();
  bool Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput);
  // Closes the input and waits; true when the process ended with success.
  bool Wait();
  bool running() const { return pid_ > 0; }
  std::FILE* input() const { return input_; }

 private:
  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
};

// Records the show as MP4 (H.264 video at 70 frames per second, AAC audio)
// through the ffmpeg command. Each frame goes as palette indices of one size
// for the whole recording (pal8) into the pipe of one ffmpeg process, which
// scales it to the video's size and converts it to YUV 4:2:0; the audio into
// a second one that encodes AAC alongside. The pipes are the queue: a full
// one holds the emulation back while the encoder catches up. Finish
// muxes the two into the file asked for; the parts are temporary files that
// go with the recorder.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  static bool Available();
  // width and height even. The frames go through the pipe at pipeWidth x
  // pipeHeight (0 x 0: kPipeWidth x kPipeHeight).
  bool Open(const std::string& path, int width, int height, std::string& error, int pipeWidth = 0,
            int pipeHeight = 0);
  void AddFrame(const pc::IndexedFrame& frame);
  void AddAudio(const int16_t* stereo, size_t frames, double rateHz);
  // Muxes what was recorded; false with `error` saying why.
  bool Finish(std::string& error);
  // True as soon as an encoder failed; reason() says why.
  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }
  uint64_t framesWritten() const { return frames_; }

  // The AAC's rate. The card's audio goes to ffmpeg at the card's own rate
  // (its first; a later change of rate is resampled to it) and ffmpeg
  // resamples it with the same libsoxr filter.
  static constexpr int kAudioRate = 48000;
  // The frames' size in the pipe: the graphics modes' own 320 columns and 400
  // lines (200-line modes with each line twice), scaled to the video's size
  // by ffmpeg. The pipe carries 129 KB a frame instead of 300 KB at 640x480,
  // the main cost of recording (kiv_bench_frames measures both); the text
  // mode's 720 columns are shown as 320.
  static constexpr int kPipeWidth = 320, kPipeHeight = 400;

 private:
  void WriteFrame(const pc::IndexedFrame& frame);
  void WriteAudio(const std::vector<int16_t>& audio);
  void SetFailed(const std::string& what);
  std::string ReadLog() const;

  std::string path_, videoTemp_, audioTemp_, logTemp_;
  int width_ = output::kPictureWidth, height_ = output::kPictureHeight;
  int pipeWidth_ = kPipeWidth, pipeHeight_ = kPipeHeight;
  uint64_t frames_ = 0;
  Resampler resampler_{0};
  uint64_t audioFrames_ = 0;
  bool open_ = false, failed_ = false;
  std::string reason_;
  struct sigaction pipeAction_ = {};  // SIGPIPE's before recording, while it is ignored
  bool pipeIgnored_ = false;

  Encoder video_, audio_;
  pc::IndexedFrame last_;
  Pal8Scaler scaler_;
  // The frames in the pipe. The pipe is given the pages of these buffers
  // (vmsplice) instead of copies; a buffer is used again only when more than
  // the pipe holds has been sent since, so that ffmpeg has read it.
  struct PipeBuffer {
    uint8_t* data = nullptr;  // in block_
    uint64_t sentUpTo = 0;    // sent_ when the buffer was last sent in full
    bool sent = false;
  };
  std::unique_ptr<uint8_t, void (*)(void*)> block_{nullptr, nullptr};
  std::vector<PipeBuffer> buffers_;
  size_t current_ = 0, frameBytes_ = 0, pipeBytes_ = 0;
  uint64_t sent_ = 0;
  bool splice_ = true;  // false once vmsplice failed: plain writes from then on
  bool SendFrame(const uint8_t* data);
};

}  // namespace frontend

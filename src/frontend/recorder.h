#pragma once

#include <sched.h>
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

// Frames as 8-bit BMP files, one after another, as ffmpeg's image pipe reads
// them: the two headers, the 256 colours as B, G, R, 0, then the rows top
// down (a negative height), each padded to four bytes. Each frame gives its
// own size, so a change of video mode needs nothing more. A blank screen (no
// picture) gives black.
class BmpFrame {
 public:
  static constexpr size_t kHeaderBytes = 14 + 40 + 256 * 4;
  static size_t Stride(int width) { return (size_t(width) + 3) & ~size_t(3); }
  static size_t Bytes(int width, int height) { return kHeaderBytes + Stride(width) * size_t(height); }
  // The headers and the colours (R, G, B, `colours` of them shown, the others
  // black) of a width x height frame at `out`.
  static void WriteHeader(int width, int height, const uint8_t* palette, int colours, uint8_t* out);
  // `in` as it is (width and height 0), or scaled to width x height by
  // nearest neighbour through the same output::ScaleMap as
  // output::ScaleFrame, into Bytes(...) bytes at `out`; the bytes written.
  size_t Convert(const pc::IndexedFrame& in, int width, int height, uint8_t* out);
  size_t Convert(const pc::IndexedFrame& in, int width, int height, std::vector<uint8_t>& out);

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
  // On `cores` when given.
  bool Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput,
             const cpu_set_t* cores = nullptr);
  // Closes the input and waits; true when the process ended with success.
  bool Wait();
  bool running() const { return pid_ > 0; }
  std::FILE* input() const { return input_; }

 private:
  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // input_'s
};

// Records the show as MP4 (H.264 video at 70 frames per second, AAC audio)
// through the ffmpeg command. Each frame goes as an 8-bit BMP of the mode's
// own size (BmpFrame) into the pipe of one ffmpeg process, which scales it to
// the video's size and converts it to YUV 4:2:0; the audio into a second one
// that encodes AAC alongside. The pipes are the queue: a full one holds the
// emulation back while the encoder catches up. Finish muxes the two into the
// file asked for; the parts are temporary files that go with the recorder.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  static bool Available();
  // width and height even. The frames go through the pipe at their own size
  // (pipeWidth and pipeHeight 0), or scaled to pipeWidth x pipeHeight by kiv.
  bool Open(const std::string& path, int width, int height, std::string& error, int pipeWidth = 0,
            int pipeHeight = 0);
  void AddFrame(const pc::IndexedFrame& frame);
  // The picture the VGA shows now, drawn straight into the pipe's frame.
  void AddFrame(const pc::Vga& vga);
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
  // The largest picture the VGA gives (90 columns of 9 dots, 480 lines).
  static constexpr int kMaxWidth = 810, kMaxHeight = 480;

 private:
  // Room for the next frame of `bytes` in the ring of frames.
  uint8_t* Place(size_t bytes);
  void Send(const uint8_t* data, size_t bytes);
  bool SendFrame(const uint8_t* data, size_t bytes);
  void WriteAudio(const std::vector<int16_t>& audio);
  void SetFailed(const std::string& what);
  std::string ReadLog() const;

  std::string path_, videoTemp_, audioTemp_, logTemp_;
  int width_ = output::kPictureWidth, height_ = output::kPictureHeight;
  int pipeWidth_ = 0, pipeHeight_ = 0;  // 0: the frames' own size
  uint64_t frames_ = 0;
  Resampler resampler_{0};
  uint64_t audioFrames_ = 0;
  bool open_ = false, failed_ = false;
  std::string reason_;
  struct sigaction pipeAction_ = {};  // SIGPIPE's before recording, while it is ignored
  bool pipeIgnored_ = false;

  Encoder video_, audio_;
  cpu_set_t cores_ = {};  // the encoders'
  BmpFrame bmp_;
  pc::IndexedFrame scratch_;
  // The frames in the pipe, one after another in a ring. The pipe is given
  // the pages of the ring (vmsplice) instead of copies. The ring is larger
  // than the pipe by three of the largest frames: a frame is placed over
  // bytes only when more than the pipe holds has been sent since they were,
  // so ffmpeg has read them.
  std::unique_ptr<uint8_t, void (*)(void*)> ring_{nullptr, nullptr};
  size_t ringBytes_ = 0, ringAt_ = 0, pipeBytes_ = 0;
  bool splice_ = true;                      // false once vmsplice failed: plain writes from then on
  int lastWidth_ = 320, lastHeight_ = 200;  // for a blank screen
};

}  // namespace frontend

#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  // The headers and the colour table take 1078 bytes; the rows begin at
  // 1088, a whole number of cache lines into the frame.
  static constexpr size_t kHeaderBytes = 1088;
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
// that encodes AAC alongside. The frames wait in a ring of the recorder's
// own and the sound in its pipe: a full one holds the emulation back while
// the encoder catches up. Finish muxes the two into the file asked for; the
// parts are temporary files that go with the recorder.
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
  // Room for the next frame of `bytes` in the ring of frames (64-byte
  // aligned); Queue hands it to the sending thread once it is written.
  uint8_t* Place(size_t bytes);
  void Queue(size_t bytes);
  // The sending thread: the queued frames into the pipe, one after another.
  void SendFrames();
  bool SendFrame(const uint8_t* data, size_t bytes);
  void StopSending();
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
  cpu_set_t cores_ = {};  // the encoders' (and the sending thread's)
  BmpFrame bmp_;
  // The frames on their way, one after another in a ring (by their place in
  // the stream of all frames: ring offset = place % ringBytes_). The
  // emulation writes them and a thread of the recorder's own sends them,
  // giving the pipe the pages of the ring (vmsplice) instead of copies, and
  // waiting while the pipe is full; the emulation waits only when the ring is.
  static constexpr size_t kRingBytes = size_t(16) << 20;
  struct QueuedFrame {
    uint64_t at = 0;
    size_t bytes = 0;
    uint64_t end = 0;  // where the next frame may begin: at + bytes, 64-byte aligned
  };
  std::unique_ptr<uint8_t, void (*)(void*)> ring_{nullptr, nullptr};
  size_t ringBytes_ = 0, pipeBytes_ = 0, largest_ = 0;
  uint64_t next_ = 0;  // where the next frame goes
  std::thread sender_;
  std::mutex mutex_;  // guards queue_ and closing_, and the waits
  std::condition_variable framesQueued_, roomMade_;
  std::deque<QueuedFrame> queue_;
  bool closing_ = false;
  std::atomic<uint64_t> sentTo_{0};  // the end of the frames sent
  std::atomic<uint64_t> roomAt_{0};  // the end the waiting emulation needs
  std::atomic<bool> producerWaiting_{false}, sendFailed_{false};
  bool splice_ = true;  // (the sender's) false once vmsplice failed: plain writes from then on
  double nap_ = 4e6;    // (the sender's) nanoseconds to sleep on a full pipe
  int lastWidth_ = 320, lastHeight_ = 200;  // for a blank screen
};

}  // namespace frontend

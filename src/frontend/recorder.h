#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fli_frames.h"
#include "frontend/resampler.h"
#include "output/picture.h"
#include "platform/vga_device.h"

namespace frontend {

// A child process (ffmpeg) started without a shell: its arguments go to it
// as they are. Its messages go to a log file, its input (when asked for)
// comes through a pipe.
class Encoder {
 public:
  ~Encoder();
  // On `cores` when given.
  // `output`, when given, is the child's descriptor 3.
  bool Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput,
             const cpu_set_t* cores = nullptr, int output = -1);
  // Closes the input and waits; true when the process ended with success.
  bool Wait();
  // Closes the input alone: the encoder finishes while others run.
  void CloseInput();
  bool running() const { return pid_ > 0; }
  std::FILE* input() const { return input_; }

 private:
  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
  bool inputFailed_ = false;        // closing the input failed
  std::unique_ptr<char[]> buffer_;  // input_'s
};

// Records the show as MP4 (H.264 video at 70 frames per second, AAC audio)
// through the ffmpeg command. The frames go at the mode's own size as an FLI
// animation (FliFrames: what changed from one frame to the next) into the
// pipe of an ffmpeg process, which scales them to the video's size and
// converts them to YUV 4:2:0; each change of size ends that part of the
// video and starts the next. The audio goes into one more ffmpeg that
// encodes AAC alongside. The frames wait in a ring of the recorder's own and
// the sound in its pipe: a full one holds the emulation back while the
// encoder catches up. Finish joins the parts into the file asked for; they
// are temporary files that go with the recorder.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  static bool Available();
  // width and height even. The frames go through the pipe at their own size
  // (pipeWidth and pipeHeight 0), or scaled to pipeWidth x pipeHeight by kiv
  // (then as one part).
  bool Open(const std::string& path, int width, int height, std::string& error, int pipeWidth = 0,
            int pipeHeight = 0);
  // The frame's pixels are at `shown` when given (as Vga::RenderShown
  // gives them), else in frame.pixels.
  void AddFrame(const pc::IndexedFrame& frame, const uint8_t* shown = nullptr);
  // Frames at their own size go to the video's size by the sharp filter
  // (the largest whole factor, then the last step linearly) instead of by
  // nearest neighbour; set before the first frame.
  void SetSharp(bool sharp) { sharp_ = sharp; }
  // The frame before again, when nothing it was made of has changed
  // (nothing before the first frame).
  void AddRepeat();
  void AddAudio(const int16_t* stereo, size_t frames, double rateHz);
  // Muxes what was recorded; false with `error` saying why. After an encoder
  // failed, the video still holds what it had encoded.
  bool Finish(std::string& error);
  // Whether the video goes to a pipe or a FIFO (as fragmented MP4, which
  // needs no seeking) rather than into a file.
  bool streamed() const { return !regularOutput_; }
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
  // A part of the video for frames of width x height: its ffmpeg, and the
  // FLI header queued for it after the end of the part before.
  bool StartPart(int width, int height);
  // Room for up to `bytes` in the ring of frames; Queue puts the `bytes`
  // written there in line for the current part's encoder.
  uint8_t* Place(size_t bytes);
  void Queue(size_t bytes);
  // Gives the pipes what is in line, in order, as much as they take now:
  // true when all of it has gone (or recording failed).
  bool Pump();
  // One sleep while the pipe that holds up the line is full (or has to
  // empty at the end of a part), as long as ffmpeg takes most of a pipe.
  void Nap();
  // All in line into the pipes, waiting for them as long as it takes.
  void SendAll();
  static bool Drained(int fd);  // or ffmpeg has gone
  // The bytes the pipe took (0 when it is full), or -1 when ffmpeg has gone.
  ssize_t Send(int fd, const uint8_t* data, size_t bytes);
  void WriteAudio(const int16_t* samples, size_t count);  // interleaved stereo
  // The first failure, and why (from the log past `logFrom`).
  void SetFailed(const std::string& what, size_t logFrom = 0);
  std::string Cause(size_t logFrom) const;
  std::string ReadLog() const;

  // Joins the parts and the sound into the output: true when it did.
  bool Mux(const std::vector<std::string>& parts, bool withAudio, std::string& error);

  std::string path_, dir_, listTemp_, audioTemp_, logTemp_;
  // The output, opened by kiv (so that a name like /dev/stdout is kiv's):
  // the muxer's descriptor 3.
  int output_ = -1;
  bool regularOutput_ = true, createdOutput_ = false, muxed_ = false;
  int width_ = output::kPictureWidth, height_ = output::kPictureHeight;
  int pipeWidth_ = 0, pipeHeight_ = 0;  // 0: the frames' own size
  bool sharp_ = false;                  // ffmpeg scales with the sharp filter
  uint64_t frames_ = 0;
  Resampler resampler_{0};
  uint64_t audioFrames_ = 0;
  bool open_ = false, failed_ = false;
  std::string reason_;
  struct sigaction pipeAction_ = {};  // SIGPIPE's before recording, while it is ignored
  bool pipeIgnored_ = false;

  // The parts of the video, one after another: each its ffmpeg and file.
  // Elements stay where they are as parts are added (the frames in line
  // point to their encoders).
  std::deque<Encoder> parts_;
  std::vector<std::string> partTemps_;
  Encoder audio_;
  cpu_set_t cores_ = {};  // the encoders'
  FliFrames fli_;
  std::vector<uint8_t> scaled_;  // a frame scaled by kiv, or a blank one
  output::ScaleMap map_;
  int mapFrom_[2] = {}, mapTo_[2] = {};
  // The frames on their way, one after another in a ring (by their place in
  // the stream of all frames: ring offset = place % ringBytes_). The
  // emulation writes them and gives the pipe the pages of the ring
  // (vmsplice) instead of copies, without waiting while the pipe is full;
  // it waits only when the ring is.
  static constexpr size_t kRingBytes = size_t(4) << 20;
  struct QueuedFrame {
    uint64_t at = 0;
    size_t bytes = 0;
    Encoder* to = nullptr;
    bool close = false;  // no bytes: the end of to's part
    uint64_t end() const { return at + bytes; }
  };
  std::unique_ptr<uint8_t, void (*)(void*)> ring_{nullptr, nullptr};
  size_t ringBytes_ = 0, pipeBytes_ = 0, largest_ = 0;
  // The ring's bytes that frames not yet read may take: less a pipe's worth
  // behind what was sent and the unused ends of two rounds.
  size_t usable() const { return ringBytes_ - pipeBytes_ - 2 * largest_; }
  uint64_t next_ = 0;                       // where the next frame goes
  uint64_t sentTo_ = 0;                     // the end of the bytes given to the pipes
  std::deque<QueuedFrame> pending_;         // queued, not yet (all) sent
  size_t tryBytes_ = 0;                     // the pipe is offered the frames this many at a time
  uint64_t tryAt_ = 0;                      // next when next_ reaches this
  bool splice_ = true;                      // false once vmsplice failed: plain writes from then on
  double nap_ = 4e6;                        // nanoseconds to sleep on a full pipe
  int lastWidth_ = 320, lastHeight_ = 200;  // for a blank screen
};

}  // namespace frontend

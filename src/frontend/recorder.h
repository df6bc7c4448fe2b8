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
#include "output/video_frame.h"
#include "output/wav_writer.h"
#include "platform/vga_device.h"

namespace frontend {

// A child process (ffmpeg) started without a shell: its arguments go to it
// as they are. Its messages go to a log file, its input (when asked for)
// comes through a pipe.
class Encoder {
 public:
  ~Encoder();
  // `output`, when given, is the child's descriptor 3.
  bool Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput,
             int output = -1);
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

// What a recording holds and how it is encoded.
struct VideoFormat {
  int width = 1440, height = 1080;  // even
  int fps = 70;
  // FFV1 (and FLAC) in Matroska instead of H.264 (and AAC).
  bool lossless = false;
  // The container: Matroska, else MP4.
  bool matroska = false;
  // Whether the file holds sound.
  bool audio = true;
};

// A chapter of the video: a scene, from its start in the video's time.
struct Chapter {
  std::string title;
  double start = 0, end = 0;  // seconds
};

// Records the show as MP4 or Matroska through the ffmpeg command. kiv makes
// every frame at the video's size from the same scaling map as the PNGs and
// converts it to YUV 4:2:0 (BT.709, limited range, output/video_frame.h)
// itself, or to RGB for the lossless encoder; the frames go raw through a
// pipe into one ffmpeg that encodes H.264 (High profile, the colour
// tagged), and the sound into another that encodes AAC alongside. A full
// pipe holds the emulation back while the encoder catches up. Finish muxes
// the two with the chapters into the file asked for; the temporary files
// go with the recorder.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  static bool Available();
  bool Open(const std::string& path, const VideoFormat& format, std::string& error);
  // The frame (its pixels at `shown` when given, as Vga::RenderShown gives
  // them, else in frame.pixels), `copies` times one after another.
  void AddFrame(const pc::IndexedFrame& frame, const uint8_t* shown = nullptr, int copies = 1);
  // A picture already at the video's size (filtered, or the inspector's).
  void AddPicture(const pc::Frame& picture, int copies = 1);
  // The frame before again (nothing before the first frame).
  void AddRepeat(int copies = 1);
  void AddAudio(const int16_t* stereo, size_t frames, double rateHz);
  // The chapters the file gets when it is muxed.
  void SetChapters(std::vector<Chapter> chapters) { chapters_ = std::move(chapters); }
  // Muxes what was recorded; false with `error` saying why. After an encoder
  // failed, the video still holds what it had encoded.
  bool Finish(std::string& error);
  // Whether the video goes to a pipe or a FIFO (as fragmented MP4 or
  // Matroska, which need no seeking) rather than into a file.
  bool streamed() const { return !regularOutput_; }
  // True as soon as an encoder failed; reason() says why.
  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }
  uint64_t framesWritten() const { return frames_; }
  const VideoFormat& format() const { return format_; }

  // The AAC's rate. The card's audio is kept in a WAV file of kiv's own at
  // the card's own rate (its first; a later change of rate is resampled to
  // it), and the mux resamples it with the same libsoxr filter and encodes
  // it: no encoder of the sound runs beside the show, so none can die and
  // take the sound recorded so far with it.
  static constexpr int kAudioRate = 48000;
  // The encoder's settings, chosen by measurement (docs/recording.md).
  static constexpr const char* kPreset = "superfast";
  static constexpr int kCrf = 12;

 private:
  bool StartVideo();
  void Write(const uint8_t* data, size_t bytes, int copies);
  void WriteAudio(const int16_t* samples, size_t count);  // interleaved stereo
  // The first failure, and why (from the log past `logFrom`).
  void SetFailed(const std::string& what, size_t logFrom = 0);
  // The first failure, when it is the sound's file kiv writes itself.
  void SoundFailed();
  std::string Cause(size_t logFrom) const;
  std::string ReadLog() const;
  bool WriteChapters(const std::string& file) const;
  // Muxes the video (and the sound) into the output: true when it did.
  bool Mux(bool withAudio, std::string& error);

  std::string path_, dir_, videoTemp_, audioTemp_, logTemp_, chaptersTemp_;
  // The output, opened by kiv (so that a name like /dev/stdout is kiv's):
  // the muxer's descriptor 3.
  int output_ = -1;
  bool regularOutput_ = true, createdOutput_ = false, muxed_ = false;
  VideoFormat format_;
  output::VideoFrames frames_out_;
  uint64_t frames_ = 0;
  Resampler resampler_{0};
  uint64_t audioFrames_ = 0;
  bool open_ = false, failed_ = false;
  std::string reason_;
  struct sigaction pipeAction_ = {};  // SIGPIPE's before recording, while it is ignored
  bool pipeIgnored_ = false;
  Encoder video_;
  output::WavWriter sound_;
  std::vector<Chapter> chapters_;
};

}  // namespace frontend

// --record FILE: the video with its sound (frontend/recorder.h).
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "frontend/options.h"
#include "frontend/recorder.h"
#include "frontend/sinks.h"

namespace frontend {

namespace {

class VideoSink : public Sink {
 public:
  explicit VideoSink(const Options& o)
      : file_(o.record),
        width_(o.frameWidth),
        height_(o.frameHeight),
        sharp_(o.fileFilter() == output::Filter::kSharp) {}

  std::vector<OutputFile> Files() const override { return {{"--record", file_}}; }
  bool HoldsThePresentation() const override { return true; }
  bool HearsAudio() const override { return true; }

  bool Check(const Options&, Problem& problem) override {
    // A file, a pipe or a FIFO (or /dev/null) takes a video; a device that
    // is no such thing would fail only once the whole run was recorded.
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) &&
        !(S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3)) {
      problem = {2,
                 "--record " + file_ + " is no file: the video goes to a file, a pipe, a FIFO or /dev/null"};
      return false;
    }
    if (width_ > 0 && (width_ % 2 || height_ % 2)) {
      problem = {2, "--record needs an even --frame-size, not " + std::to_string(width_) + "x" +
                        std::to_string(height_)};
      return false;
    }
    return true;
  }

  bool Open(Problem& problem) override {
    recorder_ = std::make_unique<Recorder>();
    const bool native = width_ == 0;
    std::string error;
    if (!recorder_->Open(file_, native ? output::kPictureWidth : width_,
                         native ? output::kPictureHeight : height_, error)) {
      problem = {1, "cannot record " + file_ + ": " + error};
      recorder_.reset();
      return false;
    }
    recorder_->SetSharp(sharp_);
    return true;
  }

  Need Needs(const pc::Machine&, bool presenting) override {
    return presenting ? Need::kInPlace : Need::kNothing;
  }

  void OnRetrace(Retrace& r) override {
    if (!r.presenting) return;
    // Nothing the picture is made of has changed since the last look at
    // it: the frame is repeated without another.
    const uint64_t version = r.machine.vga.PictureVersion();
    const bool repeat = version == version_;
    version_ = version;
    if (repeat) {
      recorder_->AddRepeat();
    } else {
      // The recorder compares the picture with the one before where it
      // lies in video memory: it needs no copy.
      const Pictures::Shown shown = r.pictures.InPlace();
      recorder_->AddFrame(shown.frame, shown.pixels);
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double) override {
    recorder_->AddAudio(stereo, frames, rateHz);
  }

  void Poll() override {
    if (recorder_ && recorder_->failed()) Fail(file_, recorder_->reason());
  }

  void Finish(const RunEnd& end) override {
    if (!recorder_) return;
    std::string why;
    if (!end.presented) {
      recorder_.reset();
    } else if (recorder_->Finish(why)) {
      std::fprintf(stderr, "kiv: recorded %s\n", file_.c_str());
    } else {
      Refail(file_, why);
    }
  }

  void Abort() override { recorder_.reset(); }

 private:
  std::string file_;
  int width_, height_;
  bool sharp_;
  std::unique_ptr<Recorder> recorder_;
  uint64_t version_ = 0;  // the VGA's picture at the last look
};

}  // namespace

std::unique_ptr<Sink> MakeVideoSink(const Options& o) { return std::make_unique<VideoSink>(o); }

}  // namespace frontend

// --record FILE: the video with its sound (frontend/recorder.h).
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "frontend/options.h"
#include "frontend/recorder.h"
#include "frontend/sinks.h"

namespace frontend {

namespace {

bool EndsWith(const std::string& s, const char* end) {
  const std::string e = end;
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

}  // namespace

// The chapters of a video from the run's scenes: each from its start in the
// video's time (the first from the video's start) to the next one's start,
// the last to the video's end. Scenes the video does not reach are left
// out, as is one that ends in its first half second (a video that starts
// as a scene ends).
std::vector<Chapter> SceneChapters(const std::vector<SceneStat>& scenes, double presentStart, double length) {
  std::vector<Chapter> chapters;
  for (size_t i = 0; i < scenes.size(); ++i) {
    const SceneStat& s = scenes[i];
    const double start = pc::TicksToSeconds(s.startTick) - presentStart;
    const double end = s.endTick ? pc::TicksToSeconds(s.endTick) - presentStart : length;
    if (end <= 0 || start >= length) continue;
    if (chapters.empty() && end < 0.5 && i + 1 < scenes.size()) continue;
    if (!chapters.empty()) chapters.back().end = std::max(start, chapters.back().start);
    chapters.push_back({s.name, chapters.empty() ? 0 : chapters.back().end, length});
  }
  return chapters;
}

namespace {

class VideoSink : public Sink {
 public:
  explicit VideoSink(const Options& o) : file_(o.record), filter_(o.fileFilter()) {
    format_.width = o.videoWidth;
    format_.height = o.videoHeight;
    format_.fps = o.fps;
    format_.lossless = o.lossless;
    format_.matroska = o.lossless || EndsWith(o.record, ".mkv") || EndsWith(o.record, ".MKV");
  }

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
    if (format_.lossless && (EndsWith(file_, ".mp4") || EndsWith(file_, ".MP4"))) {
      problem = {2, "--lossless writes Matroska (FFV1 and FLAC): name the file .mkv, not " + file_};
      return false;
    }
    return true;
  }

  bool Open(Problem& problem) override {
    recorder_ = std::make_unique<Recorder>();
    std::string error;
    if (!recorder_->Open(file_, format_, error)) {
      problem = {1, "cannot record " + file_ + ": " + error};
      recorder_.reset();
      return false;
    }
    return true;
  }

  Need Needs(const pc::Machine&, bool presenting) override {
    if (!presenting) return Need::kNothing;
    return filter_ == output::Filter::kNearest ? Need::kInPlace : Need::kCopy;
  }

  void OnRetrace(Retrace& r) override {
    if (!r.presenting) return;
    // Frame k of the video (at k / fps seconds) shows the picture on the
    // screen then: that of retrace n with n / 70 <= k / fps < (n + 1) / 70.
    // At 70 frames per second each retrace is one frame; at fewer, some
    // retraces are never shown.
    const uint64_t n = retraces_++;
    const auto firstFrame = [&](uint64_t retrace) {
      return (retrace * uint64_t(format_.fps) + pc::kRetraceHz - 1) / pc::kRetraceHz;
    };
    const int copies = int(firstFrame(n + 1) - firstFrame(n));
    if (copies == 0) return;
    // Nothing the picture is made of has changed since the last look at
    // it: the frame is repeated without another.
    const uint64_t version = r.machine.vga.PictureVersion();
    const bool repeat = version == version_ && recorder_->framesWritten() > 0;
    version_ = version;
    if (repeat) {
      recorder_->AddRepeat(copies);
    } else if (filter_ == output::Filter::kNearest) {
      // Scaled and converted by the recorder from the indices where they lie.
      const Pictures::Shown shown = r.pictures.InPlace();
      recorder_->AddFrame(shown.frame, shown.pixels, copies);
    } else {
      output::FitFrame(r.pictures.Rgb(), format_.width, format_.height, filter_, filtered_);
      recorder_->AddPicture(filtered_, copies);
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
      return;
    }
    const double length = double(recorder_->framesWritten()) / format_.fps;
    recorder_->SetChapters(SceneChapters(end.scenes, end.presentStart, length));
    if (recorder_->Finish(why)) {
      std::fprintf(stderr, "kiv: recorded %s\n", file_.c_str());
    } else {
      Refail(file_, why);
    }
  }

  void Abort() override { recorder_.reset(); }

 private:
  std::string file_;
  VideoFormat format_;
  output::Filter filter_;
  pc::Frame filtered_;  // the picture through filter_, when it is not nearest
  std::unique_ptr<Recorder> recorder_;
  uint64_t version_ = 0;   // the VGA's picture at the last look
  uint64_t retraces_ = 0;  // presented so far
};

}  // namespace

std::unique_ptr<Sink> MakeVideoSink(const Options& o) { return std::make_unique<VideoSink>(o); }

}  // namespace frontend

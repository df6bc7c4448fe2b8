#include "frontend/captures.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "frontend/options.h"
#include "frontend/recorder.h"
#include "output/png_writer.h"
#include "output/video_frame.h"

namespace frontend {

namespace fs = std::filesystem;

Captures::Captures(const Options& o)
    : frameWidth_(o.frameWidth),
      frameHeight_(o.frameHeight),
      filter_(o.fileFilter()),
      videoWidth_(o.videoWidth),
      videoHeight_(o.videoHeight),
      fps_(o.fps) {}

Captures::~Captures() {
  if (recorder_) std::fprintf(stderr, "%s\n", Stop().c_str());
}

fs::path Captures::Folder() {
  std::vector<fs::path> tries;
  if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures && *pictures)
    tries.push_back(fs::path(pictures) / "kiv");
  if (const char* home = std::getenv("HOME"); home && *home)
    tries.push_back(fs::path(home) / "Pictures" / "kiv");
  for (const fs::path& dir : tries) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (fs::is_directory(dir, ec)) return dir;
  }
  return ".";
}

fs::path Captures::FreshName(const fs::path& folder, const std::string& ext) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "kiv-%Y%m%d-%H%M%S", &local);
  std::error_code ec;
  fs::path name = folder / (std::string(stamp) + ext);
  for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n)
    name = folder / (std::string(stamp) + "-" + std::to_string(n) + ext);
  return name;
}

std::string Captures::Screenshot(const pc::Frame& shown) {
  const fs::path file = FreshName(Folder(), ".png");
  pc::Frame picture;
  const pc::Frame* out = &shown;
  if (frameWidth_ > 0) {
    output::FitFrame(shown, frameWidth_, frameHeight_, filter_, picture);
    out = &picture;
  }
  std::string reason;
  if (!output::WritePng(file.string(), *out, &reason))
    return "kiv: cannot write " + file.string() + ": " + reason;
  return "kiv: captured " + file.string();
}

std::string Captures::ToggleRecording() {
  if (recorder_) return Stop();
  file_ = FreshName(Folder(), ".mp4");
  VideoFormat format;
  format.width = videoWidth_;
  format.height = videoHeight_;
  format.fps = fps_;
  recorder_ = std::make_unique<Recorder>();
  std::string error;
  if (!recorder_->Open(file_.string(), format, error)) {
    recorder_.reset();
    return "kiv: cannot record " + file_.string() + ": " + error;
  }
  retraces_ = 0;
  return "kiv: recording " + file_.string() + " (Shift+F12 stops)";
}

void Captures::OnRetrace(const pc::IndexedFrame& frame, bool changed) {
  if (!recorder_) return;
  // As --record: frame k shows the screen at k / fps.
  const uint64_t n = retraces_++;
  const auto first = [&](uint64_t r) { return (r * uint64_t(fps_) + pc::kRetraceHz - 1) / pc::kRetraceHz; };
  const int copies = int(first(n + 1) - first(n));
  if (changed || recorder_->framesWritten() == 0)
    recorder_->AddFrame(frame, nullptr, copies);
  else
    recorder_->AddRepeat(copies);
}

void Captures::OnAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (recorder_) recorder_->AddAudio(stereo, frames, rateHz);
}

std::string Captures::Poll() {
  if (!recorder_ || !recorder_->failed()) return {};
  return Stop();
}

std::string Captures::Stop() {
  if (!recorder_) return {};
  std::string error;
  const bool ok = recorder_->framesWritten() > 0 && recorder_->Finish(error);
  if (recorder_->framesWritten() == 0) error = "nothing was recorded";
  recorder_.reset();
  return ok ? "kiv: recorded " + file_.string() : "kiv: cannot record " + file_.string() + ": " + error;
}

}  // namespace frontend

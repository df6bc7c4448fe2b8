// --frames DIR --every N: a PNG of every Nth presented retrace, encoded on a
// pool of threads; a frame that repeats the one before is a link to its file.
#include <cstring>

#include "frontend/options.h"
#include "frontend/sinks.h"
#include "output/frame_files.h"

namespace frontend {

namespace {

class FramesSink : public Sink {
 public:
  explicit FramesSink(const Options& o) : dir_(o.framesDir), every_(uint64_t(o.every)) {}

  std::vector<OutputFile> Files() const override {
    const uint64_t every = every_;
    auto holds = [every](const std::string& name) {
      unsigned long long n = 0;
      int end = 0;
      return name.size() == 15 && std::sscanf(name.c_str(), "frame%6llu.png%n", &n, &end) == 1 && end == 15 &&
             n % every == 0;
    };
    return {{"--frames", dir_, true, holds}};
  }
  bool HoldsThePresentation() const override { return true; }

  Need Needs(const pc::Machine& m, bool presenting) override {
    return presenting && m.frameCount() % every_ == 0 ? Need::kCopy : Need::kNothing;
  }

  void OnRetrace(Retrace& r) override {
    if (!r.presenting || r.machine.frameCount() % every_ != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame%06llu.png",
                  static_cast<unsigned long long>(r.machine.frameCount()));
    Write(dir_ / name, r.pictures);
  }

  void Poll() override {
    if (!pool_ || !pool_->failed()) return;
    std::string file, reason;
    pool_->Failure(file, reason);
    Fail(file, reason);
  }

  void Finish(const RunEnd&) override {
    if (!pool_) return;
    if (open_) pool_->Submit(std::move(open_));
    pool_->Finish();
    Poll();
  }

 private:
  // The job of the last picture collects the names of the frames that
  // repeat it until a different one comes.
  void Write(const std::filesystem::path& file, Pictures& pictures) {
    const bool indexed = pictures.indexedFiles();
    if (indexed && open_ && output::SamePicture(open_->picture, pictures.Indexed())) {
      open_->files.push_back(file);
      return;
    }
    if (!pool_) {
      const int threads = output::FrameFileWriter::DefaultThreads();
      pool_ = std::make_unique<output::FrameFileWriter>(threads, 2 * threads + 2);
    }
    if (open_) pool_->Submit(std::move(open_));
    open_ = pool_->Take();
    open_->indexed = indexed;
    if (indexed) {
      const pc::IndexedFrame& shown = pictures.Indexed();
      open_->picture.width = shown.width;
      open_->picture.height = shown.height;
      open_->picture.pixels.assign(shown.pixels.begin(), shown.pixels.end());
      std::memcpy(open_->picture.palette, shown.palette, sizeof shown.palette);
      open_->picture.colours = shown.colours;
      open_->width = pictures.frameWidth();
      open_->height = pictures.frameHeight();
    } else {
      const pc::Frame& picture = pictures.Picture();
      open_->rgb.width = picture.width;
      open_->rgb.height = picture.height;
      open_->rgb.rgb.assign(picture.rgb.begin(), picture.rgb.end());
    }
    open_->files.push_back(file);
  }

  std::filesystem::path dir_;
  uint64_t every_;
  std::unique_ptr<output::FrameFileWriter> pool_;
  std::unique_ptr<output::FrameFileWriter::Job> open_;
};

}  // namespace

std::unique_ptr<Sink> MakeFramesSink(const Options& o) { return std::make_unique<FramesSink>(o); }

}  // namespace frontend

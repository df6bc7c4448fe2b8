// --clip START-END FILE: an animated GIF, WebP or APNG of a span, to post.
//
// The frames go as an FLI stream (frontend/fli_frames.h: palette pictures,
// what changed from one to the next) at the clip's size into ffmpeg:
// - GIF: its delays are whole centiseconds (and browsers slow delays under
//   2 cs down to 10), so the clip runs at 50 frames a second, each 2 cs,
//   frame k the picture on the screen at START + k/50 (of every 7 retraces
//   5 are shown, and the clip keeps the show's time exactly). Every frame
//   keeps its own palette (at most 256 colours): the colours are exact.
// - WebP (lossless) and APNG (RGB): every retrace, 70 frames a second, the
//   colours exact; APNG's delays are 1/70 s, WebP's whole milliseconds (14
//   or 15, keeping the time).
// The clip is written beside its name and takes the name when complete.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/fli_frames.h"
#include "frontend/options.h"
#include "frontend/output_files.h"
#include "frontend/recorder.h"
#include "frontend/sinks.h"

namespace frontend {

namespace {

namespace fs = std::filesystem;

// ffmpeg's GIF encoder takes a palette frame's colours for transparency
// where it finds none free (colours of the show came out black): each
// frame's own colours are made its palette again (at most 256, so exact),
// without dithering and with nothing kept for transparency.
constexpr const char* kGifPalettes =
    ",format=rgb24,split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];"
    "[b][p]paletteuse=dither=none:new=1";

class ClipSink : public Sink {
 public:
  explicit ClipSink(const Options& o) : clip_(o.clip) {
    const std::string ext = fs::path(clip_.file).extension().string();
    gif_ = ext == ".gif";
    webp_ = ext == ".webp";
    fps_ = gif_ ? 50 : 70;
    // The 4:3 picture at the frame size (each mode's own size: 640x480).
    const int w = o.frameWidth ? o.frameWidth : output::kPictureWidth;
    const int h = o.frameWidth ? o.frameHeight : output::kPictureHeight;
    const output::Area a = output::PictureArea(w, h);
    width_ = a.width;
    height_ = a.height;
  }

  ~ClipSink() override { Remove(); }

  std::vector<OutputFile> Files() const override { return {{"--clip", clip_.file}}; }

  bool Check(const Options& o, Problem& problem) override {
    if (o.stopAt >= 0 && clip_.start >= o.stopAt) {
      problem = {2, "--clip from " + TimeText(clip_.start) + " starts at or after --stop-at " +
                        TimeText(o.stopAt) + ": " + clip_.file + " would stay empty"};
      return false;
    }
    return true;
  }

  bool Open(Problem& problem) override {
    if (!Recorder::Available()) {
      problem = {1,
                 "cannot write " + clip_.file + ": --clip needs the ffmpeg command (Debian package ffmpeg)"};
      return false;
    }
    fs::path dir = fs::path(clip_.file).parent_path();
    if (dir.empty()) dir = ".";
    temp_ = (dir / (".kiv-clip-" + fs::path(clip_.file).filename().string())).string();
    log_ = temp_ + ".log";
    return true;
  }

  Need Needs(const pc::Machine& m, bool) override { return Due(m) ? Need::kCopy : Need::kNothing; }

  void OnRetrace(Retrace& r) override {
    int copies = 0;
    while (Due(r.machine)) {
      ++copies;
      ++next_;
    }
    if (copies) Add(r.pictures, copies);
  }

  void Poll() override {}

  void Finish(const RunEnd& end) override {
    if (!encoder_.running()) {
      if (!failed())
        Fail(clip_.file, "the run ended at " + TimeText(end.machine.seconds()) + ", before the clip's start");
      return;
    }
    const bool ok = encoder_.Wait();
    std::error_code ec;
    if (!ok || writeFailed_) {
      Fail(clip_.file, "ffmpeg failed: " + FirstMessageLine(Slurp(log_), "it ended early"));
    } else {
      fs::rename(temp_, clip_.file, ec);
      if (ec) Fail(clip_.file, ec.message());
    }
    Remove();
  }

  void Abort() override {
    encoder_.Wait();
    Remove();
  }

 private:
  double FrameTime(uint64_t k) const { return clip_.start + double(k) / fps_; }
  // Frame k is due at the retrace on the screen at its time (the last at or
  // before it), while its time lies before the clip's end.
  bool Due(const pc::Machine& m) const {
    return FrameTime(next_) < clip_.end && OnScreenBy(m, FrameTime(next_));
  }

  void Add(Pictures& pictures, int copies) {
    if (writeFailed_) return;
    if (!encoder_.running() && !Start()) return;
    const pc::IndexedFrame& f = pictures.Indexed();
    // Through the PNGs' scaling map; a blank screen black.
    scaled_.assign(size_t(width_) * height_, 0);
    uint8_t palette[256 * 3] = {};
    int colours = 1;
    if (f.width && f.height) {
      if (mapFrom_[0] != f.width || mapFrom_[1] != f.height) {
        map_.Build(f.width, f.height, width_, height_);
        mapFrom_[0] = f.width;
        mapFrom_[1] = f.height;
      }
      for (int y = 0; y < height_; ++y)
        map_.ScaleRow(&f.pixels[size_t(map_.rows[size_t(y)]) * f.width], f.width,
                      &scaled_[size_t(y) * width_]);
      std::copy(f.palette, f.palette + sizeof palette, palette);
      colours = f.colours;
    }
    buffer_.resize(FliFrames::MaxFrameBytes(width_, height_));
    Write(buffer_.data(), fli_.Add(scaled_.data(), palette, colours, buffer_.data()));
    for (int c = 1; c < copies; ++c) Write(buffer_.data(), fli_.AddRepeat(buffer_.data()));
  }

  bool Start() {
    std::error_code ec;
    std::ofstream(log_).close();
    // Each frame lasts 1/fps: the FLI's own time is replaced.
    std::vector<std::string> args = {
        "ffmpeg",
        "-nostdin",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "flic",
        "-i",
        "pipe:0",
        "-vf",
        "setpts=N/(" + std::to_string(fps_) + "*TB)" + (gif_ ? kGifPalettes : ""),
        "-r",
        std::to_string(fps_)};
    if (gif_) {
      for (const char* a : {"-c:v", "gif", "-loop", "0", "-f", "gif"}) args.push_back(a);
    } else if (webp_) {
      for (const char* a :
           {"-c:v", "libwebp_anim", "-lossless", "1", "-compression_level", "4", "-loop", "0", "-f", "webp"})
        args.push_back(a);
    } else {
      for (const char* a :
           {"-c:v", "apng", "-pix_fmt", "rgb24", "-pred", "mixed", "-plays", "0", "-f", "apng"})
        args.push_back(a);
    }
    args.push_back("file:" + temp_);
    if (!encoder_.Start(args, log_, true)) {
      Fail(clip_.file, "cannot start ffmpeg");
      writeFailed_ = true;
      return false;
    }
    std::vector<uint8_t> header(FliFrames::kHeaderBytes);
    fli_.Begin(width_, height_, header.data());
    Write(header.data(), header.size());
    return true;
  }

  void Write(const uint8_t* data, size_t bytes) {
    if (writeFailed_) return;
    if (std::fwrite(data, 1, bytes, encoder_.input()) != bytes) {
      writeFailed_ = true;
      Fail(clip_.file, "ffmpeg failed: " + FirstMessageLine(Slurp(log_), "it ended early"));
    }
  }

  static std::string Slurp(const std::string& file) {
    std::ifstream f(file);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  void Remove() {
    std::error_code ec;
    if (!temp_.empty()) fs::remove(temp_, ec);
    if (!log_.empty()) fs::remove(log_, ec);
  }

  Clip clip_;
  bool gif_ = false, webp_ = false;
  int fps_ = 70;
  int width_ = 640, height_ = 480;
  std::string temp_, log_;
  Encoder encoder_;
  bool writeFailed_ = false;
  FliFrames fli_;
  uint64_t next_ = 0;  // the next frame
  output::ScaleMap map_;
  int mapFrom_[2] = {-1, -1};
  std::vector<uint8_t> scaled_, buffer_;
};

}  // namespace

std::unique_ptr<Sink> MakeClipSink(const Options& o) { return std::make_unique<ClipSink>(o); }

}  // namespace frontend

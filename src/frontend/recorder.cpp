#include "frontend/recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/output_files.h"
#include "output/frame_files.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

// Frames and audio blocks on their way to the worker: about a tenth of a
// second of the show.
constexpr size_t kMaxItems = 8;

// Lets a whole frame or more wait in the pipe, so that the two sides of it
// take turns less often.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

// x264 runs fastest with a few threads; more only wait on each other. The
// cores this process may run on bound them.
std::string EncoderThreads() {
  int n = int(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  return std::to_string(std::clamp(n, 1, 4));
}

// A file name as ffmpeg must read it: through its file protocol, so that no
// name is taken for another protocol ("pipe:1") or an option ("-x.mp4").
std::string FileUrl(const std::string& path) { return "file:" + path; }

// A fresh empty file for the recorder's own use, in `dir`.
std::string TempFile(const fs::path& dir, const char* what) {
  std::string name = (dir / (std::string(".kiv-record-") + what + "-XXXXXX")).string();
  int fd = mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

}  // namespace

bool Encoder::Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput) {
  int fds[2] = {-1, -1};
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput)
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.empty() ? "/dev/null" : logPath.c_str(),
                                   O_WRONLY | O_APPEND, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a Ctrl+C on the terminal reaches kiv alone, which
  // then ends the recording in order. Signals as they come by default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (withInput) ::close(fds[0]);
  if (rc != 0) {
    pid_ = -1;
    if (withInput) ::close(fds[1]);
    return false;
  }
  if (withInput) {
    WidenPipe(fds[1]);
    input_ = fdopen(fds[1], "w");
  }
  return true;
}

bool Encoder::Wait() {
  bool ok = true;
  if (input_ && std::fclose(input_) != 0) ok = false;
  input_ = nullptr;
  if (pid_ < 0) return ok;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return false;
  pid_ = -1;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Encoder::~Encoder() { Wait(); }

void Pal8Scaler::Convert(const pc::IndexedFrame& in, int width, int height, std::vector<uint8_t>& out) {
  const size_t pixels = size_t(width) * height;
  out.resize(pixels + 256 * 4);
  uint8_t* __restrict dst = out.data();
  uint8_t* palette = dst + pixels;
  std::memset(dst, 0, pixels);
  for (int i = 0; i < 256; ++i) {
    const bool shown = in.width && in.height && i < in.colours;
    const uint32_t argb =
        0xFF000000u |
        (shown ? uint32_t(in.palette[3 * i] << 16 | in.palette[3 * i + 1] << 8 | in.palette[3 * i + 2]) : 0u);
    std::memcpy(palette + 4 * i, &argb, 4);
  }
  if (in.width == 0 || in.height == 0) return;  // the screen is blank
  const int sw = in.width, sh = in.height;
  if (mapFrom_[0] != sw || mapFrom_[1] != sh || mapTo_[0] != width || mapTo_[1] != height) {
    map_.Build(sw, sh, width, height);
    mapFrom_[0] = sw;
    mapFrom_[1] = sh;
    mapTo_[0] = width;
    mapTo_[1] = height;
  }
  const int* __restrict xs = map_.columns.data();
  const uint8_t* src = in.pixels.data();
  int previous = -1;
  for (int y = 0; y < height; ++y, dst += width) {
    const int row = map_.rows[size_t(y)];
    if (row == previous) {
      std::memcpy(dst, dst - width, size_t(width));
      continue;
    }
    previous = row;
    const uint8_t* __restrict s = src + size_t(row) * sw;
    if (width == sw) {
      std::memcpy(dst, s, size_t(width));
    } else if (width == 2 * sw) {
      for (int x = 0; x < sw; ++x) dst[2 * x] = dst[2 * x + 1] = s[x];
    } else {
      for (int x = 0; x < width; ++x) dst[x] = s[xs[x]];
    }
  }
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
  Stop();
  video_.Wait();
  audio_.Wait();
  std::error_code ec;
  for (const std::string& temp : {videoTemp_, audioTemp_, logTemp_})
    if (!temp.empty()) fs::remove(temp, ec);
}

bool Recorder::Available() {
  Encoder probe;
  return probe.Start({"ffmpeg", "-version"}, "", false) && probe.Wait();
}

bool Recorder::Open(const std::string& path, int width, int height, std::string& error, int pipeWidth,
                    int pipeHeight) {
  if (!Available()) {
    error = "--record needs the ffmpeg command (Debian package ffmpeg)";
    return false;
  }
  path_ = path;
  width_ = width;
  height_ = height;
  if (pipeWidth > 0 && pipeHeight > 0) {
    pipeWidth_ = pipeWidth;
    pipeHeight_ = pipeHeight;
  }
  // The parts are kept beside the video, or in the temporary folder when the
  // video goes to a device.
  std::error_code ec;
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) dir = fs::temp_directory_path(ec);
  videoTemp_ = TempFile(dir, "video");
  audioTemp_ = TempFile(dir, "audio");
  logTemp_ = TempFile(dir, "log");
  if (videoTemp_.empty() || audioTemp_.empty() || logTemp_.empty()) {
    error = "cannot make a temporary file in " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = {"ffmpeg",
                                   "-nostdin",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "pal8",
                                   "-s",
                                   std::to_string(pipeWidth_) + "x" + std::to_string(pipeHeight_),
                                   "-r",
                                   "70",
                                   "-i",
                                   "pipe:0"};
  if (pipeWidth_ != width_ || pipeHeight_ != height_)  // whole pixels, as the pictures are scaled
    for (const std::string& a : {std::string("-vf"), "scale=" + std::to_string(width_) + ":" +
                                                         std::to_string(height_) + ":flags=neighbor"})
      args.push_back(a);
  for (const std::string& a : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads"})
    args.push_back(a);
  args.push_back(EncoderThreads());
  for (const std::string& a : {"-pix_fmt", "yuv420p", "-an", "-f", "mp4"}) args.push_back(a);
  args.push_back(FileUrl(videoTemp_));
  if (!video_.Start(args, logTemp_, true)) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  worker_ = std::thread([this] { Work(); });
  return true;
}

std::string Recorder::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

void Recorder::SetFailed(const std::string& what) {
  std::string log = ReadLog();
  std::lock_guard lock(mutex_);
  if (!reason_.empty()) return;
  reason_ = "ffmpeg failed " + what + ": " + FirstMessageLine(log, "it ended early");
  failed_ = true;
}

std::string Recorder::ReadLog() const {
  std::ifstream f(logTemp_);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Recorder::Item> Recorder::TakeFree() {
  std::unique_lock lock(mutex_);
  if (free_.empty() && items_ < kMaxItems) {
    ++items_;
    return std::make_unique<Item>();
  }
  freed_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<Item> item = std::move(free_.front());
  free_.pop_front();
  return item;
}

void Recorder::Push(std::unique_ptr<Item> item) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  queued_.notify_one();
}

void Recorder::AddFrame(const pc::IndexedFrame& frame) {
  if (!worker_.joinable()) return;
  std::unique_ptr<Item> item = TakeFree();
  item->isFrame = true;
  item->frame.width = frame.width;
  item->frame.height = frame.height;
  item->frame.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  std::memcpy(item->frame.palette, frame.palette, sizeof frame.palette);
  item->frame.colours = frame.colours;
  Push(std::move(item));
  ++frames_;
}

void Recorder::AddAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (!worker_.joinable()) return;
  PushAudio(resampler_.Convert(stereo, frames, rateHz));
}

void Recorder::PushAudio(const std::vector<int16_t>& audio) {
  if (audio.empty()) return;
  std::unique_ptr<Item> item = TakeFree();
  item->isFrame = false;
  item->audio.assign(audio.begin(), audio.end());
  Push(std::move(item));
  audioFrames_ += audio.size() / 2;
}

void Recorder::Work() {
  // A write into an ffmpeg that has gone fails with EPIPE here instead of
  // ending the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    std::unique_ptr<Item> item;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return !queue_.empty() || ending_; });
      if (queue_.empty()) break;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (item->isFrame)
      WriteFrame(item->frame);
    else
      WriteAudio(item->audio);
    {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(item));
    }
    freed_.notify_one();
  }
  if (!video_.Wait()) SetFailed("to encode the video");
  if (!audio_.Wait()) SetFailed("to encode the audio");
}

void Recorder::WriteFrame(pc::IndexedFrame& frame) {
  if (failed_) return;
  // Scenes that draw less often than the retrace repeat their picture: convert it once.
  if (pal8_.empty() || !output::SamePicture(frame, last_)) {
    scaler_.Convert(frame, pipeWidth_, pipeHeight_, pal8_);
    std::swap(frame, last_);
  }
  if (std::fwrite(pal8_.data(), 1, pal8_.size(), video_.input()) != pal8_.size())
    SetFailed("to encode the video");
}

void Recorder::WriteAudio(const std::vector<int16_t>& audio) {
  if (failed_) return;
  if (!audio_.running()) {
    const char* format = std::endian::native == std::endian::little ? "s16le" : "s16be";
    const std::vector<std::string> args = {"ffmpeg",
                                           "-nostdin",
                                           "-loglevel",
                                           "error",
                                           "-y",
                                           "-f",
                                           format,
                                           "-ar",
                                           std::to_string(kAudioRate),
                                           "-ac",
                                           "2",
                                           "-i",
                                           "pipe:0",
                                           "-c:a",
                                           "aac",
                                           "-aac_coder",
                                           "fast",
                                           "-b:a",
                                           "192k",
                                           "-f",
                                           "mp4",
                                           FileUrl(audioTemp_)};
    if (!audio_.Start(args, logTemp_, true)) {
      SetFailed("to start");
      return;
    }
  }
  if (std::fwrite(audio.data(), 2, audio.size(), audio_.input()) != audio.size())
    SetFailed("to encode the audio");
}

void Recorder::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_one();
  worker_.join();
}

bool Recorder::Finish(std::string& error) {
  if (!worker_.joinable()) return false;
  PushAudio(resampler_.Finish());
  Stop();
  if (failed_) {
    error = reason();
    return false;
  }
  if (frames_ == 0) {
    error = "nothing was recorded";
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel",        "error",
                                   "-y",     "-i",       FileUrl(videoTemp_)};
  if (audioFrames_ > 0) {
    args.push_back("-i");
    args.push_back(FileUrl(audioTemp_));
  }
  for (const char* a : {"-c", "copy", "-movflags", "+faststart", "-f", "mp4"}) args.push_back(a);
  args.push_back(FileUrl(path_));
  Encoder mux;
  if (!mux.Start(args, logTemp_, false) || !mux.Wait()) {
    SetFailed("to write the video");
    error = reason();
    return false;
  }
  return true;
}

}  // namespace frontend

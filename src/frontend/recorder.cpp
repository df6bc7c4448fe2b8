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

void Yuv420Scaler::Convert(const pc::Frame& in, int width, int height, std::vector<uint8_t>& out) {
  const size_t lumaSize = size_t(width) * height, chromaWidth = size_t(width / 2);
  const size_t chromaSize = chromaWidth * (height / 2);
  out.resize(lumaSize + 2 * chromaSize);
  uint8_t* outY = out.data();
  uint8_t* outU = outY + lumaSize;
  uint8_t* outV = outU + chromaSize;
  if (in.width == 0 || in.height == 0) {  // the screen is blank
    std::memset(outY, 16, lumaSize);
    std::memset(outU, 128, 2 * chromaSize);
    return;
  }
  const int sw = in.width, sh = in.height;
  const size_t n = size_t(sw) * sh;
  y_.resize(n);
  u_.resize(n);
  v_.resize(n);
  // Plain pointers: stores through uint8_t would otherwise make the compiler
  // reload every vector's data pointer.
  uint8_t* __restrict sy = y_.data();
  uint8_t* __restrict su = u_.data();
  uint8_t* __restrict sv = v_.data();
  const uint8_t* __restrict p = in.rgb.data();
  // A picture has few colours (the DAC's 256 at most in the graphics modes):
  // each is converted once and looked up after that.
  if (cache_.empty()) cache_.assign(kCacheSize, 0);
  uint64_t* __restrict cache = cache_.data();
  uint32_t lastKey = 0;
  uint64_t lastYuv = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = p[3 * i], g = p[3 * i + 1], b = p[3 * i + 2];
    const uint32_t key = r << 16 | g << 8 | b | 1u << 24;  // never 0, the empty entry
    if (key != lastKey) {
      uint64_t& e = cache[(key * 0x9E3779B1u) >> (32 - kCacheBits)];
      if (uint32_t(e >> 32) != key) {
        const int ri = int(r), gi = int(g), bi = int(b);
        const uint32_t y = uint32_t(((66 * ri + 129 * gi + 25 * bi + 128) >> 8) + 16);
        const uint32_t u = uint32_t(((-38 * ri - 74 * gi + 112 * bi + 128) >> 8) + 128);
        const uint32_t v = uint32_t(((112 * ri - 94 * gi - 18 * bi + 128) >> 8) + 128);
        e = uint64_t(key) << 32 | y << 16 | u << 8 | v;
      }
      lastKey = key;
      lastYuv = e;
    }
    sy[i] = uint8_t(lastYuv >> 16);
    su[i] = uint8_t(lastYuv >> 8);
    sv[i] = uint8_t(lastYuv);
  }
  map_.Build(sw, sh, width, height);
  const int* __restrict xs = map_.columns.data();
  const int* __restrict ys = map_.rows.data();
  const bool doubled = width == 2 * sw;  // 320 wide: every pixel twice, one chroma sample per pixel

  int previous = -1;
  for (int y = 0; y < height; ++y) {
    const int row = ys[y];
    uint8_t* __restrict dst = outY + size_t(y) * width;
    if (row == previous) {
      std::memcpy(dst, dst - width, width);
      continue;
    }
    previous = row;
    const uint8_t* __restrict src = sy + size_t(row) * sw;
    if (doubled) {
      for (int x = 0; x < sw; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
    } else {
      for (int x = 0; x < width; ++x) dst[x] = src[xs[x]];
    }
  }

  int previous0 = -1, previous1 = -1;
  for (int cy = 0; cy < height / 2; ++cy) {
    const int row0 = ys[2 * cy], row1 = ys[2 * cy + 1];
    uint8_t* __restrict dstU = outU + cy * chromaWidth;
    uint8_t* __restrict dstV = outV + cy * chromaWidth;
    if (row0 == previous0 && row1 == previous1) {
      std::memcpy(dstU, dstU - chromaWidth, chromaWidth);
      std::memcpy(dstV, dstV - chromaWidth, chromaWidth);
      continue;
    }
    previous0 = row0;
    previous1 = row1;
    const uint8_t* __restrict u0 = su + size_t(row0) * sw;
    const uint8_t* __restrict u1 = su + size_t(row1) * sw;
    const uint8_t* __restrict v0 = sv + size_t(row0) * sw;
    const uint8_t* __restrict v1 = sv + size_t(row1) * sw;
    if (doubled) {
      for (size_t cx = 0; cx < chromaWidth; ++cx) {
        dstU[cx] = uint8_t((u0[cx] + u1[cx] + 1) >> 1);
        dstV[cx] = uint8_t((v0[cx] + v1[cx] + 1) >> 1);
      }
    } else {
      for (size_t cx = 0; cx < chromaWidth; ++cx) {
        const int c0 = xs[2 * cx], c1 = xs[2 * cx + 1];
        dstU[cx] = uint8_t((u0[c0] + u0[c1] + u1[c0] + u1[c1] + 2) >> 2);
        dstV[cx] = uint8_t((v0[c0] + v0[c1] + v1[c0] + v1[c1] + 2) >> 2);
      }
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

bool Recorder::Open(const std::string& path, int width, int height, std::string& error) {
  if (!Available()) {
    error = "--record needs the ffmpeg command (Debian package ffmpeg)";
    return false;
  }
  path_ = path;
  width_ = width;
  height_ = height;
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
  const std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-s",
                                         std::to_string(width_) + "x" + std::to_string(height_),
                                         "-r",
                                         "70",
                                         "-i",
                                         "pipe:0",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-crf",
                                         "18",
                                         "-threads",
                                         EncoderThreads(),
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-an",
                                         "-f",
                                         "mp4",
                                         FileUrl(videoTemp_)};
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

void Recorder::AddFrame(const pc::Frame& frame) {
  if (!worker_.joinable()) return;
  std::unique_ptr<Item> item = TakeFree();
  item->isFrame = true;
  item->frame.width = frame.width;
  item->frame.height = frame.height;
  item->frame.rgb.assign(frame.rgb.begin(), frame.rgb.end());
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

void Recorder::WriteFrame(pc::Frame& frame) {
  if (failed_) return;
  // Scenes that draw less often than the retrace repeat their picture: convert it once.
  if (yuv_.empty() || frame.width != last_.width || frame.height != last_.height || frame.rgb != last_.rgb) {
    scaler_.Convert(frame, width_, height_, yuv_);
    std::swap(frame, last_);
  }
  if (std::fwrite(yuv_.data(), 1, yuv_.size(), video_.input()) != yuv_.size())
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

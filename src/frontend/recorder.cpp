#include "frontend/recorder.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "frontend/output_files.h"
#include "output/frame_files.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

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
    // Large writes: each one wakes the encoder, and the sound comes a few KB at a time.
    if (input_) std::setvbuf(input_, nullptr, _IOFBF, size_t(1) << 17);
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
  out.resize(Bytes(width, height));
  Convert(in, width, height, out.data());
}

void Pal8Scaler::Convert(const pc::IndexedFrame& in, int width, int height, uint8_t* out) {
  const size_t pixels = size_t(width) * height;
  uint8_t* __restrict dst = out;
  uint8_t* palette = dst + pixels;
  for (int i = 0; i < 256; ++i) {
    const bool shown = in.width && in.height && i < in.colours;
    const uint32_t argb =
        0xFF000000u |
        (shown ? uint32_t(in.palette[3 * i] << 16 | in.palette[3 * i + 1] << 8 | in.palette[3 * i + 2]) : 0u);
    std::memcpy(palette + 4 * i, &argb, 4);
  }
  if (in.width == 0 || in.height == 0) {  // the screen is blank
    std::memset(dst, 0, pixels);
    return;
  }
  const int sw = in.width, sh = in.height;
  if (mapFrom_[0] != sw || mapFrom_[1] != sh || mapTo_[0] != width || mapTo_[1] != height) {
    map_.Build(sw, sh, width, height);
    mapFrom_[0] = sw;
    mapFrom_[1] = sh;
    mapTo_[0] = width;
    mapTo_[1] = height;
  }
  const uint8_t* src = in.pixels.data();
  int previous = -1;
  for (int y = 0; y < height; ++y, dst += width) {
    const int row = map_.rows[size_t(y)];
    if (row == previous) {
      std::memcpy(dst, dst - width, size_t(width));
      continue;
    }
    previous = row;
    map_.ScaleRow(src + size_t(row) * sw, sw, dst);
  }
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
  video_.Wait();
  audio_.Wait();
  std::error_code ec;
  for (const std::string& temp : {videoTemp_, audioTemp_, logTemp_})
    if (!temp.empty()) fs::remove(temp, ec);
  if (pipeIgnored_) sigaction(SIGPIPE, &pipeAction_, nullptr);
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
  for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads"})
    args.push_back(a);
  args.push_back(EncoderThreads());
  for (const char* a : {"-pix_fmt", "yuv420p", "-an", "-f", "mp4"}) args.push_back(a);
  args.push_back(FileUrl(videoTemp_));
  if (!video_.Start(args, logTemp_, true)) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // A write into an ffmpeg that has gone fails with EPIPE instead of ending the program.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  pipeIgnored_ = sigaction(SIGPIPE, &ignore, &pipeAction_) == 0;
  open_ = true;
  return true;
}

void Recorder::SetFailed(const std::string& what) {
  if (failed_) return;
  reason_ = "ffmpeg failed " + what + ": " + FirstMessageLine(ReadLog(), "it ended early");
  failed_ = true;
}

std::string Recorder::ReadLog() const {
  std::ifstream f(logTemp_);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Recorder::AddFrame(const pc::IndexedFrame& frame) {
  if (!open_ || failed_) return;
  WriteFrame(frame);
  ++frames_;
}

void Recorder::AddAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (!open_ || failed_) return;
  WriteAudio(resampler_.Convert(stereo, frames, rateHz));
}

void Recorder::WriteFrame(const pc::IndexedFrame& frame) {
  if (buffers_.empty()) {
    frameBytes_ = Pal8Scaler::Bytes(pipeWidth_, pipeHeight_);
    const int fd = fileno(video_.input());
    const int size = fcntl(fd, F_GETPIPE_SZ);
    pipeBytes_ = size > 0 ? size_t(size) : size_t(1) << 20;
    const size_t page = 4096, rounded = (frameBytes_ + page - 1) / page * page;
    buffers_.resize(pipeBytes_ / frameBytes_ + 3);
    // One block, touched once before recording, in huge pages where the
    // system gives them: pinning its pages for the pipe is cheaper then.
    const size_t huge = size_t(2) << 20, bytes = (rounded * buffers_.size() + huge - 1) / huge * huge;
    block_ = {static_cast<uint8_t*>(std::aligned_alloc(huge, bytes)), std::free};
#ifdef MADV_HUGEPAGE
    madvise(block_.get(), bytes, MADV_HUGEPAGE);
#endif
    std::memset(block_.get(), 0, bytes);
    for (size_t i = 0; i < buffers_.size(); ++i) buffers_[i].data = block_.get() + i * rounded;
    current_ = buffers_.size() - 1;
  }
  // Scenes that draw less often than the retrace repeat their picture: convert it once.
  if (sent_ == 0 || !output::SamePicture(frame, last_)) {
    current_ = (current_ + 1) % buffers_.size();
    const PipeBuffer& b = buffers_[current_];
    if (b.sent && sent_ - b.sentUpTo < pipeBytes_) splice_ = false;  // ffmpeg may not have read it yet
    scaler_.Convert(frame, pipeWidth_, pipeHeight_, buffers_[current_].data);
    last_.width = frame.width;
    last_.height = frame.height;
    last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    std::memcpy(last_.palette, frame.palette, sizeof frame.palette);
    last_.colours = frame.colours;
  }
  if (!SendFrame(buffers_[current_].data)) SetFailed("to encode the video");
  buffers_[current_].sentUpTo = sent_;
  buffers_[current_].sent = true;
}

bool Recorder::SendFrame(const uint8_t* data) {
  const int fd = fileno(video_.input());
  size_t done = 0;
  while (done < frameBytes_) {
    ssize_t n;
    if (splice_) {
      iovec v = {const_cast<uint8_t*>(data + done), frameBytes_ - done};
      n = vmsplice(fd, &v, 1, SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EAGAIN) {
        // The pipe is full: let ffmpeg take a few frames' worth before the
        // next try, instead of waking at every page it reads.
        const timespec wait = {0, 3000000};
        nanosleep(&wait, nullptr);
        continue;
      }
      if (n < 0 && errno != EINTR) {
        splice_ = false;  // not a pipe that takes pages: copies
        continue;
      }
    } else {
      n = ::write(fd, data + done, frameBytes_ - done);
      if (n < 0 && errno != EINTR) return false;
    }
    if (n > 0) done += size_t(n);
  }
  sent_ += frameBytes_;
  return true;
}

void Recorder::WriteAudio(const std::vector<int16_t>& audio) {
  if (failed_ || audio.empty()) return;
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
                                           std::to_string(std::lround(resampler_.outputRate())),
                                           "-ac",
                                           "2",
                                           "-i",
                                           "pipe:0",
                                           "-af",
                                           "aresample=resampler=soxr",
                                           "-ar",
                                           std::to_string(kAudioRate),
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
  audioFrames_ += audio.size() / 2;
  if (std::fwrite(audio.data(), 2, audio.size(), audio_.input()) != audio.size())
    SetFailed("to encode the audio");
}

bool Recorder::Finish(std::string& error) {
  if (!open_) return false;
  open_ = false;
  WriteAudio(resampler_.Finish());
  if (!video_.Wait()) SetFailed("to encode the video");
  if (!audio_.Wait()) SetFailed("to encode the audio");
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

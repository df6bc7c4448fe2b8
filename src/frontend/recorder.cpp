#include "frontend/recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The cores the encoders (and the recorder's sending thread) run on: those
// this process may use, less the one the emulation runs on when at least
// three stay. Encoder threads that share its core push the emulation's
// memory out of the core's caches each time it waits for them (its own
// processor time grew by half or more), and the emulation, woken on a core
// they do not use, keeps to it.
cpu_set_t EncoderCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    for (int i = 0, n = int(std::thread::hardware_concurrency()); i < n && i < CPU_SETSIZE; ++i)
      CPU_SET(i, &set);
    return set;
  }
  const int own = sched_getcpu();
  if (own >= 0 && own < CPU_SETSIZE && CPU_ISSET(own, &set) && CPU_COUNT(&set) >= 4) CPU_CLR(own, &set);
  return set;
}

// x264 runs fastest with a few threads; more only wait on each other. The
// cores the encoders may run on bound them.
std::string EncoderThreads(const cpu_set_t& cores) {
  return std::to_string(std::clamp(CPU_COUNT(&cores), 1, 4));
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

bool Encoder::Start(const std::vector<std::string>& args, const std::string& logPath, bool withInput,
                    const cpu_set_t* cores) {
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
  // The child keeps the cores of the thread that starts it.
  cpu_set_t own;
  const bool moved =
      cores && sched_getaffinity(0, sizeof own, &own) == 0 && sched_setaffinity(0, sizeof *cores, cores) == 0;
  int rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
  if (moved) sched_setaffinity(0, sizeof own, &own);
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
    // Large writes: each one wakes the encoder, and the sound comes a few KB
    // at a time. (Without a buffer of its own the C library keeps to 4 KB.)
    const size_t bytes = size_t(1) << 18;
    buffer_ = std::make_unique<char[]>(bytes);
    if (input_) std::setvbuf(input_, buffer_.get(), _IOFBF, bytes);
  }
  return true;
}

bool Encoder::Wait() {
  bool ok = true;
  if (input_ && std::fclose(input_) != 0) ok = false;
  input_ = nullptr;
  buffer_.reset();
  if (pid_ < 0) return ok;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return false;
  pid_ = -1;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Encoder::~Encoder() { Wait(); }

namespace {

void Put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

}  // namespace

// Copies with stores that go past the caches (a cache line at a time where
// `dst` allows): the recorder's frames are read by ffmpeg on another core and
// never again here, and each would otherwise push 64 KB or more of the
// emulation's memory out of the caches.
static void StreamCopy(uint8_t* dst, const uint8_t* src, size_t bytes) {
#ifdef __SSE2__
  size_t i = 0;
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
  if (head) {
    i = std::min(head, bytes);
    std::memcpy(dst, src, i);
  }
  for (; i + 64 <= bytes; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  if (i < bytes) std::memcpy(dst + i, src + i, bytes - i);
  _mm_sfence();  // in memory before the pipe is given the pages
#else
  std::memcpy(dst, src, bytes);
#endif
}

void BmpFrame::WriteHeader(int width, int height, const uint8_t* palette, int colours, uint8_t* out) {
  const uint32_t image = uint32_t(Stride(width) * size_t(height));
  std::memset(out, 0, kHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, uint32_t(kHeaderBytes) + image);  // the file's size
  Put32(out + 10, uint32_t(kHeaderBytes));         // where the rows begin
  Put32(out + 14, 40);                             // the information header's size
  Put32(out + 18, uint32_t(width));
  Put32(out + 22, uint32_t(-height));  // rows from the top down
  Put16(out + 26, 1);                  // one plane
  Put16(out + 28, 8);                  // bits a pixel
  Put32(out + 34, image);              // no compression: the rows' size
  Put32(out + 38, 2835);               // 72 dots an inch
  Put32(out + 42, 2835);
  Put32(out + 46, 256);  // colours in the table
  uint8_t* table = out + 54;
  for (int i = 0; i < 256; ++i, table += 4) {
    const bool shown = i < colours;
    table[0] = shown ? palette[3 * i + 2] : 0;
    table[1] = shown ? palette[3 * i + 1] : 0;
    table[2] = shown ? palette[3 * i] : 0;
    table[3] = 0;
  }
}

size_t BmpFrame::Convert(const pc::IndexedFrame& in, int width, int height, std::vector<uint8_t>& out) {
  const bool native = width == 0 || height == 0;
  out.resize(
      Bytes(native ? std::max<int>(in.width, 1) : width, native ? std::max<int>(in.height, 1) : height));
  return Convert(in, width, height, out.data());
}

size_t BmpFrame::Convert(const pc::IndexedFrame& in, int width, int height, uint8_t* out) {
  const bool blank = in.width == 0 || in.height == 0;
  if (width == 0 || height == 0) {
    width = blank ? 1 : in.width;
    height = blank ? 1 : in.height;
  }
  WriteHeader(width, height, in.palette, blank ? 0 : in.colours, out);
  const size_t stride = Stride(width);
  uint8_t* __restrict dst = out + kHeaderBytes;
  if (blank) {  // the screen is switched off
    std::memset(dst, 0, stride * size_t(height));
    return Bytes(width, height);
  }
  const int sw = in.width, sh = in.height;
  const uint8_t* src = in.pixels.data();
  if (sw == width && sh == height && stride == size_t(width)) {
    StreamCopy(dst, src, size_t(width) * size_t(height));
    return Bytes(width, height);
  }
  if (mapFrom_[0] != sw || mapFrom_[1] != sh || mapTo_[0] != width || mapTo_[1] != height) {
    map_.Build(sw, sh, width, height);
    mapFrom_[0] = sw;
    mapFrom_[1] = sh;
    mapTo_[0] = width;
    mapTo_[1] = height;
  }
  int previous = -1;
  for (int y = 0; y < height; ++y, dst += stride) {
    if (stride > size_t(width)) std::memset(dst + width, 0, stride - size_t(width));
    const int row = map_.rows[size_t(y)];
    if (row == previous) {
      std::memcpy(dst, dst - stride, size_t(width));
      continue;
    }
    previous = row;
    map_.ScaleRow(src + size_t(row) * sw, sw, dst);
  }
  return Bytes(width, height);
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
  StopSending();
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
  pipeWidth_ = std::max(pipeWidth, 0);
  pipeHeight_ = pipeWidth_ ? std::max(pipeHeight, 0) : 0;
  if (pipeHeight_ == 0) pipeWidth_ = 0;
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
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",    "-framerate",
                                   "70",     "-f",       "bmp_pipe",  "-i",    "pipe:0"};
  // Whole pixels, as the pictures are scaled, and straight to the encoder's
  // format: after a change of size ffmpeg would otherwise scale to pal8 (with
  // dithering) and convert again.
  if (pipeWidth_ != width_ || pipeHeight_ != height_)
    for (const std::string& a :
         {std::string("-vf"), "scale=" + std::to_string(width_) + ":" + std::to_string(height_) +
                                  ":flags=neighbor,format=yuv420p"})
      args.push_back(a);
  for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads"})
    args.push_back(a);
  cores_ = EncoderCores();
  args.push_back(EncoderThreads(cores_));
  for (const char* a : {"-pix_fmt", "yuv420p", "-an", "-f", "mp4"}) args.push_back(a);
  args.push_back(FileUrl(videoTemp_));
  if (!video_.Start(args, logTemp_, true, &cores_)) {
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

void Recorder::AddAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (!open_ || failed_) return;
  WriteAudio(resampler_.Convert(stereo, frames, rateHz));
}

void Recorder::AddFrame(const pc::IndexedFrame& frame) {
  if (!open_ || failed_) return;
  pc::IndexedFrame blank;
  const pc::IndexedFrame* in = &frame;
  if (frame.width == 0 || frame.height == 0) {  // black at the size before
    blank.width = uint16_t(lastWidth_);
    blank.height = uint16_t(lastHeight_);
    blank.pixels.assign(size_t(lastWidth_) * size_t(lastHeight_), 0);
    in = &blank;
  }
  const int width = pipeWidth_ ? pipeWidth_ : in->width, height = pipeWidth_ ? pipeHeight_ : in->height;
  const size_t bytes = BmpFrame::Bytes(width, height);
  uint8_t* at = Place(bytes);
  bmp_.Convert(*in, width, height, at);
  lastWidth_ = in->width;
  lastHeight_ = in->height;
  Queue(bytes);
}

uint8_t* Recorder::Place(size_t bytes) {
  if (!ring_) {
    const int fd = fileno(video_.input());
    const int size = fcntl(fd, F_GETPIPE_SZ);
    pipeBytes_ = size > 0 ? size_t(size) : size_t(1) << 20;
    largest_ = std::max(BmpFrame::Bytes(kMaxWidth, kMaxHeight), BmpFrame::Bytes(pipeWidth_, pipeHeight_));
    // One block, touched once before recording, in huge pages where the
    // system gives them: pinning its pages for the pipe is cheaper then.
    const size_t huge = size_t(2) << 20;
    ringBytes_ = std::max(kRingBytes, (pipeBytes_ + 4 * largest_ + huge - 1) / huge * huge);
    ring_ = {static_cast<uint8_t*>(std::aligned_alloc(huge, ringBytes_)), std::free};
#ifdef MADV_HUGEPAGE
    madvise(ring_.get(), ringBytes_, MADV_HUGEPAGE);
#endif
    std::memset(ring_.get(), 0, ringBytes_);
    sender_ = std::thread([this] { SendFrames(); });
  }
  // A frame lies in one piece: one that would pass the ring's end begins
  // the next round.
  const uint64_t end = next_;  // of the frames queued
  uint64_t at = end;
  if (at % ringBytes_ + bytes > ringBytes_) at += ringBytes_ - at % ringBytes_;
  // Bytes of the ring are written again only when the frames over them have
  // been sent and more than the pipe holds after them (so ffmpeg has read
  // them); the unused ends of up to two rounds lie between. Once it has to
  // wait, the emulation waits for half the ring: it runs in long stretches,
  // each of which begins with its memory out of the core's caches.
  const uint64_t usable = ringBytes_ - pipeBytes_ - 2 * largest_;
  auto room = [&](uint64_t want) { return at + want <= sentTo_.load() + usable; };
  if (!room(bytes)) {
    // No more than sending all that is queued makes.
    const uint64_t want = std::clamp<uint64_t>(ringBytes_ / 2, bytes, usable - (at - end));
    std::unique_lock<std::mutex> lock(mutex_);
    roomAt_ = at + want - usable;  // sentTo_ then
    producerWaiting_ = true;
    roomMade_.wait(lock, [&] { return sendFailed_ || room(want); });
    producerWaiting_ = false;
  }
  next_ = at;
  return ring_.get() + at % ringBytes_;
}

void Recorder::Queue(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({next_, bytes, next_ + ((bytes + 63) & ~uint64_t(63))});
    next_ = queue_.back().end;
  }
  framesQueued_.notify_one();
  ++frames_;
  if (sendFailed_) SetFailed("to encode the video");
}

void Recorder::SendFrames() {
  // Signals are for the emulation's thread, and the thread keeps off its
  // core, as the encoders do.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  sched_setaffinity(0, sizeof cores_, &cores_);
  std::deque<QueuedFrame> frames;
  for (;;) {
    {
      // All that is queued at once: the emulation seldom finds the lock taken.
      std::unique_lock<std::mutex> lock(mutex_);
      framesQueued_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      frames.swap(queue_);
    }
    for (; !frames.empty(); frames.pop_front()) {
      const QueuedFrame& f = frames.front();
      if (!SendFrame(ring_.get() + f.at % ringBytes_, f.bytes)) {
        sendFailed_ = true;
        std::lock_guard<std::mutex> lock(mutex_);
        roomMade_.notify_one();
        return;
      }
      sentTo_ = f.end;
      // The emulation checks for room with the lock held before it waits.
      if (producerWaiting_ && sentTo_ >= roomAt_) {
        std::lock_guard<std::mutex> lock(mutex_);
        roomMade_.notify_one();
      }
    }
  }
}

void Recorder::StopSending() {
  if (!sender_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  framesQueued_.notify_one();
  sender_.join();
  if (sendFailed_) SetFailed("to encode the video");
}

bool Recorder::SendFrame(const uint8_t* data, size_t bytes) {
  const int fd = fileno(video_.input());
  size_t done = 0;
  while (done < bytes) {
    ssize_t n;
    if (splice_) {
      iovec v = {const_cast<uint8_t*>(data + done), bytes - done};
      n = vmsplice(fd, &v, 1, SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EAGAIN) {
        // The pipe is full: sleep while ffmpeg takes half to three quarters
        // of it, instead of waking at every page it reads. Each wake costs
        // more than the frames it lets through, and an empty pipe keeps
        // ffmpeg waiting: the sleep follows what is left on waking.
        const timespec wait = {0, long(nap_)};
        nanosleep(&wait, nullptr);
        int left = 0;
        if (ioctl(fd, FIONREAD, &left) == 0) {
          if (size_t(left) < pipeBytes_ / 4)
            nap_ = std::max(nap_ * 3 / 4, 1e6);
          else if (size_t(left) > pipeBytes_ / 2)
            nap_ = std::min(nap_ * 5 / 4, 2e7);
        }
        continue;
      }
      if (n < 0 && errno != EINTR) {
        splice_ = false;  // not a pipe that takes pages: copies
        continue;
      }
    } else {
      n = ::write(fd, data + done, bytes - done);
      if (n < 0 && errno != EINTR) return false;
    }
    if (n > 0) done += size_t(n);
  }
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
    if (!audio_.Start(args, logTemp_, true, &cores_)) {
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
  StopSending();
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

#include "frontend/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// The cores the encoders run on: those this process may use, less the one
// the emulation runs on when at least three stay. Encoder threads that
// share its core push the emulation's memory out of the core's caches each
// time it waits for them (its own processor time grew by half or more), and
// the emulation, woken on a core they do not use, keeps to it.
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

// The parts of the video go into fragmented MP4 (a fragment from each key
// frame on): an encoder that dies leaves the fragments it completed, which
// the video then keeps; the joined video is the same either way. (The
// sound's file stays whole MP4: only there does the AAC encoder's start-up
// delay reach the video, as the trim of its first samples.)
constexpr const char* kFragments = "frag_keyframe+empty_moov";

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
                    const cpu_set_t* cores, int output) {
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
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a Ctrl+C on the terminal reaches kiv alone, which
  // then ends the recording in order. Signals as they come by default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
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

void Encoder::CloseInput() {
  if (input_ && std::fclose(input_) != 0) inputFailed_ = true;
  input_ = nullptr;
  buffer_.reset();
}

bool Encoder::Wait() {
  CloseInput();
  bool ok = !inputFailed_;
  if (pid_ < 0) return ok;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return false;
  pid_ = -1;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Encoder::~Encoder() { Wait(); }

Recorder::Recorder() = default;

Recorder::~Recorder() {
  SendAll();
  for (Encoder& part : parts_) part.Wait();
  audio_.Wait();
  std::error_code ec;
  for (const std::string& temp : partTemps_) fs::remove(temp, ec);
  for (const std::string& temp : {listTemp_, audioTemp_, logTemp_})
    if (!temp.empty()) fs::remove(temp, ec);
  if (pipeIgnored_) sigaction(SIGPIPE, &pipeAction_, nullptr);
  if (output_ >= 0) ::close(output_);
  // A video never muxed leaves no file where there was none.
  if (createdOutput_ && regularOutput_ && !muxed_) fs::remove(path_, ec);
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
  // kiv opens the output itself: names such as /dev/stdout are its own, a
  // FIFO must have a reader now, and the run never ends in a wait for one.
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(path, ec));
  output_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (output_ < 0) {
    error = errno == ENXIO ? "no process reads the FIFO" : std::strerror(errno);
    return false;
  }
  createdOutput_ = !existed;
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  regularOutput_ = fstat(output_, &st) == 0 && S_ISREG(st.st_mode);
  // The parts are kept beside the video, or in the temporary folder when the
  // video goes elsewhere than a file of that name (a pipe, /dev/stdout).
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (!regularOutput_ || !fs::is_regular_file(fs::symlink_status(path, ec)))
    dir = fs::temp_directory_path(ec);
  dir_ = dir.string();
  audioTemp_ = TempFile(dir, "audio");
  logTemp_ = TempFile(dir, "log");
  if (audioTemp_.empty() || logTemp_.empty()) {
    error = "cannot make a temporary file in " + dir_ + ": " + std::strerror(errno);
    return false;
  }
  cores_ = EncoderCores();
  // A write into an ffmpeg that has gone fails with EPIPE instead of ending the program.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  pipeIgnored_ = sigaction(SIGPIPE, &ignore, &pipeAction_) == 0;
  open_ = true;
  return true;
}

bool Recorder::StartPart(int width, int height) {
  const std::string temp = TempFile(dir_, "video");
  if (temp.empty()) {
    reason_ = "cannot make a temporary file in " + dir_ + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  partTemps_.push_back(temp);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                   "-f",     "flic",     "-i",        "pipe:0"};
  // Whole pixels, as the pictures are scaled, and straight to the encoder's
  // format (ffmpeg would otherwise scale to pal8, with dithering, and convert again).
  if (width != width_ || height != height_) {
    const std::string size = std::to_string(width_) + ":" + std::to_string(height_);
    std::string scale = "scale=" + size + ":flags=neighbor";
    if (sharp_ && (width_ % width || height_ % height)) {
      const int k = std::max(1, std::min(width_ / width, height_ / height));
      scale = "scale=" + std::to_string(width * k) + ":" + std::to_string(height * k) +
              ":flags=neighbor,scale=" + size +
              ":flags=" + (k * width > width_ || k * height > height_ ? "area" : "bilinear");
    }
    args.push_back("-vf");
    args.push_back(scale + ",format=yuv420p");
  }
  for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads"})
    args.push_back(a);
  args.push_back(EncoderThreads(cores_));
  for (const char* a : {"-pix_fmt", "yuv420p", "-an", "-movflags", kFragments, "-f", "mp4"})
    args.push_back(a);
  args.push_back(FileUrl(temp));
  // The part before ends once all of it is sent.
  if (!parts_.empty()) pending_.push_back({next_, 0, &parts_.back(), true});
  parts_.emplace_back();
  if (!parts_.back().Start(args, logTemp_, true, &cores_)) {
    SetFailed("to start");
    return false;
  }
  uint8_t* at = Place(FliFrames::kHeaderBytes);
  fli_.Begin(width, height, at);
  Queue(FliFrames::kHeaderBytes);
  return true;
}

void Recorder::SetFailed(const std::string& what, size_t logFrom) {
  if (failed_) return;
  reason_ = "ffmpeg failed " + what + ": " + Cause(logFrom);
  failed_ = true;
}

std::string Recorder::Cause(size_t logFrom) const {
  // A full disk says nothing in a log that could not be written.
  struct statvfs space {};
  if ((statvfs(dir_.c_str(), &space) == 0 && space.f_bavail == 0) ||
      (output_ >= 0 && regularOutput_ && fstatvfs(output_, &space) == 0 && space.f_bavail == 0))
    return std::strerror(ENOSPC);
  const std::string log = ReadLog();
  return FirstMessageLine(log.substr(std::min(logFrom, log.size())), "it ended early");
}

std::string Recorder::ReadLog() const {
  std::ifstream f(logTemp_);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Recorder::AddAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (!open_ || failed_) return;
  if (resampler_.PassesUnchanged(rateHz)) return WriteAudio(stereo, 2 * frames);
  const std::vector<int16_t>& out = resampler_.Convert(stereo, frames, rateHz);
  WriteAudio(out.data(), out.size());
}

void Recorder::AddFrame(const pc::IndexedFrame& frame, const uint8_t* shown) {
  if (!open_ || failed_) return;
  const bool blank = frame.width == 0 || frame.height == 0;  // black at the size before
  const int sw = blank ? lastWidth_ : frame.width, sh = blank ? lastHeight_ : frame.height;
  const int width = pipeWidth_ ? pipeWidth_ : sw, height = pipeWidth_ ? pipeHeight_ : sh;
  const uint8_t* pixels = shown ? shown : frame.pixels.data();
  const size_t area = size_t(width) * size_t(height);
  if (blank) {
    scaled_.assign(area, 0);
    pixels = scaled_.data();
  } else if (width != sw || height != sh) {
    if (mapFrom_[0] != sw || mapFrom_[1] != sh || mapTo_[0] != width || mapTo_[1] != height) {
      map_.Build(sw, sh, width, height);
      mapFrom_[0] = sw;
      mapFrom_[1] = sh;
      mapTo_[0] = width;
      mapTo_[1] = height;
    }
    scaled_.resize(area);
    for (int y = 0; y < height; ++y)
      map_.ScaleRow(pixels + size_t(map_.rows[size_t(y)]) * sw, sw, &scaled_[size_t(y) * width]);
    pixels = scaled_.data();
  }
  if ((parts_.empty() || fli_.width() != width || fli_.height() != height) && !StartPart(width, height))
    return;
  uint8_t* at = Place(FliFrames::MaxFrameBytes(width, height));
  Queue(fli_.Add(pixels, frame.palette, blank ? 0 : frame.colours, at));
  lastWidth_ = sw;
  lastHeight_ = sh;
  ++frames_;
}

void Recorder::AddRepeat() {
  if (!open_ || failed_ || parts_.empty()) return;
  Queue(fli_.AddRepeat(Place(FliFrames::kEmptyFrameBytes)));
  ++frames_;
}

uint8_t* Recorder::Place(size_t bytes) {
  if (!ring_) {
    const int fd = fileno(parts_.back().input());
    const int size = fcntl(fd, F_GETPIPE_SZ);
    pipeBytes_ = size > 0 ? size_t(size) : size_t(1) << 20;
    largest_ = std::max(FliFrames::MaxFrameBytes(kMaxWidth, kMaxHeight),
                        FliFrames::MaxFrameBytes(pipeWidth_, pipeHeight_));
    // One block, touched once before recording, in huge pages where the
    // system gives them: pinning its pages for the pipe is cheaper then.
    const size_t huge = size_t(2) << 20;
    ringBytes_ = std::max(kRingBytes, (pipeBytes_ + 4 * largest_ + huge - 1) / huge * huge);
    ring_ = {static_cast<uint8_t*>(std::aligned_alloc(huge, ringBytes_)), std::free};
#ifdef MADV_HUGEPAGE
    madvise(ring_.get(), ringBytes_, MADV_HUGEPAGE);
#endif
    std::memset(ring_.get(), 0, ringBytes_);
    tryBytes_ = std::min(pipeBytes_, usable()) / 2;
    tryAt_ = next_ + tryBytes_;
  }
  // A frame lies in one piece: one that could pass the ring's end begins
  // the next round.
  const uint64_t end = next_;  // of the frames queued
  uint64_t at = end;
  if (at % ringBytes_ + bytes > ringBytes_) at += ringBytes_ - at % ringBytes_;
  // Bytes of the ring are written again only when the frames over them have
  // been sent and more than the pipe holds after them (so ffmpeg has read
  // them); the unused ends of up to two rounds lie between. Once it has to
  // wait, the emulation sends until half the ring is free: it runs in long
  // stretches, each of which begins with its memory out of the core's caches.
  const uint64_t usable = this->usable();
  if (at + bytes > sentTo_ + usable) {
    // No more than sending all that is queued makes.
    const uint64_t want = std::clamp<uint64_t>(ringBytes_ / 2, bytes, usable - (at - end));
    while (!Pump() && at + want > sentTo_ + usable && !failed_) Nap();
  }
  next_ = at;
  return ring_.get() + at % ringBytes_;
}

void Recorder::Queue(size_t bytes) {
  pending_.push_back({next_, bytes, &parts_.back(), false});
  next_ += bytes;
  // The pipe is offered half a pipe of frames at a time, not each one: most
  // of the time it is full and would turn them away.
  if (next_ >= tryAt_) {
    Pump();
    tryAt_ = next_ + tryBytes_;
  }
}

bool Recorder::Pump() {
  while (!pending_.empty() && !failed_) {
    const QueuedFrame& f = pending_.front();
    const int fd = fileno(f.to->input());
    if (f.close) {
      // The pipe holds pages of the ring until ffmpeg has read them, and
      // the bytes sent to the next part say nothing of this one's.
      if (!Drained(fd)) return false;
      f.to->CloseInput();
      pending_.pop_front();
      continue;
    }
    // Frames that follow each other in the ring go in one piece (the pipe
    // then holds whole pages), as much as the pipe holds at most.
    const uint64_t from = std::max(f.at, sentTo_);
    uint64_t end = f.end();
    for (size_t n = 1; n < pending_.size() && end - from < pipeBytes_; ++n) {
      const QueuedFrame& g = pending_[n];
      if (g.close || g.to != f.to || g.at != end) break;
      end = g.end();
    }
    const ssize_t sent = Send(fd, ring_.get() + from % ringBytes_, size_t(end - from));
    if (sent < 0) {
      SetFailed("to encode the video");
      return true;
    }
    sentTo_ = from + uint64_t(sent);
    while (!pending_.empty() && !pending_.front().close && pending_.front().end() <= sentTo_)
      pending_.pop_front();
    if (uint64_t(sent) < end - from) return false;  // the pipe is full
  }
  return true;
}

void Recorder::Nap() {
  if (pending_.empty()) return;
  // A full pipe (or one that has to empty at the end of a part): sleep while
  // ffmpeg takes three quarters to seven eighths of it, instead of waking at
  // every page it reads. Each wake costs more than the frames it lets
  // through, and an empty pipe keeps ffmpeg waiting: the sleep follows what
  // is left on waking.
  const timespec wait = {0, long(nap_)};
  nanosleep(&wait, nullptr);
  int left = 0;
  const QueuedFrame& f = pending_.front();
  if (!f.close && ioctl(fileno(f.to->input()), FIONREAD, &left) == 0) {
    if (size_t(left) < pipeBytes_ / 8)
      nap_ = std::max(nap_ * 3 / 4, 1e6);
    else if (size_t(left) > pipeBytes_ / 4)
      nap_ = std::min(nap_ * 5 / 4, 1e8);
  }
}

void Recorder::SendAll() {
  while (!Pump() && !failed_) Nap();
}

bool Recorder::Drained(int fd) {
  pollfd p = {fd, POLLOUT, 0};
  if (poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP))) return true;  // ffmpeg has gone
  int left = 0;
  return ioctl(fd, FIONREAD, &left) != 0 || left == 0;
}

ssize_t Recorder::Send(int fd, const uint8_t* data, size_t bytes) {
  for (;;) {
    ssize_t n;
    if (splice_) {
      // The ring's pages themselves, as much as the pipe has room for now.
      iovec v = {const_cast<uint8_t*>(data), bytes};
      n = vmsplice(fd, &v, 1, SPLICE_F_NONBLOCK);
      if (n >= 0) return n;
      if (errno == EAGAIN) return 0;
      if (errno != EINTR) splice_ = false;  // not a pipe that takes pages: copies
      continue;
    }
    // Copies, all of them (waiting on a full pipe).
    size_t done = 0;
    while (done < bytes) {
      n = ::write(fd, data + done, bytes - done);
      if (n < 0 && errno != EINTR) return -1;
      if (n > 0) done += size_t(n);
    }
    return ssize_t(done);
  }
}

void Recorder::WriteAudio(const int16_t* samples, size_t count) {
  if (failed_ || count == 0) return;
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
  audioFrames_ += count / 2;
  // Only this thread writes the stream: the C library's lock around each
  // write (an atomic exchange, for tens of thousands of small blocks) is spared.
#ifdef __GLIBC__
  const size_t written = fwrite_unlocked(samples, 2, count, audio_.input());
#else
  const size_t written = std::fwrite(samples, 2, count, audio_.input());
#endif
  if (written != count) SetFailed("to encode the audio");
}

bool Recorder::Finish(std::string& error) {
  if (!open_) return false;
  open_ = false;
  const std::vector<int16_t>& rest = resampler_.Finish();
  WriteAudio(rest.data(), rest.size());
  SendAll();
  for (Encoder& part : parts_)
    if (!part.Wait()) SetFailed("to encode the video");
  if (!audio_.Wait()) SetFailed("to encode the audio");
  // After a failure, the parts the encoders completed and the fragments of
  // the one that stopped still make a video.
  std::vector<std::string> parts;
  std::error_code ec;
  for (const std::string& part : partTemps_)
    if (fs::file_size(part, ec) > 0 && !ec) parts.push_back(part);
  if (frames_ == 0 || parts.empty()) {
    error = failed_ ? reason() : "nothing was recorded";
    return false;
  }
  const bool withAudio = audioFrames_ > 0 && fs::file_size(audioTemp_, ec) > 0 && !ec;
  std::string why;
  const bool encoded = !failed_;
  // The sound of an encoder that died cannot be read: the pictures alone then.
  const bool muxed = Mux(parts, withAudio, why) || (!encoded && withAudio && Mux(parts, false, why));
  muxed_ = muxed;
  if (!encoded) {
    error = reason() + (muxed ? " (the video keeps what was encoded until then)" : "");
    return false;
  }
  if (!muxed) error = why;
  return muxed;
}

bool Recorder::Mux(const std::vector<std::string>& parts, bool withAudio, std::string& error) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  if (parts.size() == 1) {
    args.push_back("-i");
    args.push_back(FileUrl(parts[0]));
  } else {
    // The parts one after another, named in a list beside them (by their
    // own names: a list names files relative to itself).
    std::error_code ec;
    if (!listTemp_.empty()) fs::remove(listTemp_, ec);
    listTemp_ = TempFile(dir_, "list");
    std::ofstream list(listTemp_);
    list << "ffconcat version 1.0\n";
    for (const std::string& part : parts) list << "file '" << fs::path(part).filename().string() << "'\n";
    list.close();
    if (listTemp_.empty() || !list) {
      error = "cannot write a temporary file in " + dir_;
      return false;
    }
    for (const char* a : {"-f", "concat", "-safe", "0", "-i"}) args.push_back(a);
    args.push_back(FileUrl(listTemp_));
  }
  if (withAudio) {
    args.push_back("-i");
    args.push_back(FileUrl(audioTemp_));
  }
  // Into kiv's descriptor of the output: a file gets its index in front, a
  // pipe fragments that need no seeking back.
  for (const char* a : {"-c", "copy", "-movflags", regularOutput_ ? "+faststart" : kFragments, "-f", "mp4"})
    args.push_back(a);
  args.push_back(regularOutput_ ? "file:/dev/fd/3" : "pipe:3");
  const size_t logFrom = ReadLog().size();
  Encoder mux;
  if (!mux.Start(args, logTemp_, false, nullptr, output_) || !mux.Wait()) {
    error = "ffmpeg failed to write the video: " + Cause(logFrom);
    return false;
  }
  return true;
}

}  // namespace frontend

#include "frontend/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "frontend/output_files.h"
#include "output/frame_files.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

// Lets a frame or more wait in the pipe, so that the two sides of it take
// turns less often.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

// A file name as ffmpeg must read it: through its file protocol, so that no
// name is taken for another protocol ("pipe:1") or an option ("-x.mp4").
std::string FileUrl(const std::string& path) { return "file:" + path; }

// ffmpeg quiet but for errors, never asking, overwriting its output, and
// then `rest`.
std::vector<std::string> Ffmpeg(std::initializer_list<std::string> rest) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  args.insert(args.end(), rest);
  return args;
}

// The video goes into fragmented MP4 (a fragment from each key frame on):
// an encoder that dies leaves the fragments it completed, which the video
// then keeps. Matroska keeps what was written as it is.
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
                    int output) {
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
  video_.Wait();
  sound_.Close();
  std::error_code ec;
  for (const std::string& temp : {videoTemp_, audioTemp_, logTemp_, chaptersTemp_})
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

bool Recorder::Open(const std::string& path, const VideoFormat& format, std::string& error) {
  if (!Available()) {
    error = "needs the ffmpeg command (Debian package ffmpeg)";
    return false;
  }
  path_ = path;
  format_ = format;
  frames_out_.Setup(
      format.width, format.height,
      format.lossless ? output::VideoFrames::Format::kBgr0 : output::VideoFrames::Format::kYuv420);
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
  // The temporary files are kept beside the video, or in the temporary
  // folder when the video goes elsewhere than a file of that name (a pipe,
  // /dev/stdout).
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (!regularOutput_ || !fs::is_regular_file(fs::symlink_status(path, ec)))
    dir = fs::temp_directory_path(ec);
  dir_ = dir.string();
  videoTemp_ = TempFile(dir, "video");
  audioTemp_ = format.audio ? TempFile(dir, "audio") : "";
  logTemp_ = TempFile(dir, "log");
  if (videoTemp_.empty() || (format.audio && audioTemp_.empty()) || logTemp_.empty()) {
    error = "cannot make a temporary file in " + dir_ + ": " + std::strerror(errno);
    return false;
  }
  // A write into an ffmpeg that has gone fails with EPIPE instead of ending the program.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  pipeIgnored_ = sigaction(SIGPIPE, &ignore, &pipeAction_) == 0;
  open_ = true;
  return true;
}

bool Recorder::StartVideo() {
  const VideoFormat& f = format_;
  std::vector<std::string> args =
      Ffmpeg({"-f", "rawvideo", "-pix_fmt", f.lossless ? "bgr0" : "yuv420p", "-video_size",
              std::to_string(f.width) + "x" + std::to_string(f.height), "-framerate", std::to_string(f.fps),
              "-i", "pipe:0"});
  if (f.lossless) {
    // FFV1 keeps the RGB as it is (a reversible colour transform, 16
    // slices coded in parallel, each checked by a CRC).
    for (const char* a : {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1", "-g", "70",
                          "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-colorspace", "rgb"})
      args.push_back(a);
  } else {
    // The frames are BT.709 in limited range already: tagged so, players
    // show the palette's colours.
    // KIV_RECORD_X264="PRESET CRF" tries other settings (scripts/bench-record.sh).
    std::string preset = kPreset, crf = std::to_string(kCrf), profile = "high";
    if (const char* tune = std::getenv("KIV_RECORD_X264")) {
      const std::string t = tune;
      const size_t space = t.find(' ');
      if (space != std::string::npos) {
        preset = t.substr(0, space);
        crf = t.substr(space + 1);
        if (crf.starts_with("qp")) profile = "high444";
      }
    }
    for (const char* a : {"-c:v", "libx264", "-profile:v"}) args.push_back(a);
    args.push_back(profile);
    args.push_back("-preset");
    args.push_back(preset);
    args.push_back(crf.starts_with("qp") ? "-qp" : "-crf");
    args.push_back(crf.starts_with("qp") ? crf.substr(2) : crf);
    // A key frame every two seconds, for seeking in players and on sites.
    args.push_back("-g");
    args.push_back(std::to_string(2 * f.fps));
    for (const char* a :
         {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709",
          "-color_trc", "bt709", "-chroma_sample_location", "center"})
      args.push_back(a);
  }
  args.push_back("-an");
  if (f.lossless) {
    for (const char* a : {"-f", "matroska"}) args.push_back(a);
  } else {
    for (const char* a : {"-movflags", kFragments, "-f", "mp4"}) args.push_back(a);
  }
  args.push_back(FileUrl(videoTemp_));
  if (!video_.Start(args, logTemp_, true)) {
    SetFailed("to start");
    return false;
  }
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
  if (!open_ || failed_ || !format_.audio) return;
  if (resampler_.PassesUnchanged(rateHz)) return WriteAudio(stereo, 2 * frames);
  const std::vector<int16_t>& out = resampler_.Convert(stereo, frames, rateHz);
  WriteAudio(out.data(), out.size());
}

void Recorder::AddFrame(const pc::IndexedFrame& frame, const uint8_t* shown, int copies) {
  if (!open_ || failed_ || copies <= 0) return;
  Write(frames_out_.FromIndexed(frame, shown), frames_out_.bytes(), copies);
}

void Recorder::AddPicture(const pc::Frame& picture, int copies) {
  if (!open_ || failed_ || copies <= 0) return;
  Write(frames_out_.FromRgb(picture), frames_out_.bytes(), copies);
}

void Recorder::AddRepeat(int copies) {
  if (!open_ || failed_ || frames_ == 0 || copies <= 0) return;
  Write(frames_out_.data(), frames_out_.bytes(), copies);
}

void Recorder::Write(const uint8_t* data, size_t bytes, int copies) {
  if (!video_.running() && !StartVideo()) return;
  const int fd = fileno(video_.input());
  for (int c = 0; c < copies; ++c) {
    size_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::write(fd, data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SetFailed("to encode the video");
        return;
      }
      done += size_t(n);
    }
    ++frames_;
  }
}

void Recorder::WriteAudio(const int16_t* samples, size_t count) {
  if (failed_ || count == 0) return;
  if (!sound_.isOpen() && !sound_.failed() &&
      !sound_.Open(audioTemp_, uint32_t(std::lround(resampler_.outputRate())))) {
    SoundFailed();
    return;
  }
  audioFrames_ += count / 2;
  sound_.Write(samples, count / 2);
  if (sound_.failed()) SoundFailed();
}

void Recorder::SoundFailed() {
  if (failed_) return;
  reason_ = "cannot keep the sound beside it: " + sound_.error();
  failed_ = true;
}

// ffmpeg's metadata file: one [CHAPTER] per chapter, in milliseconds, its
// title with the characters that file format reserves escaped.
bool Recorder::WriteChapters(const std::string& file) const {
  std::ofstream out(file);
  out << ";FFMETADATA1\n";
  for (const Chapter& c : chapters_) {
    std::string title;
    for (char ch : c.title) {
      if (ch == '=' || ch == ';' || ch == '#' || ch == '\\' || ch == '\n') title += '\\';
      title += ch;
    }
    out << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << std::llround(c.start * 1000)
        << "\nEND=" << std::llround(c.end * 1000) << "\ntitle=" << title << "\n";
  }
  out.close();
  return bool(out);
}

bool Recorder::Finish(std::string& error) {
  if (!open_) return false;
  open_ = false;
  const std::vector<int16_t>& rest = resampler_.Finish();
  WriteAudio(rest.data(), rest.size());
  if (!video_.Wait()) SetFailed("to encode the video");
  if (sound_.isOpen() && !sound_.Close()) SoundFailed();
  // After a failure, the fragments the encoder completed still make a video.
  std::error_code ec;
  if (frames_ == 0 || fs::file_size(videoTemp_, ec) == 0 || ec) {
    error = failed_ ? reason() : "nothing was recorded";
    return false;
  }
  const bool withAudio = audioFrames_ > 0 && fs::file_size(audioTemp_, ec) > 44 && !ec;
  std::string why;
  const bool encoded = !failed_;
  // Should the sound's file not be readable after a failure, the pictures alone.
  const bool muxed = Mux(withAudio, why) || (!encoded && withAudio && Mux(false, why));
  muxed_ = muxed;
  if (!encoded) {
    error = reason() + (muxed ? " (the video keeps what was encoded until then)" : "");
    return false;
  }
  if (!muxed) error = why;
  return muxed;
}

bool Recorder::Mux(bool withAudio, std::string& error) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel",        "error",
                                   "-y",     "-i",       FileUrl(videoTemp_)};
  int inputs = 1;
  if (withAudio) {
    args.push_back("-i");
    args.push_back(FileUrl(audioTemp_));
    ++inputs;
  }
  if (!chapters_.empty()) {
    std::error_code ec;
    if (!chaptersTemp_.empty()) fs::remove(chaptersTemp_, ec);
    chaptersTemp_ = TempFile(dir_, "chapters");
    if (chaptersTemp_.empty() || !WriteChapters(chaptersTemp_)) {
      error = "cannot write a temporary file in " + dir_;
      return false;
    }
    for (const char* a : {"-f", "ffmetadata", "-i"}) args.push_back(a);
    args.push_back(FileUrl(chaptersTemp_));
    args.push_back("-map_chapters");
    args.push_back(std::to_string(inputs));
  }
  for (const char* a : {"-map", "0:v"}) args.push_back(a);
  if (withAudio)
    for (const char* a : {"-map", "1:a"}) args.push_back(a);
  for (const char* a : {"-c:v", "copy"}) args.push_back(a);
  if (withAudio) {
    for (const char* a : {"-af", "aresample=resampler=soxr", "-ar"}) args.push_back(a);
    args.push_back(std::to_string(kAudioRate));
    if (format_.lossless) {
      for (const char* a : {"-c:a", "flac"}) args.push_back(a);
    } else {
      for (const char* a : {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"}) args.push_back(a);
    }
  }
  // Into kiv's descriptor of the output: a file gets its index in front, a
  // pipe fragments that need no seeking back.
  if (format_.matroska) {
    for (const char* a : {"-f", "matroska"}) args.push_back(a);
  } else {
    for (const char* a : {"-movflags", regularOutput_ ? "+faststart" : kFragments, "-f", "mp4"})
      args.push_back(a);
  }
  args.push_back(regularOutput_ ? "file:/dev/fd/3" : "pipe:3");
  const size_t logFrom = ReadLog().size();
  Encoder mux;
  if (!mux.Start(args, logTemp_, false, output_) || !mux.Wait()) {
    error = "ffmpeg failed to write the video: " + Cause(logFrom);
    return false;
  }
  return true;
}

}  // namespace frontend

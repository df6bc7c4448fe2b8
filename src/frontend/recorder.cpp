#include "frontend/recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace frontend {

namespace {

// Frames and audio blocks on their way to the worker: about a tenth of a
// second of the show.
constexpr size_t kMaxItems = 8;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Lets a whole frame or more wait in the pipe, so that the two sides of it
// take turns less often.
void WidenPipe(std::FILE* f) {
#ifdef F_SETPIPE_SZ
  fcntl(fileno(f), F_SETPIPE_SZ, 1 << 20);
#else
  (void)f;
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

}  // namespace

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
  std::error_code ec;
  if (!videoTemp_.empty()) std::filesystem::remove(videoTemp_, ec);
  if (!audioTemp_.empty()) std::filesystem::remove(audioTemp_, ec);
}

bool Recorder::Available() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

bool Recorder::Open(const std::string& path, std::string& error) {
  if (!Available()) {
    error = "--record needs the ffmpeg command (Debian package ffmpeg)";
    return false;
  }
  path_ = path;
  videoTemp_ = path + ".video.mp4";
  audioTemp_ = path + ".audio.m4a";
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
                    std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                    " -r 70 -i - -c:v libx264 -preset ultrafast -crf 18 -threads " + EncoderThreads() +
                    " -pix_fmt yuv420p -an " + Quote(videoTemp_);
  video_ = popen(cmd.c_str(), "we");
  if (!video_) {
    error = "cannot start ffmpeg";
    return false;
  }
  WidenPipe(video_);
  worker_ = std::thread([this] { Work(); });
  return true;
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
  if (video_ && pclose(video_) != 0) videoFailed_ = true;
  video_ = nullptr;
  if (audio_ && pclose(audio_) != 0) audioFailed_ = true;
  audio_ = nullptr;
}

void Recorder::WriteFrame(pc::Frame& frame) {
  if (videoFailed_) return;
  // Scenes that draw less often than the retrace repeat their picture: convert it once.
  if (yuv_.empty() || frame.width != last_.width || frame.height != last_.height || frame.rgb != last_.rgb) {
    scaler_.Convert(frame, kWidth, kHeight, yuv_);
    std::swap(frame, last_);
  }
  if (std::fwrite(yuv_.data(), 1, yuv_.size(), video_) != yuv_.size()) videoFailed_ = true;
}

void Recorder::WriteAudio(const std::vector<int16_t>& audio) {
  if (audioFailed_) return;
  if (!audio_) {
    const char* format = std::endian::native == std::endian::little ? "s16le" : "s16be";
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f " + std::string(format) + " -ar " +
                      std::to_string(kAudioRate) + " -ac 2 -i - -c:a aac -aac_coder fast -b:a 192k -f mp4 " +
                      Quote(audioTemp_);
    audio_ = popen(cmd.c_str(), "we");
    if (!audio_) {
      audioFailed_ = true;
      return;
    }
    WidenPipe(audio_);
  }
  if (std::fwrite(audio.data(), 2, audio.size(), audio_) != audio.size()) audioFailed_ = true;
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
  if (videoFailed_) {
    error = "ffmpeg failed to encode the video";
    return false;
  }
  if (audioFailed_) {
    error = "ffmpeg failed to encode the audio";
    return false;
  }
  const bool haveAudio = audioFrames_ > 0;
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -i " + Quote(videoTemp_);
  if (haveAudio) cmd += " -i " + Quote(audioTemp_);
  cmd += " -c copy -movflags +faststart " + Quote(path_);
  if (std::system(cmd.c_str()) != 0) {
    error = "ffmpeg failed to write " + path_;
    return false;
  }
  return true;
}

}  // namespace frontend

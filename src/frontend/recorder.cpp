#include "frontend/recorder.h"

#include <cstdlib>
#include <filesystem>

namespace frontend {

namespace {
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
}  // namespace

void ScaleFrame(const pc::Frame& in, int width, int height, std::vector<uint8_t>& out) {
  out.resize(size_t(width) * height * 3);
  if (in.width == 0 || in.height == 0) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  std::vector<int> xs(width);
  for (int x = 0; x < width; ++x) xs[x] = x * in.width / width * 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = in.rgb.data() + size_t(y * in.height / height) * in.width * 3;
    uint8_t* dst = out.data() + size_t(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = src + xs[x];
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
      dst += 3;
    }
  }
}

Recorder::~Recorder() {
  if (video_) pclose(video_);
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
  audioTemp_ = path + ".audio.wav";
  std::string cmd = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(kWidth) + "x" +
                    std::to_string(kHeight) +
                    " -r 70 -i - -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -an " +
                    Quote(videoTemp_);
  video_ = popen(cmd.c_str(), "w");
  if (!video_) {
    error = "cannot start ffmpeg";
    return false;
  }
  return true;
}

void Recorder::AddFrame(const pc::Frame& frame) {
  if (!video_) return;
  ScaleFrame(frame, kWidth, kHeight, scaled_);
  std::fwrite(scaled_.data(), 1, scaled_.size(), video_);
  ++frames_;
}

void Recorder::AddAudio(const int16_t* stereo, size_t frames, double rateHz) {
  if (!video_) return;
  if (!audio_.isOpen()) audio_.Open(audioTemp_, uint32_t(rateHz + 0.5));
  audio_.Write(stereo, frames);
}

bool Recorder::Finish(std::string& error) {
  if (!video_) return false;
  int rc = pclose(video_);
  video_ = nullptr;
  bool haveAudio = audio_.isOpen() && audio_.frames() > 0;
  audio_.Close();
  if (rc != 0) {
    error = "ffmpeg failed to encode the video";
    return false;
  }
  std::string cmd = "ffmpeg -loglevel error -y -i " + Quote(videoTemp_);
  if (haveAudio) cmd += " -i " + Quote(audioTemp_) + " -c:a aac -b:a 192k";
  cmd += " -c:v copy -movflags +faststart " + Quote(path_);
  if (std::system(cmd.c_str()) != 0) {
    error = "ffmpeg failed to write " + path_;
    return false;
  }
  return true;
}

}  // namespace frontend

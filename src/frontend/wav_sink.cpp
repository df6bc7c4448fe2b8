// --wav FILE [--wav-rate HZ]: the card's line output as a 16-bit stereo WAV.
#include <cmath>

#include "frontend/options.h"
#include "frontend/resampler.h"
#include "frontend/sinks.h"
#include "output/wav_writer.h"

namespace frontend {

namespace {

class WavSink : public Sink {
 public:
  explicit WavSink(const Options& o) : file_(o.wav), rate_(o.wavRate) {}

  std::vector<OutputFile> Files() const override { return {{"--wav", file_}}; }
  bool HoldsThePresentation() const override { return true; }
  bool HearsAudio() const override { return true; }

  bool Open(Problem&) override {
    resampler_ = std::make_unique<Resampler>(rate_);
    return true;
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double) override {
    Write(resampler_->Convert(stereo, frames, rateHz));
  }

  void Finish(const RunEnd& end) override {
    Write(resampler_->Finish());
    // A machine without a sound card still gets its (empty) sound file.
    if (end.presented && !wav_.isOpen() && !wav_.failed()) {
      const double rate = resampler_->outputRate() > 0 ? resampler_->outputRate() : 44100;
      wav_.Open(file_, uint32_t(std::lround(rate)));
    }
    if ((wav_.isOpen() || wav_.failed()) && !wav_.Close()) Fail(file_, wav_.error());
  }

 private:
  void Write(const std::vector<int16_t>& stereo) {
    if (stereo.empty() || wav_.failed()) return;
    if (!wav_.isOpen()) wav_.Open(file_, uint32_t(std::lround(resampler_->outputRate())));
    wav_.Write(stereo.data(), stereo.size() / 2);
    if (wav_.failed()) Fail(file_, wav_.error());
  }

  std::string file_;
  int rate_;
  std::unique_ptr<Resampler> resampler_;
  output::WavWriter wav_;
};

}  // namespace

std::unique_ptr<Sink> MakeWavSink(const Options& o) { return std::make_unique<WavSink>(o); }

}  // namespace frontend

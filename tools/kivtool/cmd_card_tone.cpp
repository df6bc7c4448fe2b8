// kivtool card-tone --fc N [--length L] [--level V] [--pan P] [--seconds S] OUT.wav
//
// Resets the card as the player does (20 active voices), uploads one cycle of
// a sine of L sample points, loops it on voice 0 with Frequency Control N,
// volume VolumeTable[V] and pan P, and writes S seconds of the card's output
// as a 16-bit stereo WAV at the card's rate. The tone's pitch is
// N / 1024 x rate / L.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivtool.h"
#include "output/wav_writer.h"
#include "platform/gus_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/gus.h"

namespace {

constexpr const char* kUsage = "card-tone --fc N [--length L] [--level V] [--pan P] [--seconds S] OUT.wav";

class WavSink : public pc::AudioSink {
 public:
  WavSink(output::WavWriter& wav, uint64_t limit) : wav_(wav), limit_(limit) {}
  void OnAudio(const int16_t* stereo, size_t frames, double) override {
    uint64_t take = std::min<uint64_t>(frames, limit_ - wav_.frames());
    if (take) wav_.Write(stereo, take);
  }
  bool full() const { return wav_.frames() >= limit_; }

 private:
  output::WavWriter& wav_;
  uint64_t limit_;
};

bool ParseNumber(const char* text, double lo, double hi, double& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (!end || *end || end == text || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

int Fail(const char* message, const char* what = "") {
  std::fprintf(stderr, "kivtool card-tone: %s%s\nusage: kivtool %s\n", message, what, kUsage);
  return 2;
}

int Run(int argc, char** argv) {
  double fc = -1, length = 64, level = 63, pan = 7, seconds = 1;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    struct Option {
      const char* name;
      double* value;
      double lo, hi;
    } options[] = {{"--fc", &fc, 0, 65535},
                   {"--length", &length, 1, 65535},
                   {"--level", &level, 0, 63},
                   {"--pan", &pan, 0, 15},
                   {"--seconds", &seconds, 0, 3600}};
    bool matched = false;
    for (const Option& o : options) {
      if (std::strcmp(argv[i], o.name)) continue;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], o.lo, o.hi, *o.value))
        return Fail("bad value for ", o.name);
      if (o.value != &seconds && *o.value != std::floor(*o.value))
        return Fail("not a whole number: ", o.name);
      ++i;
      matched = true;
    }
    if (matched) continue;
    if (argv[i][0] == '-' || out) return Fail("unexpected argument ", argv[i]);
    out = argv[i];
  }
  if (fc < 0) return Fail("--fc is required");
  if (!out) return Fail("no output file");

  pc::MachineConfig config;
  pc::Machine machine(config);
  const uint16_t points = uint16_t(length);
  const uint32_t at = 0x100;

  ParseUltrasnd();
  GusInit();
  GusSetMixControl(MixControl);
  std::vector<uint8_t> sine(points);
  for (uint32_t i = 0; i < points; ++i)
    sine[i] = uint8_t(int8_t(std::lround(127.0 * std::sin(2.0 * M_PI * i / points))));
  GusUpload(at, sine.data(), points, 0);
  GusSetPan(0, uint8_t(pan));
  GusSetVolume(0, VolumeTable[int(level)]);
  // Frequency Control is written as it is, not through a rate in Hz.
  Cli();
  Out8(uint16_t(GusBasePort + 0x102), 0);
  Out8(uint16_t(GusBasePort + 0x103), 0x01);
  Out16(uint16_t(GusBasePort + 0x104), uint16_t(fc));
  Sti();
  GusStartVoice(0, at, at, at + points, 8);

  const double rate = machine.gus()->outputRate();
  output::WavWriter wav;
  if (!wav.Open(out, uint32_t(std::lround(rate)))) {
    std::fprintf(stderr, "kivtool card-tone: cannot write %s\n", out);
    return 1;
  }
  const uint64_t frames = uint64_t(std::llround(seconds * rate));
  WavSink sink(wav, frames);
  machine.SyncDevices();  // the output of the set-up is not part of the tone
  machine.SetAudioSink(&sink);
  while (!sink.full()) {
    machine.IdleUntil(machine.ticks() + pc::kTimerHz / 100);
    machine.SyncDevices();
  }
  machine.SetAudioSink(nullptr);
  if (!wav.Close()) {
    std::fprintf(stderr, "kivtool card-tone: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %llu frames at %.2f Hz, expected pitch %.4f Hz (Frequency Control %d, %d points)\n", out,
              (unsigned long long)frames, rate, fc / 1024.0 * rate / points, int(fc), int(points));
  return 0;
}

KivtoolCommand command("card-tone", kUsage, &Run);

}  // namespace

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

constexpr const char* kHelp =
    "usage: kivtool card-tone --fc N [--length L] [--level V] [--pan P] [--seconds S] OUT.wav\n"
    "The card model alone: one cycle of a sine of L sample points (default 64) looped on\n"
    "voice 0 with Frequency Control N (0..65535), volume VolumeTable[V] (0..63, default 63)\n"
    "and pan P (0..15, default 7), S of the card's output (default 1 s, at most an hour:\n"
    "seconds, MM:SS or HH:MM:SS) as a 16-bit stereo WAV at the card's rate.\n";

int Fail(const std::string& message) { return kivtool::BadUsage("card-tone", message); }

int Run(int argc, char** argv) {
  long fc = -1, length = 64, level = 63, pan = 7;
  double seconds = 1;
  bool secondsGiven = false;
  const char* out = nullptr;
  struct Option {
    const char* name;
    long* value;
    long lo, hi;
    bool given;
  } options[] = {{"--fc", &fc, 0, 65535, false},
                 {"--length", &length, 1, 65535, false},
                 {"--level", &level, 0, 63, false},
                 {"--pan", &pan, 0, 15, false}};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "--seconds")) {
      if (secondsGiven) return Fail("--seconds given twice");
      if (i + 1 >= argc || !kivtool::ParseTime(argv[i + 1], 3600, seconds))
        return Fail(std::string("bad value for --seconds") +
                    (i + 1 < argc ? std::string(" '") + argv[i + 1] + "'" : "") +
                    " (more than 0, at most an hour: seconds, MM:SS or HH:MM:SS)");
      secondsGiven = true;
      ++i;
      continue;
    }
    Option* option = nullptr;
    for (Option& o : options)
      if (!std::strcmp(arg, o.name)) option = &o;
    if (option) {
      if (option->given) return Fail(std::string(option->name) + " given twice");
      if (i + 1 >= argc || !kivtool::ParseWhole(argv[i + 1], option->lo, option->hi, *option->value))
        return Fail(std::string("bad value for ") + option->name +
                    (i + 1 < argc ? std::string(" '") + argv[i + 1] + "'" : "") + " (a whole number " +
                    std::to_string(option->lo) + ".." + std::to_string(option->hi) + ")");
      option->given = true;
      ++i;
      continue;
    }
    if (kivtool::IsOption(arg)) return Fail(std::string("unknown option ") + arg);
    if (out) return Fail(std::string("one OUT.wav only: ") + arg);
    out = arg;
  }
  if (fc < 0) return Fail("--fc is required");
  if (!out) return Fail("no OUT.wav given");
  if (!kivtool::Rewindable(out))
    return kivtool::Failure("card-tone", std::string("cannot write ") + out +
                                             ": a WAV file's sizes are written last, give a file");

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
  if (!wav.Open(out, uint32_t(std::lround(rate))))
    return kivtool::Failure("card-tone", std::string("cannot write ") + out + ": " + wav.error());
  const uint64_t frames = uint64_t(std::llround(seconds * rate));
  WavSink sink(wav, frames);
  machine.SyncDevices();  // the output of the set-up is not part of the tone
  machine.SetAudioSink(&sink);
  while (!sink.full() && !wav.failed()) {  // a failed write ends the tone
    machine.IdleUntil(machine.ticks() + pc::kTimerHz / 100);
    machine.SyncDevices();
  }
  machine.SetAudioSink(nullptr);
  if (!wav.Close())
    return kivtool::Failure("card-tone", std::string("cannot write ") + out + ": " + wav.error());
  std::printf("%s: %llu frames at %.2f Hz, expected pitch %.4f Hz (Frequency Control %d, %d points)\n", out,
              (unsigned long long)frames, rate, fc / 1024.0 * rate / points, int(fc), int(points));
  return 0;
}

KivtoolCommand command("card-tone",
                       "card-tone --fc N [--length L] [--level V] [--pan P] [--seconds S] OUT.wav", kHelp,
                       &Run);

}  // namespace

// Rendering speed of the card model: 20 active voices, all looping, mixed to
// stereo and handed to a sink, on one core. Prints how many times faster than
// real time the output is made (the target is at least 300).
#include "sound/gus.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/gus_card.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

struct CountingSink : pc::AudioSink {
  uint64_t frames = 0;
  int64_t checksum = 0;
  void OnAudio(const int16_t* stereo, size_t n, double) override {
    frames += n;
    for (size_t i = 0; i < 2 * n; i += 97) checksum += stereo[i];
  }
};

double Measure(bool ramps, double seconds, uint64_t& frames) {
  pc::Machine machine;
  GusInit();
  GusSetMixControl(MixControl);
  std::vector<uint8_t> wave(4000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = uint8_t(int8_t(std::lround(100 * std::sin(i * 0.05))));
  GusUpload(0, wave.data(), uint16_t(wave.size()), 0);
  for (uint8_t v = 0; v < 20; ++v) {
    GusSetFrequency(v, uint16_t(8000 + 1500 * v));
    GusSetPan(v, uint8_t(v % 16));
    GusSetVolume(v, VolumeTable[40 + v]);
    GusStartVoice(v, 100u * v, 100u * v + 50, 100u * v + 2000 + 37 * v, 8);
    if (ramps) {
      // A slow bidirectional looping ramp: the volume changes on every frame.
      Out8(uint16_t(GusBasePort + 0x103), 0x06);
      Out8(uint16_t(GusBasePort + 0x105), 0x01);
      Out8(uint16_t(GusBasePort + 0x103), 0x07);
      Out8(uint16_t(GusBasePort + 0x105), 0x80);
      Out8(uint16_t(GusBasePort + 0x103), 0x08);
      Out8(uint16_t(GusBasePort + 0x105), 0xF0);
      Out8(uint16_t(GusBasePort + 0x103), 0x0D);
      Out8(uint16_t(GusBasePort + 0x105), 0x18);
    }
  }
  CountingSink sink;
  machine.SetAudioSink(&sink);
  auto t0 = std::chrono::steady_clock::now();
  machine.IdleUntil(machine.ticks() + pc::SecondsToTicks(seconds));
  machine.SyncDevices();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  frames = sink.frames;
  if (sink.checksum == 0x7FFFFFFFFFFFLL) std::printf(" ");  // keep the output alive
  return seconds / wall;
}

}  // namespace

int main() {
  const double seconds = 120;
  for (bool ramps : {false, true}) {
    uint64_t frames = 0;
    double ratio = Measure(ramps, seconds, frames);
    std::printf("gus: 20 looping voices%s, %.0f s of output (%llu frames at 30870 Hz): %.0fx real time%s\n",
                ramps ? " with running volume ramps" : "", seconds, (unsigned long long)frames, ratio,
                ramps ? "" : (ratio >= 300 ? " (target 300x: met)" : " (target 300x: NOT met)"));
  }
  return 0;
}

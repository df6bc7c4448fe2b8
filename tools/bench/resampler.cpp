// Speed of the front end's resampler: a minute of the card's stereo output
// at 30870 Hz brought to the rates the outputs use, in the blocks the card
// hands over (one retrace's worth), on one core. Prints how many times faster
// than real time each conversion runs.
#include "frontend/resampler.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main() {
  const double card = 30870, seconds = 60;
  const size_t frames = size_t(card * seconds), block = 441;
  std::vector<int16_t> in(2 * frames);
  uint32_t r = 1;
  for (int16_t& s : in) {  // noise: every frequency the card makes
    r = r * 1664525u + 1013904223u;
    s = int16_t(int(r >> 18) - 8192);
  }
  for (double rate : {48000.0, 44100.0, 22050.0}) {
    frontend::Resampler resampler(rate);
    size_t out = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < frames; at += block)
      out += resampler.Convert(in.data() + 2 * at, std::min(block, frames - at), card).size() / 2;
    out += resampler.Finish().size() / 2;
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("30870 -> %5.0f Hz: %8zu frames, %7.0fx real time\n", rate, out, seconds / host);
  }
}

// Instrument recipes built on the synthesiser: each returns a ready MOD sample.
//
// Pitch conventions: drums, stabs and effects are rendered at the C-3 rate
// and meant to be struck on C-3. Tonal instruments hold `cycle` samples per
// period of their fundamental at the C-2 rate, so with cycle 32 the note C-2
// sounds C4 (middle C), with 64 C3, with 128 C2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "synth.h"

namespace inst {

extern const double kRateC2;  // playback rate of a sample struck on C-2
extern const double kRateC3;
extern const double kRateB3;  // the highest note: the card reads about one point an output sample

music::Sample FromBuffer(const std::string& name, synth::Buffer b, uint8_t volume, size_t loopStart = 0,
                         size_t loopLength = 0);

// Drums.
struct KickSpec {
  double startHz = 160, endHz = 45, sweep = 0.035, decay = 0.14, click = 0.5, drive = 1.5, seconds = 0.45;
};
music::Sample Kick(const std::string& name, const KickSpec& k, uint8_t volume = 64);
struct SnareSpec {
  double toneHz = 190, toneDecay = 0.05, noiseDecay = 0.07, noiseTone = 5000, mix = 0.65, seconds = 0.35,
         snap = 0.4;
};
music::Sample Snare(const std::string& name, const SnareSpec& s, uint8_t volume = 64, uint32_t seed = 7);
music::Sample HiHat(const std::string& name, double decay, double seconds, uint8_t volume,
                    uint32_t seed = 11);
music::Sample Clap(const std::string& name, uint8_t volume = 64);
music::Sample Crash(const std::string& name, double seconds, uint8_t volume = 64);
music::Sample Tom(const std::string& name, double hz, double decay, uint8_t volume = 64);
// Metallic hit (inharmonic partials), for mechanical accents.
music::Sample Metal(const std::string& name, double hz, double decay, uint8_t volume = 64);
// Shaker / brush: soft band-limited noise tick.
music::Sample Shaker(const std::string& name, uint8_t volume = 48);

// Sustained tonal instruments: an attack part followed by a loop of whole cycles.
struct ToneSpec {
  int cycle = 32;                 // samples per fundamental cycle at the C-2 rate
  int loopCycles = 96;            // cycles of the fundamental in the loop
  std::vector<int> detune = {0};  // each voice gains this many cycles per loop
  double attackSeconds = 0.12;    // the part before the loop
  std::function<double(int)> spectrum = synth::SawPartial;
  double edgeStart = 24, edgeEnd = 8, edgeHalfLife = 0.05;  // brightness sweep (harmonic number)
  double edgeSteepness = 2.0;
  double ampAttack = 0.004, sustain = 0.7, ampHalfLife = 0.08;
  double partialDecayTilt = 0;  // higher partials decay faster by k^tilt
  double sub = 0;               // sine one octave below
  double drive = 0;             // tanh saturation
  bool loop = true;
};
music::Sample Tone(const std::string& name, const ToneSpec& t, uint8_t volume = 64);

// A chord struck at once (orchestral/synth stab), pitches in Hz, not looped.
music::Sample Stab(const std::string& name, const std::vector<double>& hz, double seconds, double bright,
                   uint8_t volume = 64);
// Impact: a deep sine drop under a burst of darkening noise, for hits on cues.
music::Sample Impact(const std::string& name, double seconds, double startHz, double endHz,
                     uint8_t volume = 64, uint32_t seed = 9);
// Siren: a looped wail between two pitches, one rise and fall per `period`
// seconds, rendered for the rate `rate` (struck on the note of that rate).
// Band-limited: odd harmonics falling as 1/k^2 and a little of the second,
// none above `topHz`, so the card's interpolation images little of it.
music::Sample Siren(const std::string& name, double lowHz, double highHz, double period, uint8_t volume,
                    double rate, double topHz);
// Noise through a resonant band-pass whose centre sweeps from f0 to f1 Hz.
music::Sample NoiseSweep(const std::string& name, double seconds, double f0, double f1, double q,
                         uint8_t volume = 64, uint32_t seed = 5);
// Looped roaring noise between two cut-off frequencies, crossfaded to loop
// seamlessly, rendered for the rate `rate` (struck on the note of that rate).
music::Sample NoiseLoop(const std::string& name, double seconds, double lowHz, double highHz, uint8_t volume,
                        uint32_t seed = 3, double rate = kRateC2);

// The sample (not looped) played at `fromRate`, made for `toRate`: read
// through a windowed-sinc low-pass at `topHz`, so struck on the note of
// `toRate` it sounds as before, with nothing above `topHz` and more points
// per cycle for the card to interpolate between.
music::Sample Resampled(const music::Sample& s, double fromRate, double toRate, double topHz);

}  // namespace inst

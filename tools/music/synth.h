// A small offline synthesiser for tracker samples and sound effects.
// Everything is rendered in double precision into float buffers (nominal
// range -1..1) and converted to 8-bit at the end. Noise comes from a seeded
// generator, so the same recipe gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace synth {

using Buffer = std::vector<float>;

// Deterministic noise source (xorshift32).
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t NextU32();
  double Uniform();  // 0..1
  double Bipolar();  // -1..1
 private:
  uint32_t state_;
};

// Envelopes (t in seconds).
double ExpDecay(double t, double halfLife);
// Attack (linear) then exponential decay with the given half-life.
double Percussive(double t, double attack, double halfLife);
// Linear ADSR-like shape over a note of total length `len` (no release).
double AttackHold(double t, double attack);

// Filters, usable sample by sample.
struct OnePoleLowpass {
  double y = 0;
  double Run(double x, double cutoffHz, double rate);
};
struct OnePoleHighpass {
  double y = 0, xPrev = 0;
  double Run(double x, double cutoffHz, double rate);
};
// Chamberlin state-variable filter; resonance q in 0.5 (soft) .. 10 (sharp).
struct StateVariable {
  double low = 0, band = 0;
  struct Out {
    double low, band, high;
  };
  Out Run(double x, double cutoffHz, double q, double rate);
};

// Band-limited additive tone. `partials(k, t)` gives the amplitude of
// harmonic k (1-based) at time t; harmonics above `rate`/2 are skipped.
// The phase advances by exactly `cyclesPerSample` per sample for the
// fundamental, so a tone whose cycle count over a span is whole loops seamlessly.
using PartialFn = std::function<double(int k, double t)>;
void AddAdditive(Buffer& out, double rate, double cyclesPerSample, double gain, const PartialFn& partials,
                 int maxHarmonics = 256, double phase0 = 0);

// Spectra for AddAdditive.
double SawPartial(int k);
double SquarePartial(int k);  // odd harmonics only
double TrianglePartial(int k);
// Lowpass-like roll-off of a spectrum above harmonic `edge` (soft knee).
double Rolloff(int k, double edge, double steepness = 2.0);

// Helpers on whole buffers.
void Mix(Buffer& dst, const Buffer& src, double gain, size_t offset = 0);
void ApplyGain(Buffer& b, double gain);
double Peak(const Buffer& b);
// Scales so that the peak is `level` (no change for a silent buffer).
void Normalize(Buffer& b, double level = 0.98);
// Soft saturation (tanh) with the given drive.
void Saturate(Buffer& b, double drive);
// Short fade-in/out in samples against clicks.
void FadeEdges(Buffer& b, size_t in, size_t out);
// Feedback comb echo, a cheap room for effects.
void Echo(Buffer& b, double rate, double delaySeconds, double feedback, double mix);

// Conversion to the file formats.
std::vector<int8_t> ToSigned8(const Buffer& b);
std::vector<uint8_t> ToUnsigned8(const Buffer& b);

}  // namespace synth

#include "instruments.h"

#include <algorithm>
#include <cmath>

namespace inst {

using synth::Buffer;

const double kRateC2 = music::RateOfPeriod(428);
const double kRateC3 = music::RateOfPeriod(214);
const double kRateB3 = music::RateOfPeriod(113);

namespace {
constexpr double kTwoPi = 6.283185307179586476925;

// MOD headers count sample lengths in two-byte words, so the length is cut to an even number:
// 745.7 samples become 745, then 744.
size_t Len(double seconds, double rate) { return static_cast<size_t>(seconds * rate) & ~size_t{1}; }
}  // namespace

// Loop positions are in samples, which are also bytes here. They should be even, because the file
// stores them in words. A loopLength of 0 means no loop.
music::Sample FromBuffer(const std::string& name, Buffer b, uint8_t volume, size_t loopStart,
                         size_t loopLength) {
  music::Sample s;
  s.name = name;
  s.data = synth::ToSigned8(b);
  // An odd length gets one more byte: silence, or for a looped sample the value its loop starts
  // with, which carries the wave on.
  if (s.data.size() & 1) s.data.push_back(loopLength ? s.data[loopStart] : 0);
  s.volume = volume;
  s.loopStart = static_cast<uint32_t>(loopStart);
  s.loopLength = static_cast<uint32_t>(loopLength);
  return s;
}

music::Sample Kick(const std::string& name, const KickSpec& k, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(k.seconds, rate));
  double phase = 0;
  synth::Rng rng(21);
  synth::OnePoleLowpass click;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // The pitch falls exponentially towards endHz. With the defaults it is 160 Hz at the strike
    // and about 87 Hz after 0.035 s, as 45 + 115 * 0.368.
    double f = k.endHz + (k.startHz - k.endHz) * std::exp(-t / k.sweep);
    // Adding up f / rate keeps the wave continuous while f changes; computing sin(f * t) directly
    // would distort the sweep.
    phase += f / rate;
    double body = std::sin(kTwoPi * phase) * synth::Percussive(t, 0.001, k.decay);
    double c = click.Run(rng.Bipolar(), 3000, rate) * synth::ExpDecay(t, 0.004) * k.click;
    b[n] = static_cast<float>(body + c);
  }
  // Saturation is not linear, so the levels of body and click set how much distortion is heard.
  // Changing either changes the timbre too.
  synth::Saturate(b, k.drive);
  synth::FadeEdges(b, 0, 200);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Snare(const std::string& name, const SnareSpec& s, uint8_t volume, uint32_t seed) {
  double rate = kRateC3;
  Buffer b(Len(s.seconds, rate));
  synth::Rng rng(seed);
  synth::StateVariable bp;
  synth::OnePoleHighpass hp;
  double phase = 0;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // The tone starts half as high again and settles within a few hundredths of a second: 285 Hz
    // down to 190 Hz with the defaults.
    double f = s.toneHz * (1.0 + 0.5 * std::exp(-t / 0.01));
    phase += f / rate;
    double tone = (std::sin(kTwoPi * phase) + 0.4 * std::sin(kTwoPi * phase * 1.6)) *
                  synth::Percussive(t, 0.0008, s.toneDecay);
    // One random value feeds the band-pass, the high-pass and the snap, so the three layers move
    // together. Drawing separately would change the sound.
    double nz = rng.Bipolar();
    auto o = bp.Run(nz, s.noiseTone, 0.8, rate);
    double noise = (hp.Run(nz, 1200, rate) * 0.6 + o.band * 0.8) * synth::Percussive(t, 0.0008, s.noiseDecay);
    double snap = nz * synth::ExpDecay(t, 0.006) * s.snap;
    // mix balances tone against noise, 0.35 to 0.65 by default, while snap is added on top and
    // does not depend on it.
    b[n] = static_cast<float>(tone * (1 - s.mix) + noise * s.mix + snap);
  }
  synth::Saturate(b, 1.2);
  synth::FadeEdges(b, 0, 300);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample HiHat(const std::string& name, double decay, double seconds, uint8_t volume, uint32_t seed) {
  double rate = kRateC3;
  Buffer b(Len(seconds, rate));
  synth::Rng rng(seed);
  synth::OnePoleHighpass hp1, hp2;
  // A few detuned square partials under the noise give the metallic ring.
  const double ring[6] = {2380, 3110, 3920, 4470, 5270, 6200};
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    double m = 0;
    // Each partial is a square wave, +1 in the first half of its period and -1 in the second, so m
    // lies between -6 and 6.
    for (double f : ring) m += (std::fmod(t * f, 1.0) < 0.5 ? 1.0 : -1.0);
    double x = rng.Bipolar() * 0.8 + m * 0.08;
    // Two one-pole filters in series give a slope twice as steep as one, which removes more of the
    // low end of the squares.
    double y = hp2.Run(hp1.Run(x, 6000, rate), 6000, rate);
    b[n] = static_cast<float>(y * synth::Percussive(t, 0.0005, decay));
  }
  synth::FadeEdges(b, 0, 100);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Clap(const std::string& name, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(0.32, rate));
  synth::Rng rng(31);
  synth::StateVariable bp;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // Three quick bursts, then the tail.
    double env = 0;
    // The bursts start at 0, 11 and 22 ms. Taking the maximum instead of the sum keeps the
    // envelope from rising where the tail overlaps the third burst.
    for (int i = 0; i < 3; ++i) {
      double ti = t - i * 0.011;
      if (ti >= 0 && ti < 0.011) env = std::max(env, synth::ExpDecay(ti, 0.003));
    }
    if (t >= 0.022) env = std::max(env, synth::ExpDecay(t - 0.022, 0.045));
    auto o = bp.Run(rng.Bipolar(), 1300, 1.6, rate);
    b[n] = static_cast<float>(o.band * env);
  }
  synth::FadeEdges(b, 0, 200);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Crash(const std::string& name, double seconds, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(seconds, rate));
  synth::Rng rng(41);
  synth::OnePoleHighpass hp;
  synth::OnePoleLowpass lp;
  const double ring[8] = {1731, 2267, 2984, 3433, 4127, 4872, 5521, 6617};
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    double m = 0;
    // Starting each partial i radians apart keeps them from lining up at the strike. Their gain
    // falls from 1.0 for the first to 0.51 for the eighth.
    for (int i = 0; i < 8; ++i) m += std::sin(kTwoPi * ring[i] * t + i) * (1.0 - i * 0.07);
    double x = rng.Bipolar() + m * 0.06;
    // The low-pass closes towards 3000 Hz as the crash dies, so the high end goes first.
    double bright = 9000 * synth::ExpDecay(t, 0.5) + 3000;
    double y = lp.Run(hp.Run(x, 2500, rate), bright, rate);
    b[n] = static_cast<float>(y * synth::Percussive(t, 0.002, seconds * 0.22));
  }
  synth::FadeEdges(b, 0, 2000);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Tom(const std::string& name, double hz, double decay, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(decay * 5, rate));
  double phase = 0;
  synth::Rng rng(51);
  synth::OnePoleLowpass lp;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // The strike begins at 1.6 times hz and drops towards it: a 100 Hz tom starts at 160 Hz and is
    // near 122 Hz after 0.03 s.
    double f = hz * (1.0 + 0.6 * std::exp(-t / 0.03));
    phase += f / rate;
    double body = std::sin(kTwoPi * phase) * synth::Percussive(t, 0.001, decay);
    double skin = lp.Run(rng.Bipolar(), 2500, rate) * synth::ExpDecay(t, 0.01) * 0.4;
    b[n] = static_cast<float>(body + skin);
  }
  synth::Saturate(b, 1.4);
  synth::FadeEdges(b, 0, 300);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Metal(const std::string& name, double hz, double decay, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(decay * 6, rate));
  const double ratio[6] = {1.0, 1.47, 2.09, 2.56, 3.39, 4.17};
  synth::Rng rng(61);
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    double s = 0;
    // Higher partials are both quieter and shorter. The sixth, with i = 5, gets a third of the
    // decay time and 1 / 2.5 = 0.4 of the gain.
    for (int i = 0; i < 6; ++i)
      s += std::sin(kTwoPi * hz * ratio[i] * t) * synth::ExpDecay(t, decay / (1 + 0.4 * i)) / (1 + 0.3 * i);
    s += rng.Bipolar() * synth::ExpDecay(t, 0.004) * 0.5;
    b[n] = static_cast<float>(s);
  }
  synth::FadeEdges(b, 0, 300);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Shaker(const std::string& name, uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(0.09, rate));
  synth::Rng rng(71);
  synth::StateVariable bp;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    auto o = bp.Run(rng.Bipolar(), 7000, 1.2, rate);
    // The slow attack, close in length to the decay, makes this a brush instead of a click.
    b[n] = static_cast<float>(o.band * synth::Percussive(t, 0.012, 0.018));
  }
  synth::FadeEdges(b, 0, 100);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

// Builds the wave from harmonics, one pass per detuned voice, then applies the envelope. Timbre
// and level may change only during the attack: from tEnd on every time value is held, so each pass
// of the loop is identical.
music::Sample Tone(const std::string& name, const ToneSpec& t, uint8_t volume) {
  double rate = kRateC2;
  // Whole cycles only. With an even cycle this also keeps the loop start even, as the word-based
  // header needs. Without a loop this is the whole sample.
  size_t attack = static_cast<size_t>(std::lround(t.attackSeconds * rate / t.cycle)) * t.cycle;
  size_t loop = static_cast<size_t>(t.cycle) * t.loopCycles;
  if (!t.loop) loop = 0;
  Buffer b(attack + (t.loop ? loop : 0));
  if (!t.loop) b.resize(attack);
  double tEnd = attack / rate;
  auto edge = [&](double tt) {
    // Time stops at the loop start; a brightness still moving inside the loop would jump at every
    // repeat.
    tt = std::min(tt, tEnd);
    return t.edgeEnd + (t.edgeStart - t.edgeEnd) * synth::ExpDecay(tt, t.edgeHalfLife);
  };
  int voices = static_cast<int>(t.detune.size());
  for (int v = 0; v < voices; ++v) {
    // A voice must fit whole cycles into the loop to join cleanly. With the default 96 cycles in
    // 3072 samples, a detune of 1 gives 97 cycles. The unlooped form yields the same pitch.
    double cyclesPerSample = t.loop ? double(t.loopCycles + t.detune[v]) / loop
                                    : (1.0 + t.detune[v] / double(t.loopCycles)) / t.cycle;
    double phase0 = v * 0.377;
    // Scaling by 1 / sqrt(voices) keeps the power of several voices near that of one: four voices
    // get 0.5 each.
    synth::AddAdditive(
        b, rate, cyclesPerSample, 1.0 / std::sqrt(double(voices)),
        [&](int k, double tt) {
          double a = t.spectrum(k) * synth::Rolloff(k, edge(tt), t.edgeSteepness);
          // With a tilt, each harmonic decays by itself: at tilt 1 the fourth has a quarter of
          // ampHalfLife. The shared decay further down is then skipped, so decay is applied once.
          if (t.partialDecayTilt > 0) {
            double tc = std::min(tt, tEnd);
            double hl = t.ampHalfLife / std::pow(k, t.partialDecayTilt);
            a *= t.sustain + (1 - t.sustain) * synth::ExpDecay(tc, hl);
          }
          return a;
        },
        256, phase0);
  }
  if (t.sub > 0) {
    double cps = t.loop ? double(t.loopCycles) / loop / 2.0 : 0.5 / t.cycle;
    // Half of an odd cycle count would leave the sub half a cycle off at the seam. It is rounded
    // up instead: 97 gives 49 cycles, not 48.5, at the cost of a slightly sharp sub.
    if (t.loop && (t.loopCycles & 1)) cps = double(t.loopCycles + 1) / loop / 2.0;
    synth::AddAdditive(
        b, rate, cps, t.sub, [](int k, double) { return k == 1 ? 1.0 : 0.0; }, 1);
  }
  for (size_t n = 0; n < b.size(); ++n) {
    double tt = std::min(n / rate, tEnd);
    double env = synth::AttackHold(tt, t.ampAttack);
    if (t.partialDecayTilt <= 0) env *= t.sustain + (1 - t.sustain) * synth::ExpDecay(tt, t.ampHalfLife);
    b[n] = static_cast<float>(b[n] * env);
  }
  if (t.drive > 0) synth::Saturate(b, t.drive);
  // Fading a looped sample would put a dip into every repeat.
  if (!t.loop) synth::FadeEdges(b, 0, 400);
  synth::Normalize(b);
  return FromBuffer(name, b, volume, t.loop ? attack : 0, loop);
}

music::Sample Stab(const std::string& name, const std::vector<double>& hz, double seconds, double bright,
                   uint8_t volume) {
  double rate = kRateC3;
  Buffer b(Len(seconds, rate));
  synth::Rng rng(81);
  for (size_t i = 0; i < hz.size(); ++i)
    for (int d = -1; d <= 1; ++d) {
      // Three voices per pitch, 0.6% apart, thicken the chord: 440 Hz is joined by about 437.4 and
      // 442.6 Hz.
      double f = hz[i] * (1.0 + d * 0.006);
      double top = bright;
      synth::AddAdditive(
          b, rate, f / rate, 0.5,
          [&](int k, double t) {
            double edge = 1.5 + top * synth::ExpDecay(t, 0.08);
            // The edge is a harmonic number that sinks towards 1.5, so the stab opens bright and
            // quickly loses its overtones.
            return synth::SawPartial(k) * synth::Rolloff(k, edge, 2.5);
          },
          40, rng.Uniform());
    }
  synth::OnePoleHighpass hp;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // This noise continues the generator that supplied the start phases, so adding a pitch to the
    // chord also changes the noise.
    double nz = hp.Run(rng.Bipolar(), 2000, rate) * synth::ExpDecay(t, 0.012) * 2.0;
    b[n] = static_cast<float>((b[n] + nz) * synth::Percussive(t, 0.002, seconds * 0.3));
  }
  synth::Saturate(b, 1.8);
  synth::FadeEdges(b, 0, 1000);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Impact(const std::string& name, double seconds, double startHz, double endHz, uint8_t volume,
                     uint32_t seed) {
  double rate = kRateC3;
  Buffer b(Len(seconds, rate));
  synth::Rng rng(seed);
  synth::OnePoleLowpass lp1, lp2;
  double phase = 0;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / rate;
    // Sweep, decay and filter times are all fractions of seconds, so a longer impact is stretched,
    // not just given a longer tail.
    double f = endHz + (startHz - endHz) * std::exp(-t / (seconds * 0.12));
    phase += f / rate;
    double body = std::sin(kTwoPi * phase) * synth::Percussive(t, 0.002, seconds * 0.2);
    double cut = 200 + 4000 * std::exp(-t / (seconds * 0.08));
    double noise =
        lp2.Run(lp1.Run(rng.Bipolar(), cut, rate), cut, rate) * synth::Percussive(t, 0.001, seconds * 0.15);
    b[n] = static_cast<float>(body + noise * 1.5);
  }
  synth::Saturate(b, 1.8);
  synth::FadeEdges(b, 0, 1500);
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample Siren(const std::string& name, double lowHz, double highHz, double period, uint8_t volume,
                    double rate, double topHz) {
  size_t n = Len(period, rate);
  // The mean pitch is chosen so that one wail holds whole cycles: the loop is seamless.
  double mean = 0.5 * (lowHz + highHz);
  double cycles = std::round(mean * n / rate);
  double scale = cycles / (mean * n / rate);
  Buffer b(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = double(i) / n;
    // Slow rise, quicker fall, like a motor siren; the shape averages to the mean pitch.
    double shape = -std::cos(kTwoPi * x);
    double f = (mean + 0.5 * (highHz - lowHz) * shape) * scale;
    // Each harmonic fades out over the octave below topHz.
    auto fade = [&](double hz) { return std::clamp(2 - 2 * hz / topHz, 0.0, 1.0); };
    double s = 0;
    for (int k = 1; k * f < topHz; k += 2) s += std::sin(kTwoPi * k * phase) / (k * k) * fade(k * f);
    s += 0.3 * std::sin(kTwoPi * 2 * phase) * fade(2 * f) + 0.08 * std::sin(kTwoPi * 4 * phase) * fade(4 * f);
    b[i] = static_cast<float>(s);
    phase += f / rate;
    phase -= std::floor(phase);
  }
  synth::Normalize(b);
  return FromBuffer(name, b, volume, 0, n);
}

music::Sample NoiseSweep(const std::string& name, double seconds, double f0, double f1, double q,
                         uint8_t volume, uint32_t seed) {
  double rate = kRateC3;
  Buffer b(Len(seconds, rate));
  synth::Rng rng(seed);
  synth::StateVariable bp;
  for (size_t n = 0; n < b.size(); ++n) {
    double x = double(n) / b.size();
    // Geometric sweep with equal time per octave: from 200 to 3200 Hz it passes 800 Hz halfway.
    // Both ends must be above zero.
    double f = f0 * std::pow(f1 / f0, x);
    auto o = bp.Run(rng.Bipolar(), f, q, rate);
    // Fades in over the first eighth and out over the last thirtieth, which takes the place of
    // FadeEdges here.
    double env = std::min(1.0, x * 8) * std::min(1.0, (1 - x) * 30);
    b[n] = static_cast<float>((o.band * 0.8 + o.low * 0.2) * env);
  }
  synth::Normalize(b);
  return FromBuffer(name, b, volume);
}

music::Sample NoiseLoop(const std::string& name, double seconds, double lowHz, double highHz, uint8_t volume,
                        uint32_t seed, double rate) {
  size_t n = Len(seconds, rate);
  size_t fade = n / 4;
  Buffer raw(n + fade);
  synth::Rng rng(seed);
  synth::OnePoleLowpass lp1, lp2, lp3, lp4;
  synth::OnePoleHighpass hp;
  for (size_t i = 0; i < raw.size(); ++i) {
    double t = i / rate;
    // The roar swells slowly in brightness; two more poles at three times the
    // cut-off keep the top octaves quiet.
    double cut = highHz * (0.7 + 0.3 * std::sin(kTwoPi * t * 0.9));
    double y = lp2.Run(lp1.Run(rng.Bipolar(), cut, rate), cut, rate);
    y = lp4.Run(lp3.Run(y, 3 * highHz, rate), 3 * highHz, rate);
    raw[i] = static_cast<float>(hp.Run(y, lowHz, rate));
  }
  // Crossfade the extra tail into the head so the loop joins without a seam.
  Buffer b(raw.begin(), raw.begin() + n);
  for (size_t i = 0; i < fade; ++i) {
    double w = double(i) / fade;
    b[i] = static_cast<float>(raw[n + i] * (1 - w) + raw[i] * w);
  }
  synth::Normalize(b);
  return FromBuffer(name, b, volume, 0, n);
}

music::Sample Resampled(const music::Sample& s, double fromRate, double toRate, double topHz) {
  const double step = fromRate / toRate, cut = topHz / fromRate;  // cycles an input point
  const int half = 24;                                            // input points each side
  Buffer b(static_cast<size_t>(double(s.data.size()) / step) & ~size_t{1});
  for (size_t n = 0; n < b.size(); ++n) {
    double at = double(n) * step, sum = 0;
    long first = long(std::floor(at)) - half + 1;
    for (long k = first; k < first + 2 * half; ++k) {
      if (k < 0 || k >= long(s.data.size())) continue;
      double d = at - double(k), w = 0.42 + 0.5 * std::cos(kTwoPi * d / (2 * half)) +
                                     0.08 * std::cos(2 * kTwoPi * d / (2 * half));  // Blackman
      double sinc = std::fabs(d) < 1e-9 ? 1 : std::sin(kTwoPi * cut * d) / (kTwoPi * cut * d);
      sum += s.data[size_t(k)] / 127.0 * 2 * cut * sinc * std::max(0.0, w);
    }
    b[n] = static_cast<float>(std::clamp(sum, -1.0, 1.0));
  }
  return FromBuffer(s.name, b, s.volume);
}

}  // namespace inst

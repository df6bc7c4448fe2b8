// The three sound effects, headerless unsigned 8-bit at 16000 Hz.
#include <cmath>

#include "songs.h"
#include "synth.h"

namespace songs {

namespace {

constexpr double kRate = 16000;
constexpr double kTwoPi = 6.283185307179586476925;

size_t Samples(double seconds) { return static_cast<size_t>(seconds * kRate); }

}  // namespace

// Explosion, 1.6 s: a bright crack, a low boom sweeping down, rumbling
// noise that darkens as it dies, and a scatter of debris crackle.
std::vector<uint8_t> AtomEffect() {
  synth::Buffer b(Samples(1.6));
  synth::Rng rng(1001);
  synth::OnePoleLowpass lp1, lp2, crackLp;
  synth::OnePoleHighpass hp;
  double phase = 0;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / kRate;
    double cut = 200 + 5000 * std::exp(-t / 0.12);
    double noise = lp2.Run(lp1.Run(rng.Bipolar(), cut, kRate), cut, kRate);
    double rumble = noise * synth::Percussive(t, 0.004, 0.35) * 2.2;
    double f = 35 + 90 * std::exp(-t / 0.15);
    phase += f / kRate;
    double boom = std::sin(kTwoPi * phase) * synth::Percussive(t, 0.003, 0.25);
    double crack = hp.Run(rng.Bipolar(), 1500, kRate) * synth::ExpDecay(t, 0.015) * 1.2;
    double debris = 0;
    if (t > 0.15 && rng.Uniform() < 0.004 * std::exp(-t / 0.6)) debris = rng.Bipolar() * 3;
    debris = crackLp.Run(debris, 3000, kRate);
    b[n] = static_cast<float>(rumble + boom * 0.9 + crack + debris * synth::ExpDecay(t, 0.5));
  }
  synth::Saturate(b, 1.6);
  synth::FadeEdges(b, 8, 1600);
  synth::Normalize(b, 0.97);
  return synth::ToUnsigned8(b);
}

// Heavy doors sliding open, 1.2 s: a low motor rumble, a grinding metal
// scrape that wavers, and the clunk of the leaves reaching their stops.
std::vector<uint8_t> DoorEffect() {
  synth::Buffer b(Samples(1.2));
  synth::Rng rng(2002);
  synth::OnePoleLowpass rumbleLp1, rumbleLp2;
  synth::StateVariable scrape;
  double phase = 0, clunkPhase = 0;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / kRate;
    double rumble = rumbleLp2.Run(rumbleLp1.Run(rng.Bipolar(), 140, kRate), 140, kRate) * 6.0;
    phase += (52 + 6 * std::sin(kTwoPi * 3 * t)) / kRate;
    double motor = (std::fmod(phase, 1.0) - 0.5) * 0.35;
    double centre = 900 + 300 * std::sin(kTwoPi * 7.3 * t) + 200 * std::sin(kTwoPi * 2.1 * t);
    auto s = scrape.Run(rng.Bipolar(), centre, 6.0, kRate);
    double grind = s.band * (0.5 + 0.5 * std::sin(kTwoPi * 11 * t) * std::sin(kTwoPi * 11 * t)) * 0.6;
    double body = std::min(1.0, t / 0.08) * std::min(1.0, (1.12 - t) / 0.1);
    if (body < 0) body = 0;
    double clunk = 0;
    if (t >= 1.1) {
      double tc = t - 1.1;
      clunkPhase += (70 + 80 * std::exp(-tc / 0.01)) / kRate;
      clunk = std::sin(kTwoPi * clunkPhase) * synth::ExpDecay(tc, 0.03) * 1.2 +
              rng.Bipolar() * synth::ExpDecay(tc, 0.006);
    }
    b[n] = static_cast<float>((rumble + motor + grind) * body + clunk);
  }
  synth::Saturate(b, 1.3);
  synth::FadeEdges(b, 40, 300);
  synth::Normalize(b, 0.75);
  return synth::ToUnsigned8(b);
}

// One gunshot, 0.6 s: a hard transient, a short low thump and a fading
// room tail.
std::vector<uint8_t> ShotEffect() {
  synth::Buffer b(Samples(0.6));
  synth::Rng rng(3003);
  synth::OnePoleLowpass lp;
  synth::OnePoleHighpass hp;
  double phase = 0;
  for (size_t n = 0; n < b.size(); ++n) {
    double t = n / kRate;
    double crack = hp.Run(rng.Bipolar(), 800, kRate) * synth::ExpDecay(t, 0.008) * 1.5;
    phase += (60 + 140 * std::exp(-t / 0.01)) / kRate;
    double thump = std::sin(kTwoPi * phase) * synth::ExpDecay(t, 0.03);
    double tail =
        lp.Run(rng.Bipolar(), 1800 * std::exp(-t / 0.2) + 300, kRate) * synth::ExpDecay(t, 0.09) * 0.8;
    b[n] = static_cast<float>(crack + thump + tail);
  }
  synth::Echo(b, kRate, 0.045, 0.35, 0.4);
  synth::Saturate(b, 2.0);
  synth::FadeEdges(b, 0, 800);
  synth::Normalize(b, 0.97);
  return synth::ToUnsigned8(b);
}

}  // namespace songs

// The folded-energy measure of the show report, and the two modules whose
// samples are band-limited for the notes they are struck on.
#include <gtest/gtest.h>

#include <cmath>

#include "aliasing.h"
#include "mod_writer.h"
#include "music_support.h"
#include "pattern_dsl.h"
#include "synth.h"

namespace {

// A one-sample module striking the sample once on `note`.
std::vector<uint8_t> OneStrike(const std::vector<float>& wave, int note) {
  music::Module m;
  m.title = "fold";
  m.channels = 4;
  music::Sample s;
  s.name = "wave";
  s.data = synth::ToSigned8(wave);
  s.volume = 64;
  int sample = m.AddSample(s);
  music::Pat p(m);
  p.Note(0, 0, note, sample);
  m.orders = {0};
  return music::WriteMod(m);
}

TEST(FoldedEnergy, GrowsAsTheSpectrumNearsTheSamplesNyquistFrequencyAndPassesTheCards) {
  auto sine = [](double cyclesAPoint) {
    std::vector<float> w(8192);
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = float(0.9 * std::sin(2 * 3.14159265358979 * cyclesAPoint * double(i)));
    return w;
  };
  struct Case {
    double cycles;  // a sample point
    int note;
    double above, below;  // dB
  } cases[] = {
      {0.02, 35, -200, -45},  // slow: its images are faint
      {0.25, 35, -25, -15},   // half-way to the sample's Nyquist frequency
      {0.45, 24, -8, 0},      // near it: C-3 reads 0.54 points an output sample
      {0.495, 35, 10, 200},   // B-3 reads 1.02 points: 0.505 cycles an output sample folds
  };
  for (const Case& c : cases) {
    aliasing::ModuleFold f = aliasing::FoldedEnergy(OneStrike(sine(c.cycles), c.note));
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.samples.size(), 1u);
    EXPECT_EQ(f.samples[0].strikes, 1);
    EXPECT_GT(f.foldedDb, c.above) << c.cycles << " on note " << c.note;
    EXPECT_LT(f.foldedDb, c.below) << c.cycles << " on note " << c.note;
  }
  EXPECT_FALSE(aliasing::FoldedEnergy(std::vector<uint8_t>(2000, 0)).ok);
}

// The siren, the drums, the roar and the crackle are made for the notes they
// are struck on (before: alarm.mod -28.8 dB, burning.mod -26.6 dB).
TEST(FoldedEnergy, AlarmAndFireModulesAskLittleAboveWhatTheCardPlaysCleanly) {
  for (auto [name, most] : {std::pair{"alarm.mod", -42.0}, std::pair{"burning.mod", -34.0}}) {
    aliasing::ModuleFold f = aliasing::FoldedEnergy(musictest::ReadData(name));
    ASSERT_TRUE(f.ok) << name;
    EXPECT_LT(f.foldedDb, most) << name;
  }
}

}  // namespace

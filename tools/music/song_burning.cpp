// "burning.mod": the fire. A roaring noise bed, a low drone that beats
// slowly, deep booms and crackle; one slow pattern of about nine seconds
// that loops.
#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

music::Module Burning() {
  music::Module m;
  m.title = "burning";
  m.channels = 4;
  // The noise and the hits are made for the highest note, B-3, where the
  // card reads about one point an output sample, so its interpolation
  // images and folds next to nothing of them (the roar was drawn for C-2,
  // the hits for C-3: their mirror images filled the band above 8 kHz).
  const double c3 = inst::kRateC3, b3 = inst::kRateB3;
  constexpr int kB3 = 35;
  int roar = m.AddSample(inst::NoiseLoop("roar", 1.9, 60, 1400, 42, 3, b3));
  inst::ToneSpec d;  // root and fifth, three slightly detuned voices
  d.cycle = 128;
  d.loopCycles = 96;
  d.detune = {-1, 0, 1};
  d.spectrum = [](int h) { return (h % 2 ? 0.0 : 2.0 / h) + (h % 3 ? 0.0 : 1.6 / h); };
  d.attackSeconds = 0.8;
  d.edgeStart = 4;
  d.edgeEnd = 10;
  d.edgeHalfLife = 0.3;
  d.ampAttack = 0.7;
  d.sustain = 1.0;
  d.drive = 1.4;
  int drone = m.AddSample(inst::Tone("drone", d, 46));
  int boom = m.AddSample(inst::Resampled(inst::Impact("boom", 1.8, 90, 30, 50, 17), c3, b3, 6000));
  int tom = m.AddSample(inst::Tom("low tom", 70, 0.18, 46));
  // The crackle is played up to A-3, so it keeps C-3's rate; its band sweeps
  // lower and a low-pass takes off the band-pass's upper skirt, which the
  // card would image.
  int crackle =
      m.AddSample(inst::Resampled(inst::NoiseSweep("crackle", 0.25, 3000, 1200, 4.0, 28, 23), c3, c3, 3600));
  int metal = m.AddSample(inst::Metal("metal", 233, 0.3, 30));

  music::Kit kit = {{'b', {boom, kB3}}, {'t', {tom, 24}}, {'l', {tom, 19}}, {'m', {metal, 12}}};

  // Speed 8 at 125 BPM: 160 ms a row, 64 rows are 10.24 seconds, a little
  // longer than the fire burns.
  Pat p(m);
  p.Note(0, 0, kB3, roar);
  p.Line(0, 1, 0, "/EA1*20");
  p.Line(1, 0, drone, "D-1:32 C-1:16 C#1:16");
  p.Steps(2, 0, "b.......t...t... ........l...l.t. b.......t...t... ....m...........", kit);
  p.Line(3, 0, crackle,
         "C-3:3 .:2 F-3 .:5 A#2:2 D-3:3 | G-3:4 C-3:2 .:3 E-3 .:6 |"
         " C-3:3 .:2 F-3 .:5 A#2:2 D-3:3 | G-3 A-3:3 .:12");
  // The fire scene fades the music over its last second and stops it: the
  // roar and the drone go down to silence before, so no voice is stopped
  // while it sounds.
  p.Slide(0, 48, 7, 0x02).Slide(1, 48, 7, 0x02).Line(0, 55, 0, "^").Line(1, 55, 0, "^");
  p.Speed(0, 8).Tempo(0, 125);
  m.orders = {0};
  m.restart = 0;
  m.ScaleVolumes(-0.5);  // below the break module, the show's peak
  return m;
}

}  // namespace songs

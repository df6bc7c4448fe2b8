// "alarm.mod": three seconds of siren over pounding drums, looping. 160 BPM
// with four rows to the beat: 32 rows are exactly two wails of the siren.
#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

music::Module Alarm() {
  music::Module m;
  m.title = "alarm";
  m.channels = 4;
  // Every sample is made for the highest note, B-3, where the card reads
  // about one point an output sample: its interpolation then images and
  // folds next to nothing of them. The drums made for C-3 are read over at
  // the B-3 rate through a low-pass; the two sirens are drawn at it.
  const double c3 = inst::kRateC3, b3 = inst::kRateB3;
  auto high = [&](const music::Sample& s, double topHz) {
    return m.AddSample(inst::Resampled(s, c3, b3, topHz));
  };
  int siren = m.AddSample(inst::Siren("siren", 560, 1150, 1.5, 18, b3, 8000));
  int kick = high(inst::Kick("kick", {170, 48, 0.025, 0.12, 0.7, 2.5, 0.4}, 24), 7000);
  int snare = high(inst::Snare("snare", {210, 0.04, 0.07, 4500, 0.7, 0.3, 0.6}, 22), 6500);
  int tom = high(inst::Tom("tom", 95, 0.1, 23), 7000);
  int crash = high(inst::Crash("crash", 1.2, 16), 7000);
  int metal = high(inst::Metal("metal", 620, 0.08, 15), 7000);

  constexpr int kB3 = 35, kE3 = 28, kF3 = 30;  // the low tom five steps below, as G-2 was below C-3
  music::Kit kit = {{'k', {kick, kB3}}, {'s', {snare, kB3}}, {'r', {snare, kB3, -1, 0xE, 0x93}},
                    {'t', {tom, kB3}},  {'l', {tom, kF3}},   {'c', {crash, kB3}},
                    {'m', {metal, kB3}}};

  Pat p(m, 32);
  p.Note(0, 0, kB3, siren);
  p.Note(3, 0, kE3, siren, 0xC, 22);  // a second siren a fifth lower, slower, behind
  p.Steps(1, 0, "k.k.k.k.k.k.k.k. k.k.k.k.k.kk....", kit);
  p.Steps(2, 0, "c...s..ms...s..m ..t.s.t.s.ll....", kit);
  p.Tempo(0, 160).Speed(0, 6);
  // The explosion (about row 24) ends the alarm: every channel falls silent
  // on row 28, and the song goes on in an empty row (restart there), so
  // nothing sounds when the scene stops the music.
  for (int ch = 0; ch < 4; ++ch) p.Line(ch, 28, 0, "^");
  Pat quiet(m, 1);
  m.orders = {0, 1};
  m.restart = 1;
  m.ScaleVolumes(-1.2);  // below the break module, the show's peak
  return m;
}

}  // namespace songs

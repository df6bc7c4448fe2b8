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
  int siren = m.AddSample(inst::Siren("siren", 560, 1150, 1.5, 18));
  int kick = m.AddSample(inst::Kick("kick", {170, 48, 0.025, 0.12, 0.7, 2.5, 0.4}, 24));
  int snare = m.AddSample(inst::Snare("snare", {210, 0.04, 0.07, 4500, 0.7, 0.3, 0.6}, 22));
  int tom = m.AddSample(inst::Tom("tom", 95, 0.1, 23));
  int crash = m.AddSample(inst::Crash("crash", 1.2, 16));
  int metal = m.AddSample(inst::Metal("metal", 620, 0.08, 15));

  music::Kit kit = {{'k', {kick}},    {'s', {snare}},   {'r', {snare, 24, -1, 0xE, 0x93}},
                    {'t', {tom, 24}}, {'l', {tom, 19}}, {'c', {crash}},
                    {'m', {metal}}};

  Pat p(m, 32);
  p.Note(0, 0, 24, siren);
  p.Note(3, 0, 17, siren, 0xC, 22);  // a second siren a fifth lower, slower, behind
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
  m.ScaleVolumes(-2.5);  // below the break module, the show's peak
  return m;
}

}  // namespace songs

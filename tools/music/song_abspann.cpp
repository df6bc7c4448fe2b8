// "abspann.mod": the end titles. Warm and wistful, D major at 100 BPM
// (tempo 100, four rows to the beat), an electric piano, strings, a soft
// beat and a flute-like tune. The last pattern turns on A so that the song
// flows back into the first verse (Bm) without a seam.
//
// Channels: 0 drums, 1 bass, 2 piano, 3-4 strings, 5 tune.
#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

music::Module Abspann() {
  music::Module m;
  m.title = "abspann";
  m.channels = 6;

  int kick = m.AddSample(inst::Kick("soft kick", {110, 50, 0.03, 0.12, 0.2, 1.1, 0.4}, 50));
  int snare = m.AddSample(inst::Snare("brush", {240, 0.03, 0.1, 2400, 0.85, 0.4, 0.05}, 26, 19));
  int shaker = m.AddSample(inst::Shaker("shaker", 34));

  inst::ToneSpec b;  // round bass, mostly fundamental
  b.cycle = 128;
  b.loopCycles = 32;
  b.spectrum = synth::TrianglePartial;
  b.attackSeconds = 0.25;
  b.edgeStart = 10;
  b.edgeEnd = 5;
  b.sustain = 0.6;
  b.ampHalfLife = 0.2;
  b.sub = 0.2;
  int bass = m.AddSample(inst::Tone("bass", b, 50));

  inst::ToneSpec e;  // electric piano: sine-rich tine, upper partials fade first
  e.cycle = 32;
  e.loopCycles = 64;
  e.attackSeconds = 1.4;
  e.spectrum = [](int h) {
    return h == 1 ? 1.0 : h == 2 ? 0.45 : h == 3 ? 0.12 : h == 4 ? 0.2 : h == 7 ? 0.08 : 0.0;
  };
  e.edgeStart = 16;
  e.edgeEnd = 16;
  e.partialDecayTilt = 0.9;
  e.ampHalfLife = 0.45;
  e.sustain = 0.12;
  e.ampAttack = 0.003;
  int piano = m.AddSample(inst::Tone("piano", e, 46));

  inst::ToneSpec s;  // strings: three detuned soft saws
  s.cycle = 64;
  s.loopCycles = 128;
  s.detune = {-1, 0, 1};
  s.attackSeconds = 0.7;
  s.edgeStart = 3;
  s.edgeEnd = 7;
  s.edgeHalfLife = 0.3;
  s.ampAttack = 0.6;
  s.sustain = 1.0;
  int strings = m.AddSample(inst::Tone("strings", s, 36));

  inst::ToneSpec f;  // flute-like tune: fundamental, a little breath of harmonics
  f.cycle = 32;
  f.loopCycles = 128;
  f.detune = {0, 1};
  f.spectrum = [](int h) { return h == 1 ? 1.0 : h == 2 ? 0.18 : h == 3 ? 0.1 : 0.02 / h; };
  f.attackSeconds = 0.12;
  f.edgeStart = 8;
  f.edgeEnd = 8;
  f.ampAttack = 0.06;
  f.sustain = 0.9;
  int flute = m.AddSample(inst::Tone("flute", f, 46));

  music::Kit kit = {{'k', {kick}}, {'s', {snare}}, {'z', {shaker}}, {'y', {shaker, 24, 16}}};

  const char* progV = "Bm:16 G:16 D:16 A:16";
  const char* progBridge = "Em:16 G:16 D:16 A:16";
  const char* progLift = "G:16 A:16 F#m:16 Bm:16";
  const char* groove = "k.y.z.y.s.y.z.yy k.y.z.yks.y.z.yy";  // two bars of soft beat
  const char* figure = "0.1.2.1.3.1.2.1.";

  // drumsFrom/drumsTo: the rows (multiples of 32) where the beat plays.
  auto verse = [&](const char* prog, const char* tune, int drumsFrom, int drumsTo, int pianoLow,
                   const char* fig) {
    Pat p(m);
    for (int r = drumsFrom; r < drumsTo; r += 32) p.Steps(0, r, groove, kit);
    p.Bass(1, 0, prog, "x.......x...5...", bass, 2);
    p.Broken(2, 0, prog, fig, piano, pianoLow);
    p.Pad({3, 4}, 0, prog, strings, 14, 30);
    if (tune) p.Line(5, 0, flute, tune);
    if (p.Index() == 0) p.Tempo(0, 100).Speed(0, 6);
    return p.Index();
  };

  // Intro: piano and strings, the beat comes in on the second half.
  int intro = verse(progV, nullptr, 32, 64, 14, figure);

  int verse1 =
      verse(progV, "F#3:6 E-3:2 D-3:4 B-2:4 | D-3:6 B-2:2 G-2:8 | A-2:4 D-3:4 F#3:4 E-3:4 | E-3:12 C#3:4", 0,
            64, 14, figure);
  int verse2 = verse(progV,
                     "F#3:6 E-3:2 D-3:4 B-2:4 | G-3:6 F#3:2 E-3:4 D-3:4 | D-3:4 E-3:4 F#3:4 A-3:4 |"
                     " A-3:8 G-3:4 F#3:2 E-3:2",
                     0, 64, 14, figure);
  int bridge = verse(progBridge, "E-3:4 G-3:4 B-3:8 | B-3:4 A-3:4 G-3:8 | F#3:4 A-3:4 D-3:8 | E-3:12 .:4", 0,
                     64, 14, "0.1.2.3.2.1.2.1.");
  int lift = verse(progLift, "D-3:6 E-3:2 G-3:8 | E-3:6 F#3:2 A-3:8 | A-3:4 F#3:4 C#3:8 | D-3:8 F#3:4 B-2:4",
                   0, 64, 14, "0.1.2.3.2.1.2.1.");
  int verse3 =
      verse(progV, "F#3:6 E-3:2 D-3:4 B-2:4 | D-3:6 B-2:2 G-2:8 | A-2:4 D-3:4 F#3:4 E-3:4 | E-3:12 C#3:4", 0,
            64, 14, "0.1.2.1.3.2.1.2.");
  int verse4 = verse(progV,
                     "F#3:6 E-3:2 D-3:4 B-2:4 | G-3:6 F#3:2 E-3:4 D-3:4 | D-3:4 E-3:4 F#3:4 A-3:4 |"
                     " A-3:8 G-3:4 F#3:2 E-3:2",
                     0, 64, 14, "0.1.2.1.3.2.1.2.");
  // Outro: the tune in long notes, the beat thins, ending on A back into the intro.
  int outro = verse(progV, "D-3:16 | B-2:16 | A-2:8 F#2:8 | E-2:8 C#3:8", 0, 32, 14, figure);

  m.orders = {static_cast<uint8_t>(intro),  static_cast<uint8_t>(verse1), static_cast<uint8_t>(verse2),
              static_cast<uint8_t>(bridge), static_cast<uint8_t>(lift),   static_cast<uint8_t>(verse3),
              static_cast<uint8_t>(verse4), static_cast<uint8_t>(outro)};
  m.restart = 1;         // the repeat skips the intro and keeps the beat going
  m.ScaleVolumes(-1.5);  // below the break module, the show's peak
  return m;
}

}  // namespace songs

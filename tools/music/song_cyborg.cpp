// "cyborg.mod": the intro. Dark, mechanical electro in A minor at 125 BPM,
// four rows to the beat. Orders 0-1 build up over four bars; the title hits land as stabs
// on rows 0 and 30 of orders 2 and 3; order 4 drops to a breakdown whose
// triplet drum fill brings the logo in on a crash at row 57; order 5 is the
// full groove with the lead, thinning out from row 40 where the picture fades.
#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

music::Module Cyborg() {
  music::Module m;
  m.title = "cyborg";
  m.channels = 6;

  int kick = m.AddSample(inst::Kick("kick", {150, 42, 0.03, 0.11, 0.6, 2.2, 0.4}, 54));
  int snare = m.AddSample(inst::Snare("snare", {180, 0.05, 0.09, 4200, 0.7, 0.4, 0.5}, 56));
  int hat = m.AddSample(inst::HiHat("hat", 0.018, 0.08, 44));
  int ohat = m.AddSample(inst::HiHat("open hat", 0.09, 0.35, 32, 12));
  int crash = m.AddSample(inst::Crash("crash", 1.6, 52));
  inst::ToneSpec bassSpec;
  bassSpec.cycle = 128;
  bassSpec.loopCycles = 32;
  bassSpec.attackSeconds = 0.15;
  bassSpec.edgeStart = 28;
  bassSpec.edgeEnd = 14;
  bassSpec.edgeHalfLife = 0.04;
  bassSpec.sustain = 0.55;
  bassSpec.sub = 0.1;
  bassSpec.drive = 1.6;
  int bass = m.AddSample(inst::Tone("bass", bassSpec, 44));
  // A minor stab: A2 A3 C4 E4, struck on C-3.
  int stab = m.AddSample(inst::Stab("stab Am", {110.0, 220.0, 261.63, 329.63}, 0.9, 30, 64));
  // Root and fifth on one harmonic series: a pad that fits major and minor alike.
  inst::ToneSpec padSpec;
  padSpec.cycle = 128;
  padSpec.spectrum = [](int k) { return (k % 2 ? 0.0 : 2.0 / k) + (k % 3 ? 0.0 : 2.1 / k); };
  padSpec.loopCycles = 128;
  padSpec.detune = {-1, 0, 1};
  padSpec.attackSeconds = 0.6;
  padSpec.edgeStart = 6;
  padSpec.edgeEnd = 14;
  padSpec.edgeHalfLife = 0.25;
  padSpec.ampAttack = 0.5;
  padSpec.sustain = 1.0;
  int pad = m.AddSample(inst::Tone("pad", padSpec, 50));
  int riser = m.AddSample(inst::NoiseSweep("riser", 3.8, 300, 6000, 3.0, 40));
  int metal = m.AddSample(inst::Metal("metal", 430, 0.12, 48));
  inst::ToneSpec leadSpec;
  leadSpec.cycle = 32;
  leadSpec.loopCycles = 96;
  leadSpec.detune = {0, 1};
  leadSpec.spectrum = synth::SquarePartial;
  leadSpec.attackSeconds = 0.1;
  leadSpec.edgeStart = 14;
  leadSpec.edgeEnd = 6;
  leadSpec.sustain = 0.8;
  leadSpec.drive = 1.2;
  int lead = m.AddSample(inst::Tone("lead", leadSpec, 40));
  int tom = m.AddSample(inst::Tom("tom", 110, 0.09, 56));
  int boom = m.AddSample(inst::Impact("boom", 1.4, 130, 38, 64));

  music::Kit kit = {
      {'k', {kick}},
      {'s', {snare}},
      {'g', {snare, 24, 18}},             // ghost snare
      {'r', {snare, 24, -1, 0xE, 0x93}},  // snare roll, struck twice per row
      {'h', {hat}},
      {'o', {ohat}},
      {'c', {crash}},
      {'m', {metal}},
      {'t', {tom, 24}},
      {'l', {tom, 19}},  // low tom
      {'b', {boom}},
  };

  // Orders 0 and 1 are two bars each (a break after row 31), so the title
  // comes in under 8 s. Order 0: machinery wakes: a boom, a low pad drone
  // swelling, metallic clanks, the bass and the kick ticking in.
  Pat p0(m, 32);
  p0.Note(5, 0, 24, boom, 0xC, 40);
  p0.Pad({4}, 0, "Am:32", pad, 5, 30);
  p0.Line(4, 1, 0, "/EA1*28");
  p0.Steps(1, 0, "m.....m.....m... m.....m...m.m.m.", kit);
  p0.Line(2, 16, bass, "A-1:4 A-1:4 A-1:2 A-1:2 C-2:2 G-1:2");
  p0.Steps(0, 0, "................ k...k...k...k.k.", kit);
  p0.Tempo(0, 125).Speed(0, 6);

  // Order 1: the beat comes together under a riser; a snare build at the end.
  Pat p1(m, 32);
  p1.Steps(0, 0, "k...k...k...k... k...k...k...kkkk", kit);
  p1.Steps(1, 0, "h.h.h.h.h.h.s.hh s...s...s.s.rrrr", kit);
  p1.Bass(2, 0, "Am:16 F:8 G:8", "x-xx-x-xx-x-o-x-", bass, 4);
  p1.Pad({4}, 0, "Am:16 F:8 G:8", pad, 5, 46);
  p1.Steps(3, 0, "m.....m.....m... ....t.t.l.l.tltl", kit);
  p1.Note(5, 0, 24, riser);

  // Orders 2 and 3: the title lines. Stabs on rows 0 and 30.
  // Row 30 is pushed: kick, accented snare and a full crash under the stab.
  const char* beat = "k...k...k...k... k...k...k...k.k. k...k...k...k... k...k...k...k.k.";
  const char* backbeat = "c.h.s.h.h.hos.hh h.h.s.h.h.h.s.S. h.h.s.h.h.hos.hh h.h.s.h.h.h.s.rr";
  Pat p2(m);
  p2.Steps(0, 0, beat, kit);
  p2.Steps(1, 0, backbeat, kit);
  p2.Bass(2, 0, "Am:32 F:16 G:16", "x-xx-x-xx-x-o-x-", bass, 4);
  p2.Note(3, 0, 24, stab).Note(3, 30, 24, stab).Note(3, 44, 29, stab).Note(3, 48, 31, stab);
  p2.Pad({4}, 0, "Am:32 F:16 G:16", pad, 5, 50);
  p2.Note(5, 0, 24, crash).Note(5, 30, 24, crash);
  p2.Steps(5, 56, "m.m.m.mm", kit);

  Pat p3(m);
  p3.Steps(0, 0, beat, kit);
  p3.Steps(1, 0, backbeat, kit);
  p3.Bass(2, 0, "Dm:16 F:16 G:16 Em:16", "x-xx-x-xx-x-o-x-", bass, 4);
  p3.Note(3, 0, 29, stab).Note(3, 30, 29, stab).Note(3, 48, 31, stab).Note(3, 56, 31, stab);
  p3.Pad({4}, 0, "Dm:16 F:16 G:16 Em:16", pad, 5, 50);
  p3.Note(5, 0, 24, crash).Note(5, 30, 24, crash);
  p3.Steps(5, 48, "....m.m.b.......", kit);

  // Order 4: the screen goes black on a big hit; a breakdown, then a triplet
  // fill (speed 8: three rows to the beat) lands the logo on row 57, where
  // the bar begins. Rows 57-63 make up one more bar in eighths and a quarter.
  Pat p4(m);
  p4.Steps(0, 0, "k............... ................ ....k...", kit);
  p4.Note(3, 0, 24, stab).Note(5, 0, 24, crash);
  p4.Note(1, 0, 24, boom);
  p4.Pad({4}, 0, "Am:16 F:20", pad, 5, 52);
  p4.Line(2, 16, bass, "A-1:4 A-1:4 A-1:4 A-1:4 F-1:4");
  p4.Pad({4}, 36, "G:21", pad, 5, 56);
  p4.Line(2, 36, bass, "G-1:3 G-1:3 G-1:3 G-1:3 G-1:3 E-1:3 E-1:3");
  p4.Note(5, 36, 24, riser);
  // Triplet snare fill over the last two beats, toms underneath.
  p4.Steps(1, 36, "..g..g..g..s..s.sss ss", kit);
  p4.Steps(0, 48, "k.lk.ltlt", kit);
  // The logo: crash, stab and kick together.
  p4.Note(0, 57, 24, kick).Note(3, 57, 24, stab).Note(5, 57, 24, crash).Note(1, 57, 24, boom);
  p4.Bass(2, 57, "Am:7", "x.o.x.x", bass, 4);
  p4.Pad({4}, 57, "Am:7", pad, 5, 52);
  p4.Steps(0, 58, ".k.k.", kit);
  p4.Steps(1, 58, "h.s.h", kit);
  p4.Note(1, 63, 24, snare, 0xE, 0x96);  // four sixteenth snares in the closing quarter
  p4.Speed(36, 8).Speed(57, 12).Speed(63, 24);

  // Order 5: full groove with the lead; from row 40 (the picture fades) the
  // drums drop out and the chord dies away, silent by row 58 before the
  // script fades and stops the music.
  Pat p5(m);
  p5.Steps(0, 0, "k...k...k...k... k...k...k...k... k...k...k.......", kit);
  p5.Steps(1, 0, "c.h.s.h.h.hos.hh h.h.s.h.h.h.s.hh h.h.s.h.", kit);
  p5.Bass(2, 0, "Am:16 F:16 Dm:8 E:8", "x-xx-x-xx-x-o-x-", bass, 4);
  p5.Line(2, 48, bass, "A-1/C20:16");
  p5.Line(2, 49, 0, "/EB4*8");
  p5.Line(3, 0, lead,
          "A-2:2 C-3:2 E-3:4 D-3:2 C-3:2 B-2:4 | A-2:2 C-3:2 F-3:4 E-3:2 C-3:2 A-2:4 |"
          " D-3:4 F-3:4 E-3/C3F:8 |");
  p5.Line(3, 41, 0, "/EB5*13");
  p5.Note(5, 40, 24, crash).Note(1, 40, 24, stab);
  p5.Pad({4}, 0, "Am:16 F:16 Dm:8 E:8 Am:16", pad, 5, 46);
  p5.Line(4, 49, 0, "/EB5*10");
  p5.Speed(0, 6);

  m.orders = {0, 1, 2, 3, 4, 5};
  m.restart = 5;
  m.ScaleVolumes(-1.0);  // below the break module, the show's peak
  return m;
}

}  // namespace songs

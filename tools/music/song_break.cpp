// "break.mod": the energy peak. A fast breakbeat in F minor at 170 BPM
// (tempo 170, 68 ticks a second) with a detuned "reese" bass, stabs and a
// lead; eight channels.
//
//   orders  0-1   intro: pads and arpeggio, then the break drops in
//   orders  2-5   part A: break, bass and stab riff
//   orders  6-9   part B: the lead tune
//   orders 10-11  breakdown: no drums, a build on the snare
//   orders 12-15  part A again with the lead an octave up
//   orders 16-17  part B, last time (stopping on a hit where the shot comes),
//                 filling back to part A (restart 2)
//
// Channels: 0 kick, 1 snare, 2 hats, 3 bass, 4 lead, 5 stab/pad, 6 arp, 7 fx.
#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

music::Module Break() {
  music::Module m;
  m.title = "break";
  m.channels = 8;

  int kick = m.AddSample(inst::Kick("kick", {180, 50, 0.02, 0.09, 0.8, 2.0, 0.3}, 60));
  int snare = m.AddSample(inst::Snare("snare", {230, 0.035, 0.06, 5500, 0.7, 0.25, 0.7}, 58));
  int hat = m.AddSample(inst::HiHat("hat", 0.015, 0.06, 34));
  int ohat = m.AddSample(inst::HiHat("open hat", 0.07, 0.3, 32, 19));
  int crash = m.AddSample(inst::Crash("crash", 1.6, 48));

  inst::ToneSpec r;  // reese: two saws a cycle apart over the loop
  r.cycle = 128;
  r.loopCycles = 48;
  r.detune = {0, 1};
  r.attackSeconds = 0.08;
  r.edgeStart = 20;
  r.edgeEnd = 12;
  r.sustain = 0.9;
  r.sub = 0.35;
  r.drive = 1.8;
  int reese = m.AddSample(inst::Tone("reese", r, 44));

  inst::ToneSpec l;
  l.cycle = 32;
  l.loopCycles = 128;
  l.detune = {-1, 1};
  l.spectrum = synth::SquarePartial;
  l.attackSeconds = 0.1;
  l.edgeStart = 16;
  l.edgeEnd = 10;
  l.sustain = 0.85;
  l.drive = 1.2;
  int lead = m.AddSample(inst::Tone("lead", l, 40));

  // F minor seventh stab: F3 Ab3 C4 Eb4, struck on C-3.
  int stab = m.AddSample(inst::Stab("stab Fm7", {174.61, 207.65, 261.63, 311.13}, 0.5, 26, 50));

  inst::ToneSpec p;
  p.cycle = 64;
  p.loopCycles = 128;
  p.detune = {-1, 0, 1};
  p.attackSeconds = 0.4;
  p.edgeStart = 5;
  p.edgeEnd = 12;
  p.ampAttack = 0.3;
  p.sustain = 1.0;
  int pad = m.AddSample(inst::Tone("pad", p, 34));

  inst::ToneSpec k;
  k.cycle = 32;
  k.loop = false;
  k.loopCycles = 64;
  k.detune = {0, 1};
  k.attackSeconds = 0.3;
  k.edgeStart = 18;
  k.edgeEnd = 2;
  k.edgeHalfLife = 0.04;
  k.sustain = 0.0;
  k.ampHalfLife = 0.06;
  int pluck = m.AddSample(inst::Tone("pluck", k, 38));
  int riser = m.AddSample(inst::NoiseSweep("riser", 3.3, 300, 8000, 3.0, 40));
  int boom = m.AddSample(inst::Impact("boom", 1.2, 140, 40, 60));

  music::Kit kit = {{'k', {kick}},
                    {'s', {snare}},
                    {'g', {snare, 24, 20}},
                    {'r', {snare, 24, -1, 0xE, 0x93}},
                    {'f', {snare, 24, -1, 0xE, 0x92}},  // a faster roll
                    {'h', {hat}},
                    {'o', {ohat}},
                    {'c', {crash}},
                    {'b', {boom}}};

  // The break, four bars; the last bar carries a small fill.
  const char* kicks = "k.k.......kk.... k.k.......k..... ..kk......k..... k.k.......k.k...";
  const char* snares = "....s..g.g..s..g ....s..g.g..s... .g..s..g.g..s..g ....s..g.g.ss.sr";
  const char* hats = "h.h.h.h.h.h.o.h. h.h.h.h.h.h.o.h. h.h.h.h.h.h.o.h. h.h.h.h.h.h.o.hh";
  auto breakbeat = [&](Pat& pt, bool crashOnOne) {
    pt.Steps(0, 0, kicks, kit);
    pt.Steps(1, 0, snares, kit);
    pt.Steps(2, 0, hats, kit);
    if (crashOnOne) pt.Note(7, 0, 24, crash);
  };

  const char* progA = "Fm:16 Fm:16 Db:16 Eb:16";
  const char* progA2 = "Fm:16 Fm:16 Db:16 C:16";
  const char* progB = "Bbm:16 Fm:16 Db:16 Eb:16";
  const char* progB2 = "Bbm:16 Fm:16 Db:16 C:16";
  const char* reeseLine = "x..x..x...x.x.o.";

  // Intro 1: pads, arpeggio and a riser; no drums yet.
  Pat intro1(m);
  intro1.Pad({5}, 0, progA, pad, 17, 40);
  intro1.Broken(6, 0, progA, "0120 1201 2012 0121", pluck, 5);
  intro1.Note(7, 27, 24, riser);
  intro1.Steps(2, 32, "h.h.h.h.h.h.h.h. h.h.h.h.hhhhhhhh", kit);
  intro1.Steps(1, 56, "s.s.ssrr", kit);
  intro1.Tempo(0, 170).Speed(0, 6);

  // Intro 2: the break and the bass arrive.
  Pat intro2(m);
  breakbeat(intro2, true);
  intro2.Bass(3, 0, progA, reeseLine, reese, 5);
  intro2.Broken(6, 0, progA, "0120 1201 2012 0121", pluck, 5);

  // Part A: stab riff over the break.
  auto partA = [&](const char* prog, const char* stabs, int leadOctave, const char* melody) {
    Pat pt(m);
    breakbeat(pt, true);
    pt.Bass(3, 0, prog, reeseLine, reese, 5);
    pt.Line(5, 0, stab, stabs);
    pt.Broken(6, 0, prog, "0.1.2.1.0.1.2.3.", pluck, 5);
    if (melody) pt.Line(4, 0, lead, melody, leadOctave);
    return pt.Index();
  };
  // Over Db and Eb the same stab moved to Bbm7 and Cm7 gives Db6 and Eb6.
  const char* stabsA =
      "C-3:3 C-3:3 C-3:4 .:2 C-3:4 | .:16 | F-2:3 F-2:3 F-2:4 .:2 F-2:4 | G-2:3 G-2:3 G-2:4 G-2:2 C-3:4";
  const char* stabsA2 =
      "C-3:3 C-3:3 C-3:4 .:2 C-3:4 | .:8 C-3:2 C-3:2 C-3:4 | F-2:3 F-2:3 F-2:4 .:2 F-2:4 | C-3:3 C-3:3 "
      "C-3:10";
  int a1 = partA(progA, stabsA, 0, nullptr);
  int a2 = partA(progA2, stabsA2, 0, nullptr);

  // Part B: the lead tune.
  const char* tuneB =
      "F-2:3 G#2:3 C-3:4 A#2:2 G#2:2 G-2:2 | F-2:3 G#2:3 C-3:6 D#3:4 |"
      " C#3:3 C-3:3 G#2:4 F-2:6 | G-2:3 G#2:3 A#2:4 D#3:6";
  const char* tuneB2 =
      "F-2:3 G#2:3 C-3:4 A#2:2 G#2:2 G-2:2 | F-2:3 G#2:3 C-3:6 F-3:4 |"
      " F-3:3 D#3:3 C#3:4 C-3:6 | C-3:3 A#2:3 G-2:4 E-2:6";
  auto partB = [&](const char* prog, const char* tune, bool fill) {
    Pat pt(m);
    breakbeat(pt, true);
    pt.Bass(3, 0, prog, reeseLine, reese, 5);
    pt.Pad({5}, 0, prog, pad, 17, 36);
    pt.Line(4, 0, lead, tune);
    pt.Broken(6, 0, prog, "0.1.2.1.0.1.2.3.", pluck, 5);
    if (fill) {
      for (int r = 56; r < 64; ++r) pt.At(1, r) = {}, pt.At(0, r) = {};
      pt.Steps(1, 56, "ssssffff", kit);
      pt.Steps(0, 56, "k.k.k.k.", kit);
    }
    return pt.Index();
  };
  int b1 = partB(progB, tuneB, false);
  int b2 = partB(progB2, tuneB2, true);

  // Breakdown: pads, arpeggio, the tune slowed to long notes; then the build.
  Pat down1(m);
  down1.Pad({5}, 0, progB, pad, 17, 44);
  down1.Broken(6, 0, progB, "0120 1201 2012 0121", pluck, 5);
  down1.Line(4, 0, lead, "F-2:8 C-3:8 | C-3:16 | C#3:8 G#2:8 | A#2:16");
  down1.Line(3, 0, reese, "A#1:16 F-1:16 C#1:16 D#1:16");
  down1.Note(7, 0, 24, crash).Note(2, 0, 24, boom);
  Pat down2(m);
  down2.Pad({5}, 0, progA2, pad, 17, 44);
  down2.Broken(6, 0, progA2, "0120 1201 2012 0121", pluck, 5);
  down2.Line(4, 0, lead, "F-2:8 G#2:8 | C-3:16 | C#3:8 C-3:8 | E-2:16");
  down2.Line(3, 0, reese, "F-1:16 F-1:16 C#1:16 C-1:16");
  down2.Steps(1, 16, "s.......s....... s...s...s...s... s.s.s.s.ssssffff", kit);
  down2.Note(7, 22, 24, riser);

  // Part A again, with the tune an octave up over the stabs.
  int c1 = partA(progA, stabsA, 12, "F-2:16 G#2:8 G-2:8 | F-2:8 D#2:8 F-2:16");
  int c2 = partA(progA2, stabsA2, 12, "F-2:16 G#2:8 A#2:8 | G#2:8 G-2:8 E-2:16");

  // Part B's last time: the shot in the end sequence stops the music around
  // row 14, so the band stops on a hit on row 4 and rings out before it; a
  // bar of 20 rows, then part B's second half carries on.
  int last = partB(progB, tuneB, false);
  Pat::Existing(m, last).RingOut(4, 0x03, 20);

  m.orders = {static_cast<uint8_t>(intro1.Index()),
              static_cast<uint8_t>(intro2.Index()),
              static_cast<uint8_t>(a1),
              static_cast<uint8_t>(a2),
              static_cast<uint8_t>(a1),
              static_cast<uint8_t>(a2),
              static_cast<uint8_t>(b1),
              static_cast<uint8_t>(b2),
              static_cast<uint8_t>(b1),
              static_cast<uint8_t>(b2),
              static_cast<uint8_t>(down1.Index()),
              static_cast<uint8_t>(down2.Index()),
              static_cast<uint8_t>(c1),
              static_cast<uint8_t>(c2),
              static_cast<uint8_t>(c1),
              static_cast<uint8_t>(c2),
              static_cast<uint8_t>(last),
              static_cast<uint8_t>(b2)};
  m.restart = 2;
  m.ScaleVolumes(2.5);  // the energy peak: the loudest module of the show
  return m;
}

}  // namespace songs

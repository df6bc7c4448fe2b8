// "faces.mod": the main theme, D minor at 125 BPM, eight channels.
//
//   orders  0-1   intro: pads and plucked arpeggio, the beat arrives
//   orders  2-6   theme A (64 rows) and theme B (32 rows) over the lens
//   orders  7-8   bridge: the lens leaves (crash on 7,0), a swelling snare
//                 and a breath before the hit on 9,0
//   orders  9-16  calm section under the speech captions (32 rows each)
//   orders 17-22  the theme returns while the picture rotates, building up
//   order  23     the rise: slowed to speed 10, a roll that breaks on row 30
//                 where the doors open, then the heavy part begins
//   orders 24-26  heavy section for the fire behind the doors (32 rows); its
//                 last bar breaks down into a breath before the loop's hit
//   orders 27-30  the loop for the sphere trail (restart position 27), ringing
//                 out in order 29 and silent in order 30, where it is stopped
//
// Channels: 0 kick, 1 snare/clap, 2 hats, 3 bass, 4 lead, 5-6 pad, 7 arp/fx.
#include <string_view>
#include <vector>

#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"

namespace songs {

using music::Pat;

namespace {

struct FacesSong {
  music::Module m;
  int kick, snare, clap, hat, ohat, crash, bass, lead, pad, pluck, bell, riser, tom, boom, power, choir,
      shaker;
  music::Kit kit;

  void Instruments() {
    kick = m.AddSample(inst::Kick("kick", {140, 46, 0.03, 0.13, 0.5, 1.8, 0.4}, 56));
    snare = m.AddSample(inst::Snare("snare", {200, 0.05, 0.08, 5000, 0.65, 0.35, 0.4}, 54));
    clap = m.AddSample(inst::Clap("clap", 50));
    hat = m.AddSample(inst::HiHat("hat", 0.02, 0.08, 36));
    ohat = m.AddSample(inst::HiHat("open hat", 0.1, 0.4, 34, 13));
    crash = m.AddSample(inst::Crash("crash", 1.8, 50));

    inst::ToneSpec b;
    b.cycle = 128;
    b.loopCycles = 32;
    b.attackSeconds = 0.2;
    b.edgeStart = 30;
    b.edgeEnd = 8;
    b.edgeHalfLife = 0.05;
    b.sustain = 0.5;
    b.ampHalfLife = 0.1;
    b.sub = 0.3;
    b.drive = 1.3;
    bass = m.AddSample(inst::Tone("bass", b, 46));

    inst::ToneSpec l;
    l.cycle = 32;
    l.loopCycles = 128;
    l.detune = {-1, 1};
    l.attackSeconds = 0.15;
    l.edgeStart = 16;
    l.edgeEnd = 9;
    l.edgeHalfLife = 0.06;
    l.sustain = 0.85;
    l.ampAttack = 0.01;
    lead = m.AddSample(inst::Tone("lead", l, 44));

    inst::ToneSpec p;
    p.cycle = 64;
    p.loopCycles = 128;
    p.detune = {-1, 0, 1};
    p.attackSeconds = 0.5;
    p.edgeStart = 4;
    p.edgeEnd = 10;
    p.edgeHalfLife = 0.2;
    p.ampAttack = 0.35;
    p.sustain = 1.0;
    pad = m.AddSample(inst::Tone("pad", p, 36));

    inst::ToneSpec k;
    k.cycle = 32;
    k.loop = false;
    k.loopCycles = 64;
    k.detune = {0, 1};
    k.attackSeconds = 0.45;
    k.spectrum = synth::SquarePartial;
    k.edgeStart = 14;
    k.edgeEnd = 2;
    k.edgeHalfLife = 0.06;
    k.sustain = 0.0;
    k.ampHalfLife = 0.08;
    pluck = m.AddSample(inst::Tone("pluck", k, 40));

    inst::ToneSpec e;
    e.cycle = 32;
    e.loopCycles = 64;
    e.attackSeconds = 1.2;
    e.spectrum = [](int h) { return h == 1 ? 1.0 : h == 2 ? 0.25 : h == 3 ? 0.35 : h == 5 ? 0.12 : 0.0; };
    e.edgeStart = 12;
    e.edgeEnd = 12;
    e.partialDecayTilt = 0.8;
    e.ampHalfLife = 0.35;
    e.sustain = 0.08;
    bell = m.AddSample(inst::Tone("bell", e, 44));

    riser = m.AddSample(inst::NoiseSweep("riser", 3.8, 250, 7000, 3.0, 36));
    tom = m.AddSample(inst::Tom("tom", 120, 0.1, 52));
    boom = m.AddSample(inst::Impact("boom", 1.6, 120, 36, 60));

    inst::ToneSpec g;  // distorted power chord: root and fifth on one series
    g.cycle = 128;
    g.loopCycles = 64;
    g.detune = {0, 1};
    g.spectrum = [](int h) { return (h % 2 ? 0.0 : 2.0 / h) + (h % 3 ? 0.0 : 2.0 / h); };
    g.attackSeconds = 0.12;
    g.edgeStart = 40;
    g.edgeEnd = 22;
    g.sustain = 0.8;
    g.drive = 3.0;
    power = m.AddSample(inst::Tone("power", g, 52));

    inst::ToneSpec c;  // soft "ah" voice: formant-shaped harmonics
    c.cycle = 64;
    c.loopCycles = 128;
    c.detune = {-1, 1};
    c.spectrum = [](int h) {
      double f = h;  // harmonic number against formants near harmonics 3 and 9 (at C3)
      auto peak = [](double x, double c0, double w) { return 1.0 / (1.0 + (x - c0) * (x - c0) / (w * w)); };
      return (peak(f, 3, 1.5) + 0.5 * peak(f, 9, 2.5) + 0.15) / h;
    };
    c.attackSeconds = 0.6;
    c.edgeStart = 20;
    c.edgeEnd = 20;
    c.ampAttack = 0.45;
    c.sustain = 1.0;
    choir = m.AddSample(inst::Tone("choir", c, 40));
    shaker = m.AddSample(inst::Shaker("shaker", 40));

    kit = {{'k', {kick}},        {'s', {snare}},   {'g', {snare, 24, 16}}, {'r', {snare, 24, -1, 0xE, 0x93}},
           {'p', {clap}},        {'h', {hat}},     {'o', {ohat}},          {'c', {crash}},
           {'t', {tom, 24}},     {'l', {tom, 17}}, {'b', {boom}},          {'z', {shaker}},
           {'q', {kick, 24, 30}}};
  }

  // The full beat over `rows` rows; `fill` replaces the last 8 rows of drums.
  void Beat(Pat& p, int rows, const char* fill = nullptr) {
    const char* kicks = "k.....k.k...k... k.....k.k...k.k.";
    const char* snares = "....s.......s... ....s.......s..g";
    const char* hats = "h.h.h.hoh.h.h.hh h.h.h.hoh.h.h.hh";
    for (int r = 0; r < rows; r += 32) {
      p.Steps(0, r, kicks, kit);
      p.Steps(1, r, snares, kit);
      p.Steps(2, r, hats, kit);
    }
    if (fill) {
      for (int ch = 0; ch < 2; ++ch)
        for (int r = rows - 8; r < rows; ++r) p.At(ch, r) = {};
      p.Steps(1, rows - 8, fill, kit);
      p.Steps(0, rows - 8, "k.....k.", kit);
    }
  }

  // Stop time: from `row` to the end of a `length`-row pattern the channels
  // fall silent (volume 0), so the downbeat after it lands out of a breath.
  void StopTime(Pat& p, int row, int length, std::initializer_list<int> chans) {
    for (int ch : chans) {
      for (int r = row; r < length; ++r) p.At(ch, r) = {};
      p.Fx(ch, row, 0xC, 0);
    }
  }

  // A drum line of plain strokes whose volume swells from `from` to `to`.
  void Swell(Pat& p, int ch, int row0, std::string_view steps, int from, int to) {
    p.Steps(ch, row0, steps, kit);
    std::vector<music::Cell*> strokes;
    for (int r = row0; r < row0 + int(steps.size()); ++r)
      if (p.At(ch, r).note != music::kNoNote) strokes.push_back(&p.At(ch, r));
    for (size_t i = 0; i < strokes.size(); ++i) {
      if (strokes[i]->HasEffect() && strokes[i]->effect != 0xC) music::Fail("faces: a swell over an effect");
      strokes[i]->effect = 0xC;
      strokes[i]->param = uint8_t(from + (to - from) * int(i) / std::max(1, int(strokes.size()) - 1));
    }
  }

  void Pads(Pat& p, int row, const char* progression, int volume = 34) {
    p.Pad({5, 6}, row, progression, pad, 14, volume);
  }
};

}  // namespace

music::Module Faces() {
  FacesSong f;
  music::Module& m = f.m;
  m.title = "faces";
  m.channels = 8;
  f.Instruments();
  const auto& kit = f.kit;

  const char* progA = "Dm:16 Bb:16 F:16 C:16";
  const char* progA2 = "Dm:16 Bb:16 C:16 A:16";
  const char* bassRhythm = "x..x..x.x.o.x.5.";
  const char* melodyA =
      "A-2:4 D-3:4 E-3:2 F-3:2 E-3:2 D-3:2 | D-3:6 C-3:2 Bb2:4 A-2:4 |"
      " A-2:4 C-3:4 F-3:4 E-3:2 D-3:2 | E-3:8 G-3:4 E-3:2 C-3:2";
  const char* melodyA2 =
      "A-2:4 D-3:4 E-3:2 F-3:2 G-3:2 F-3:2 | F-3:6 E-3:2 D-3:4 Bb2:4 |"
      " C-3:4 E-3:4 G-3:4 F-3:2 E-3:2 | E-3:8 C#3:4 E-3:4";

  // Intro 1: pads and the plucked arpeggio; a riser into intro 2.
  Pat intro1(m);
  f.Pads(intro1, 0, progA, 26);
  intro1.Line(5, 1, 0, "/EA1*12");
  intro1.Line(6, 1, 0, "/EA1*12");
  intro1.Arp(7, 0, progA, f.pluck, 14, 2);
  intro1.Note(3, 32, 24, f.riser);
  intro1.Steps(0, 48, "k.......k...k.k.", kit);
  intro1.Tempo(0, 125).Speed(0, 6);

  // Intro 2: bass and beat join; fill into the theme.
  Pat intro2(m);
  f.Beat(intro2, 64, "s.s.ssrr");
  f.Pads(intro2, 0, progA);
  intro2.Bass(3, 0, progA, bassRhythm, f.bass, 2);
  intro2.Arp(7, 0, progA, f.pluck, 14, 2);
  intro2.Note(2, 0, 24, f.crash);

  // Theme A and its answer.
  auto theme = [&](const char* prog, const char* melody, const char* fill) {
    Pat p(m);
    f.Beat(p, 64, fill);
    f.Pads(p, 0, prog);
    p.Bass(3, 0, prog, bassRhythm, f.bass, 2);
    p.Line(4, 0, f.lead, melody);
    p.Arp(7, 0, prog, f.pluck, 14, 4);
    p.Note(2, 0, 24, f.crash, 0xC, 64).Note(1, 0, 24, f.boom, 0xC, 64);
    return p.Index();
  };
  int themeA = theme(progA, melodyA, nullptr);
  int themeA2 = theme(progA2, melodyA2, "s.s.s.rr");

  // Theme B: three 32-row patterns, the last one filling into the bridge.
  auto themeB = [&](const char* prog, const char* melody, const char* fill, bool crash) {
    Pat p(m, 32);
    f.Beat(p, 32, fill);
    f.Pads(p, 0, prog);
    p.Bass(3, 0, prog, bassRhythm, f.bass, 2);
    p.Line(4, 0, f.lead, melody);
    if (crash) p.Note(2, 0, 24, f.crash);
    p.Arp(7, 0, prog, f.pluck, 14, 2);
    return p.Index();
  };
  int themeB1 =
      themeB("Gm:16 Bb:16", "G-3:4 F-3:2 D-3:2 Bb2:4 D-3:4 | F-3:4 D-3:4 C-3:4 Bb2:4", nullptr, true);
  int themeB2 = themeB("F:16 A:16", "A-2:4 C-3:4 F-3:8 | E-3:4 C#3:4 A-2:8", nullptr, false);
  int themeB3 = themeB("Gm:16 A:16", "G-3:6 A-3:2 Bb3:4 A-3:4 | A-3:8 G-3:4 E-3:4", "ssssrr..", false);
  {  // the band stops on the roll's last stroke: a breath before the lens leaves
    Pat p = Pat::Existing(m, themeB3);
    f.StopTime(p, 30, 32, {0, 1, 2, 3, 4, 5, 6, 7});
  }

  // Bridge: the lens leaves on the crash; arpeggio, pads and kick only.
  Pat bridge1(m, 32);
  bridge1.Note(2, 0, 24, f.crash, 0xC, 64).Note(1, 0, 24, f.boom, 0xC, 64);
  bridge1.Steps(0, 0, "k.......k....... k.......k.......", kit);
  f.Pads(bridge1, 0, "Dm:32", 40);
  bridge1.Line(3, 0, f.bass, "D-1:16 D-1:8 F-1:8");
  bridge1.Arp(7, 0, "Dm:32", f.pluck, 14, 2);
  bridge1.Line(4, 0, f.lead, "A-3:12 G-3:4 F-3:8 E-3:8");
  bridge1.Line(4, 1, 0, ". . . . . . . . . . . /EB1*20");
  Pat bridge2(m, 32);
  bridge2.Steps(0, 0, "k.......k....... k...k...k.k.kkkk", kit);
  f.Swell(bridge2, 1, 16, "s...s...s.s.ssss", 16, 56);
  f.Pads(bridge2, 0, "Bb:16 C:16", 40);
  bridge2.Line(3, 0, f.bass, "Bb1:8 Bb1:8 C-2:8 C-2:4 C-2:4");
  bridge2.Arp(7, 0, "Bb:16 C:16", f.pluck, 14, 2);
  bridge2.Note(2, 0, 24, f.riser);
  // The last beat holds its breath: the riser and the snare alone, then
  // silence before the calm section's hit.
  f.StopTime(bridge2, 28, 32, {0, 3, 4, 5, 6, 7});
  f.StopTime(bridge2, 30, 32, {1, 2});

  // Calm section for the captions: choir pad, bell motif, shaker and a soft pulse.
  auto calm = [&](const char* prog, const char* bells, bool crash, const char* fill = nullptr) {
    Pat p(m, 32);
    p.Steps(0, 0, "q.......q.....q. q.......q.......", kit);
    p.Steps(2, 0, "z.z.z.z.z.z.z.z. z.z.z.z.z.z.z.zz", kit);
    p.Steps(1, 0, "........g....... ........g.......", kit);
    p.Pad({5, 6}, 0, prog, f.choir, 14, 36);
    p.Bass(3, 0, prog, "x.......x...5...", f.bass, 2);
    for (int r = 0; r < 32; ++r)  // a softer bass under the speech
      if (p.At(3, r).note != music::kNoNote) p.Fx(3, r, 0xC, 30);
    p.Line(7, 0, f.bell, bells);
    if (crash) {
      p.Note(4, 0, 24, f.crash, 0xC, 64).Note(1, 0, 24, f.boom, 0xC, 64);
      // The hit, then the soft pulse.
      p.At(0, 0) = {}, p.Note(0, 0, 24, f.kick, 0xC, 64);
      p.At(2, 0) = {}, p.Note(2, 0, 24, f.clap, 0xC, 64);
    }
    if (fill) p.Steps(1, 24, fill, kit);
    return p.Index();
  };
  int calm1 = calm("Gm:16 C:16", "D-3:4 F-3:4 A-3:8 | G-3:4 E-3:4 C-3:8", true);
  int calm2 = calm("F:16 Dm:16", "C-3:4 A-2:4 F-3:8 | E-3:4 D-3:4 A-2:8", false);
  int calm3 = calm("Bb:16 F:16", "D-3:4 F-3:4 Bb3:8 | A-3:4 F-3:4 C-3:8", false);
  int calm4 = calm("Gm:16 A:16", "Bb2:4 D-3:4 G-3:8 | E-3:4 C#3:4 A-2:8", false);
  int calm5 = calm("Gm:16 A:16", "Bb2:4 D-3:4 G-3:8 | A-3:4 E-3:4 C#3:4 E-3:4", false, "g.g.s.ss");

  // The return: theme A in halves of 32 rows, building towards the doors.
  auto half = [&](const char* prog, const char* melody, const char* fill, bool crash, bool arp) {
    Pat p(m, 32);
    f.Beat(p, 32, fill);
    f.Pads(p, 0, prog);
    p.Bass(3, 0, prog, bassRhythm, f.bass, 2);
    p.Line(4, 0, f.lead, melody);
    if (crash) p.Note(2, 0, 24, f.crash);
    if (arp) p.Arp(7, 0, prog, f.pluck, 14, 2);
    return p.Index();
  };
  int ret1 = half("Dm:16 Bb:16", "A-2:4 D-3:4 E-3:2 F-3:2 E-3:2 D-3:2 | D-3:6 C-3:2 Bb2:4 A-2:4", nullptr,
                  true, false);
  int ret2 =
      half("F:16 C:16", "A-2:4 C-3:4 F-3:4 E-3:2 D-3:2 | E-3:8 G-3:4 E-3:2 C-3:2", nullptr, false, false);
  int ret3 = half("Dm:16 Bb:16", "A-2:4 D-3:4 E-3:2 F-3:2 G-3:2 F-3:2 | F-3:6 E-3:2 D-3:4 Bb2:4", nullptr,
                  true, true);
  int ret4 = half("C:16 A:16", "C-3:4 E-3:4 G-3:4 F-3:2 E-3:2 | E-3:8 C#3:4 E-3:4", "s.s.ssss", false, true);
  int ret5 =
      half("Gm:16 Bb:16", "G-3:4 F-3:2 D-3:2 Bb2:4 D-3:4 | F-3:4 D-3:4 C-3:4 Bb2:4", nullptr, true, true);
  int ret6 = half("C:16 A:16", "E-3:4 G-3:4 A-3:8 | A-3:8 C#3:4 E-3:4", "rrrrrrrr", false, true);

  // The rise: speed 10, the roll tightens until the doors open on row 30.
  Pat rise(m, 62);
  rise.Note(2, 0, 24, f.crash, 0xC, 64).Note(1, 0, 24, f.boom, 0xC, 64).Note(0, 0, 24, f.kick, 0xC, 64);
  rise.Pad({5, 6}, 0, "A:30", f.choir, 14, 30);
  rise.At(7, 0) = {};
  rise.Note(7, 0, music::ChordNote(music::ParseChord("A"), 0, 2), f.power, 0xC,
            64);  // the rotation ends on a hit
  rise.Line(5, 1, 0, "/EA1*28");
  rise.Line(6, 1, 0, "/EA1*28");
  rise.Line(3, 0, f.bass, "A-1*30");
  rise.Note(7, 6, 21, f.riser);
  rise.Steps(1, 4, "s...s...s...s.s.s.s.ssssrr", kit);
  rise.Steps(0, 16, "k...k...k.k.kk", kit);
  rise.Line(4, 0, f.lead, "A-2:8 C#3:8 E-3:8 A-3/C3F:6");
  rise.Line(4, 1, 0, "/EB1*7 . /EB1*7 . /EB1*7");
  auto heavyBar = [&](Pat& p, int row, const char* chords) {
    p.Steps(0, row, "k.....k...k..... k.....k...kk....", kit);
    p.Steps(1, row, "........s....... ........s...s.ss", kit);
    p.Steps(2, row, "h.h.h.h.h.h.h.h. h.h.h.h.h.h.h.h.", kit);
    p.Bass(3, row, chords, "x.x.x.x.x.x.x.x.", f.bass, 2);
    for (const auto& span : music::ParseProgression(chords)) {
      p.Note(7, row, music::ChordNote(span.chord, 0, 2), f.power);
      row += span.rows;
    }
  };
  // Row 30: the doors open. Speed back to 6, crash, boom, power chord.
  heavyBar(rise, 30, "Dm:16 Bb:16");
  rise.Note(1, 30, 24, f.boom);
  rise.Note(2, 30, 24, f.crash);
  rise.Pad({5, 6}, 30, "Dm:16 Bb:16", f.pad, 14, 40);
  rise.Speed(0, 10).Speed(30, 6);

  auto heavy = [&](const char* chords, const char* melody, bool fill) {
    Pat p(m, 32);
    heavyBar(p, 0, chords);
    p.Pad({5, 6}, 0, chords, f.pad, 14, 40);
    if (melody) p.Line(4, 0, f.lead, melody);
    p.Note(2, 0, 24, f.crash, 0xC, 36);
    if (fill) {
      // The last bar breaks down: the drums stop, the bass and the power
      // chord struck on row 16 ring out, and toms swell into a breath before
      // the theme's downbeat.
      f.StopTime(p, 17, 32, {0, 1, 2});
      for (int r = 17; r < 32; ++r) p.At(3, r) = {};
      for (int ch : {3, 7}) p.Slide(ch, 17, 13, 0x01);
      f.Swell(p, 1, 18, "t..t..l.l.tl", 20, 56);
      f.StopTime(p, 30, 32, {1, 3, 4, 5, 6, 7});
    }
    return p.Index();
  };
  int heavy1 = heavy("C:16 A:16", "E-3:8 G-3:8 A-3:12 G-3:4", false);
  int heavy2 = heavy("Dm:16 Bb:16", "A-3:6 G-3:2 F-3:8 D-3:12 E-3:4", false);
  int heavy3 = heavy("Gm:16 A:16", "G-3:8 Bb3:8 A-3:16", true);

  // The loop for the sphere trail: theme A again, then theme D over the full beat.
  auto themeD = [&](const char* prog, const char* melody, const char* fill) {
    Pat p(m);
    f.Beat(p, 64, fill);
    f.Pads(p, 0, prog);
    p.Bass(3, 0, prog, bassRhythm, f.bass, 2);
    p.Line(4, 0, f.lead, melody);
    p.Arp(7, 0, prog, f.pluck, 14, 2);
    p.Note(2, 0, 24, f.crash);
    return p;
  };
  // Theme A once more, where the fire behind the doors ends: the heavy
  // section's power chord struck one last time on its downbeat.
  int themeAHit = theme(progA, melodyA, nullptr);
  Pat hit = Pat::Existing(m, themeAHit);
  hit.At(7, 0) = {};
  hit.Note(7, 0, music::ChordNote(music::ParseChord("Dm"), 0, 2), f.power, 0xC, 64);
  Pat themeD1 = themeD("Gm:16 Bb:16 F:16 A:16",
                       "G-3:4 F-3:2 D-3:2 Bb2:4 D-3:4 | F-3:4 D-3:4 C-3:4 Bb2:4 |"
                       " A-2:4 C-3:4 F-3:8 | E-3:4 C#3:4 A-2:8",
                       nullptr);

  // The fire scene stops the music early in order 30: theme D rings out on
  // its last chord, and order 30 stays silent, so no voice is cut.
  themeD1.RingOut(48, 0x01);
  Pat quiet(m, 32);
  for (int ch = 0; ch < m.channels; ++ch) quiet.Line(ch, 0, 0, "^");

  m.orders = {static_cast<uint8_t>(intro1.Index()), static_cast<uint8_t>(intro2.Index()),
              static_cast<uint8_t>(themeA), static_cast<uint8_t>(themeA2), static_cast<uint8_t>(themeB1),
              static_cast<uint8_t>(themeB2), static_cast<uint8_t>(themeB3),
              static_cast<uint8_t>(bridge1.Index()), static_cast<uint8_t>(bridge2.Index()),
              // calm: orders 9-16
              static_cast<uint8_t>(calm1), static_cast<uint8_t>(calm2), static_cast<uint8_t>(calm3),
              static_cast<uint8_t>(calm4), static_cast<uint8_t>(calm1), static_cast<uint8_t>(calm2),
              static_cast<uint8_t>(calm3), static_cast<uint8_t>(calm5),
              // the return: orders 17-22
              static_cast<uint8_t>(ret1), static_cast<uint8_t>(ret2), static_cast<uint8_t>(ret3),
              static_cast<uint8_t>(ret4), static_cast<uint8_t>(ret5), static_cast<uint8_t>(ret6),
              // doors and fire: orders 23-26
              static_cast<uint8_t>(rise.Index()), static_cast<uint8_t>(heavy1), static_cast<uint8_t>(heavy2),
              static_cast<uint8_t>(heavy3),
              // the loop: orders 27-30
              static_cast<uint8_t>(themeAHit), static_cast<uint8_t>(themeA2),
              static_cast<uint8_t>(themeD1.Index()), static_cast<uint8_t>(quiet.Index())};
  m.restart = 27;
  m.ScaleVolumes(1.0);  // level with the other modules, below the break module
  return m;
}

}  // namespace songs

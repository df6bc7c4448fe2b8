// A small text notation for writing patterns.
//
// Melody lines (Pat::Line): whitespace-separated tokens, one row each unless
// a length follows after ':'.
//   A-2  C#3  Eb2  G3     a note (octaves 1..3, '-' optional, 'b' for flats)
//   A-2/C20               the note with an effect (three hex digits)
//   /A02                  an effect without a note
//   4  .:8            length in rows (the rows after the first stay empty)
//   A-1*4                 repeat the token on 4 consecutive rows
//   ^                     silence the channel (volume 0)
//   @5                    use sample 5 from here on (takes no row)
//   |                     bar line, ignored
//
// Drum steps (Pat::Steps): one character per row; the kit maps characters to
// samples; an upper-case letter is the accented form of its lower-case drum.
// '.' is an empty row, spaces and '|' are ignored.
//
// Chord progressions: "Am:16 F:16 C:8 G:8", chord names root + quality
// (none, m, 5, 7, m7, maj7, sus2, sus4, dim, add9, m9).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mod_writer.h"

namespace music {

// "C-1" -> 0 ... "B-3" -> 35; fails on anything else.
int NoteIndex(std::string_view name);

struct Chord {
  int root = 0;                // pitch class 0..11 (C = 0)
  std::vector<int> intervals;  // semitones above the root, first is 0
};
Chord ParseChord(std::string_view name);

struct ChordSpan {
  Chord chord;
  int rows = 0;
};
std::vector<ChordSpan> ParseProgression(std::string_view text);

// A note of a chord in a given octave region: voice v of the chord (0 = root,
// 1 = third, ...; above the chord size it wraps one octave up), with the
// root placed at or above `lowest` (a note index).
int ChordNote(const Chord& c, int voice, int lowest);

struct Drum {
  int sample = 0;
  int note = 24;    // C-3: drums are rendered for this note
  int volume = -1;  // -1: the sample's default
  int effect = 0, param = 0;
};
using Kit = std::map<char, Drum>;

class Pat {
 public:
  // Appends a new pattern of `length` rows to the module.
  Pat(Module& m, int length = kRows);
  // Writes on into a pattern made before.
  static Pat Existing(Module& m, int index);
  int Index() const { return index_; }
  Cell& At(int ch, int row);

  Pat& Note(int ch, int row, int note, int sample, int effect = 0, int param = 0);
  Pat& Fx(int ch, int row, int effect, int param);
  // Song-wide command (tempo, speed) in any channel whose effect is free.
  Pat& Global(int row, int effect, int param);
  Pat& Tempo(int row, int bpm) { return Global(row, 0xF, bpm); }
  Pat& Speed(int row, int ticks) { return Global(row, 0xF, ticks); }

  Pat& Line(int ch, int row0, int sample, std::string_view text, int transpose = 0);
  Pat& Steps(int ch, int row0, std::string_view steps, const Kit& kit);

  // Chords: one note of each chord per channel at each chord change.
  Pat& Pad(const std::vector<int>& chans, int row0, std::string_view progression, int sample, int lowest,
           int volume = -1);
  // Chords as a fast arpeggio (0xy) on one channel, re-struck every `every` rows.
  Pat& Arp(int ch, int row0, std::string_view progression, int sample, int lowest, int every);
  // Bass from the chord roots; rhythm characters: 'x' root, 'o' root an
  // octave up, '5' the fifth, '3' the chord's third, '-' silence, '.' hold.
  Pat& Bass(int ch, int row0, std::string_view progression, std::string_view rhythm, int sample, int lowest);
  // Broken chords: each character of `figure` is one row: a digit plays that
  // chord voice (0 root, 1 third, 2 fifth, 3 the next voice...), '.' holds,
  // '-' silences. The figure repeats through every chord.
  Pat& Broken(int ch, int row0, std::string_view progression, std::string_view figure, int sample,
              int lowest);
  // Volume slide (Axy) on every row of a span that has no other effect.
  Pat& Slide(int ch, int row0, int rows, int param);
  // Ends the music at `row0`: what is struck there rings on while every
  // channel slides down (A0x, x per tick) to silence; later rows are cleared
  // and the row before the last sets every volume to 0. A `length` shortens
  // the pattern to that many rows.
  Pat& RingOut(int row0, int down, int length = 0);

 private:
  struct Reopen {};
  Pat(Module& m, int index, Reopen) : m_(m), index_(index) {}
  Module& m_;
  int index_;
};

}  // namespace music

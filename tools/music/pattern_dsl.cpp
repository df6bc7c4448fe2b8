/*
 * Turns short text strings into pattern cells. The parsers split the text into tokens, notes and
 * chords; the Pat writers walk a row cursor forward from row0 and put their results down through
 * Note and Fx, which reach the cell through the range-checked At. A cell has room for one effect,
 * so Fx refuses a second, different one, and the order in which writers are called on a pattern
 * matters. Errors end the program through Fail.
 */
#include "pattern_dsl.h"

#include <cctype>
#include <cstdlib>

namespace music {

namespace {

int PitchClass(char letter) {
  static const int kClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char u = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (u < 'A' || u > 'G') Fail(std::string("bad note letter ") + letter);
  return kClass[u - 'A'];
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// An empty string yields 0. Line passes one digit for the effect and two for its parameter, having
// checked that there are three.
int Hex(std::string_view s) {
  int v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'A' && c <= 'F')
      v |= c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else
      Fail("bad hex digit in " + std::string(s));
  }
  return v;
}

int Number(std::string_view s) {
  if (s.empty()) Fail("missing number");
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') Fail("bad number " + std::string(s));
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// The octave digit counts from 1, so "C#3" is 2 * 12 + 1 = 25. An accidental may cross the octave:
// "Cb2" is 12 - 1 = 11, the same as "B-1", while "Cb1" (-1) and "B#3" (36) fail the range test.
int NoteIndex(std::string_view name) {
  if (name.size() < 2) Fail("bad note " + std::string(name));
  int pc = PitchClass(name[0]);
  size_t i = 1;
  if (name[i] == '#')
    pc += 1, ++i;
  else if (name[i] == 'b')
    pc -= 1, ++i;
  else if (name[i] == '-')
    ++i;
  // The size test must come first: for "C#" the index is already 2, and name[2] would lie past the
  // end.
  if (i + 1 != name.size() || name[i] < '1' || name[i] > '3') Fail("bad note " + std::string(name));
  int n = (name[i] - '1') * 12 + pc;
  if (n < 0 || n >= kNotes) Fail("note out of range " + std::string(name));
  return n;
}

// A flat adds 11 instead of subtracting 1, so the root is never negative before the modulo: "Bb"
// is (10 + 1 + 11) % 12 = 10. What follows the root must match a quality exactly. Each quality has
// at least three intervals, and Bass relies on that when it reads intervals[1].
Chord ParseChord(std::string_view name) {
  Chord c;
  if (name.empty()) Fail("empty chord");
  c.root = PitchClass(name[0]);
  size_t i = 1;
  if (i < name.size() && name[i] == '#')
    c.root += 1, ++i;
  else if (i < name.size() && name[i] == 'b')
    c.root += 11, ++i;
  c.root %= 12;
  std::string_view q = name.substr(i);
  static const std::map<std::string_view, std::vector<int>> kQualities = {
      {"", {0, 4, 7}},       {"m", {0, 3, 7}},        {"5", {0, 7, 12}},     {"7", {0, 4, 7, 10}},
      {"m7", {0, 3, 7, 10}}, {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},   {"sus4", {0, 5, 7}},
      {"dim", {0, 3, 6}},    {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 14}},
  };
  auto it = kQualities.find(q);
  if (it == kQualities.end()) Fail("unknown chord " + std::string(name));
  c.intervals = it->second;
  return c;
}

std::vector<ChordSpan> ParseProgression(std::string_view text) {
  std::vector<ChordSpan> out;
  for (std::string_view tok : Tokens(text)) {
    // A bar line is skipped only when it stands alone between spaces; attached to a length it
    // would fail in Number.
    if (tok == "|") continue;
    size_t colon = tok.find(':');
    if (colon == std::string_view::npos) Fail("chord without length: " + std::string(tok));
    out.push_back({ParseChord(tok.substr(0, colon)), Number(tok.substr(colon + 1))});
  }
  return out;
}

int ChordNote(const Chord& c, int voice, int lowest) {
  // The remainder is taken twice because % keeps the sign in C++. For Bm (root 11) with lowest 14,
  // -3 becomes 9 and the root lands on 23, B-2.
  int root = lowest + ((c.root - lowest) % 12 + 12) % 12;
  int size = static_cast<int>(c.intervals.size());
  // Voice 3 of a triad is the root an octave up. Higher voices need not sound higher: in add9,
  // voice 3 is 14 semitones above the root and voice 4 only 12.
  int n = root + c.intervals[voice % size] + 12 * (voice / size);
  if (n < 0 || n >= kNotes) Fail("chord note out of range");
  return n;
}

// The index is read before the push, so it names the new pattern. An index is kept because a
// pointer into the vector could dangle when more patterns are added. The module's channel count is
// copied here and has to be set beforehand.
Pat::Pat(Module& m, int length) : m_(m), index_(static_cast<int>(m.patterns.size())) {
  if (length < 1 || length > kRows) Fail("bad pattern length");
  Pattern p;
  p.channels = m.channels;
  p.length = length;
  // A short pattern still gets all 64 rows, since WriteMod stores them all.
  p.cells.assign(kRows * m.channels, Cell{});
  m.patterns.push_back(std::move(p));
}

Pat Pat::Existing(Module& m, int index) {
  if (index < 0 || index >= int(m.patterns.size())) Fail(m.title + ": no pattern " + std::to_string(index));
  // The Reopen tag selects the private constructor; Pat(m, index) would append a new pattern with
  // index as its length.
  return Pat(m, index, Reopen{});
}

// Rows past a short pattern's length are accepted here, and Finish rejects notes or effects left
// there. The reference lasts only until another pattern is added.
Cell& Pat::At(int ch, int row) {
  if (ch < 0 || ch >= m_.channels || row < 0 || row >= kRows)
    Fail(m_.title + ": cell outside pattern " + std::to_string(index_) + " (ch " + std::to_string(ch) +
         ", row " + std::to_string(row) + ")");
  return m_.patterns[index_].At(ch, row);
}

// Overwrites a note and sample already in the cell without complaint; only effects are guarded
// against collision.
Pat& Pat::Note(int ch, int row, int note, int sample, int effect, int param) {
  if (note < 0 || note >= kNotes) Fail(m_.title + ": note out of range in pattern " + std::to_string(index_));
  Cell& c = At(ch, row);
  c.note = static_cast<uint8_t>(note);
  c.sample = static_cast<uint8_t>(sample);
  if (effect || param) Fx(ch, row, effect, param);
  return *this;
}

Pat& Pat::Fx(int ch, int row, int effect, int param) {
  Cell& c = At(ch, row);
  // Writing the same effect and parameter twice is accepted, so overlapping writers may agree on a
  // cell.
  if (c.HasEffect() && (c.effect != effect || c.param != param))
    Fail(m_.title + ": two effects in one cell, pattern " + std::to_string(index_) + " ch " +
         std::to_string(ch) + " row " + std::to_string(row));
  c.effect = static_cast<uint8_t>(effect);
  c.param = static_cast<uint8_t>(param);
  return *this;
}

// Searches from the last channel down, so Tempo and Speed on one row settle in two different
// channels. Call it after the parts are written: a writer that later needs the chosen cell's
// effect would fail.
Pat& Pat::Global(int row, int effect, int param) {
  for (int ch = m_.channels - 1; ch >= 0; --ch)
    if (!At(ch, row).HasEffect()) return Fx(ch, row, effect, param);
  Fail(m_.title + ": no free effect for a global command");
}

Pat& Pat::Line(int ch, int row0, int sample, std::string_view text, int transpose) {
  int row = row0;
  for (std::string_view tok : Tokens(text)) {
    if (tok == "|") continue;
    if (tok[0] == '@') {
      sample = Number(tok.substr(1));
      continue;
    }
    int len = 1, repeat = 1;
    // Suffixes are cut off from the right, which fixes their order as note/effect*repeat:length.
    // "A-1*4:2" strikes on rows 0, 2, 4 and 6 from the start and leaves the cursor at 8.
    size_t colon = tok.find(':');
    if (colon != std::string_view::npos) {
      len = Number(tok.substr(colon + 1));
      tok = tok.substr(0, colon);
    }
    size_t star = tok.find('*');
    if (star != std::string_view::npos) {
      repeat = Number(tok.substr(star + 1));
      tok = tok.substr(0, star);
    }
    std::string_view fx;
    size_t slash = tok.find('/');
    if (slash != std::string_view::npos) {
      fx = tok.substr(slash + 1);
      tok = tok.substr(0, slash);
      if (fx.size() != 3) Fail("effect needs three hex digits: " + std::string(fx));
    }
    for (int r = 0; r < repeat; ++r) {
      if (tok == "^") {
        Fx(ch, row, 0xC, 0);
      } else if (!tok.empty() && tok != ".") {
        Note(ch, row, NoteIndex(tok) + transpose, sample);
      }
      // For "/A02" the note part is empty, so just the effect is written. "^" has already used the
      // cell's effect, so adding anything but C00 to it fails.
      if (!fx.empty()) Fx(ch, row, Hex(fx.substr(0, 1)), Hex(fx.substr(1)));
      row += len;
    }
  }
  return *this;
}

Pat& Pat::Steps(int ch, int row0, std::string_view steps, const Kit& kit) {
  int row = row0;
  for (char c : steps) {
    if (c == ' ' || c == '|') continue;
    if (c != '.') {
      auto it = kit.find(c);
      int accent = -1;
      // The exact character is looked up first, so a kit may define an upper-case drum of its own.
      // Otherwise the lower-case drum plays at volume 64.
      if (it == kit.end() && std::isupper(static_cast<unsigned char>(c))) {
        it = kit.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        accent = 64;
      }
      if (it == kit.end()) Fail(std::string("drum not in kit: ") + c);
      const Drum& d = it->second;
      Note(ch, row, d.note, d.sample);
      int vol = accent >= 0 ? accent : d.volume;
      // The drum's own effect takes the cell's single effect slot, so neither an accent nor the
      // drum's volume is written for it.
      if (d.effect || d.param)
        Fx(ch, row, d.effect, d.param);
      else if (vol >= 0)
        Fx(ch, row, 0xC, vol);
    }
    ++row;
  }
  return *this;
}

Pat& Pat::Pad(const std::vector<int>& chans, int row0, std::string_view progression, int sample, int lowest,
              int volume) {
  int row = row0;
  for (const ChordSpan& span : ParseProgression(progression)) {
    // The position in chans picks the voice: with {3, 4}, channel 3 gets the root and channel 4
    // the second chord note.
    for (size_t v = 0; v < chans.size(); ++v) {
      Note(chans[v], row, ChordNote(span.chord, static_cast<int>(v), lowest), sample);
      if (volume >= 0) Fx(chans[v], row, 0xC, volume);
    }
    row += span.rows;
  }
  return *this;
}

Pat& Pat::Arp(int ch, int row0, std::string_view progression, int sample, int lowest, int every) {
  int row = row0;
  for (const ChordSpan& span : ParseProgression(progression)) {
    const Chord& c = span.chord;
    // Only the second and third chord notes fit into the parameter, one hex digit each: a minor
    // chord gives 0x37, and a fourth note such as a seventh is left out.
    int x = c.intervals.size() > 1 ? c.intervals[1] : 0;
    int y = c.intervals.size() > 2 ? c.intervals[2] : 0;
    if (x > 15 || y > 15) Fail("arpeggio interval too wide");
    for (int r = 0; r < span.rows; ++r) {
      int n = ChordNote(c, 0, lowest);
      // Rows count from the start of the chord, so each change is struck anew. `every` must not be
      // 0. The effect goes on every row because an arpeggio lasts only for the row that carries
      // it.
      if (r % every == 0) Note(ch, row + r, n, sample);
      Fx(ch, row + r, 0x0, (x << 4) | y);
    }
    row += span.rows;
  }
  return *this;
}

Pat& Pat::Bass(int ch, int row0, std::string_view progression, std::string_view rhythm, int sample,
               int lowest) {
  std::string pattern;
  for (char c : rhythm)
    if (c != ' ' && c != '|') pattern.push_back(c);
  if (pattern.empty()) Fail("empty bass rhythm");
  int row = row0;
  for (const ChordSpan& span : ParseProgression(progression)) {
    const Chord& c = span.chord;
    int root = ChordNote(c, 0, lowest);
    for (int r = 0; r < span.rows; ++r) {
      // The rhythm restarts with every chord, so a chord shorter than the rhythm uses only its
      // beginning.
      char s = pattern[r % pattern.size()];
      int n = -1;
      if (s == 'x')
        n = root;
      else if (s == 'o')
        n = root + 12;
      else if (s == '5')
        n = root + 7;
      else if (s == '3')
        n = root + c.intervals[1];
      else if (s == '-')
        Fx(ch, row + r, 0xC, 0);
      // Folds a note that is too high down an octave: root 26 with 'o' gives 38 and plays as 26.
      // Once is enough, as the root is at most 35 and the largest step is 12.
      if (n >= kNotes) n -= 12;
      if (n >= 0) Note(ch, row + r, n, sample);
    }
    row += span.rows;
  }
  return *this;
}

Pat& Pat::Broken(int ch, int row0, std::string_view progression, std::string_view figure, int sample,
                 int lowest) {
  std::string fig;
  for (char c : figure)
    if (c != ' ' && c != '|') fig.push_back(c);
  if (fig.empty()) Fail("empty figure");
  int row = row0;
  for (const ChordSpan& span : ParseProgression(progression)) {
    for (int r = 0; r < span.rows; ++r) {
      char c = fig[r % fig.size()];
      if (c >= '0' && c <= '9')
        Note(ch, row + r, ChordNote(span.chord, c - '0', lowest), sample);
      else if (c == '-')
        Fx(ch, row + r, 0xC, 0);
    }
    row += span.rows;
  }
  return *this;
}

// Rows that already have an effect are passed over, so call it after the writers whose effects
// should stay. A row count of zero or less writes nothing.
Pat& Pat::Slide(int ch, int row0, int rows, int param) {
  for (int r = row0; r < row0 + rows; ++r)
    if (!At(ch, r).HasEffect()) Fx(ch, r, 0xA, param);
  return *this;
}

Pat& Pat::RingOut(int row0, int down, int length) {
  Pattern& p = m_.patterns[index_];
  if (length > 0) p.length = length;
  if (p.length < row0 + 3) Fail(m_.title + ": no rows to ring out in");
  for (int ch = 0; ch < m_.channels; ++ch) {
    // Clearing comes first, or old effects would collide with the new ones. It runs to row 63 so
    // that Finish finds no notes or effects behind a shortened end; tempo commands after row0 go
    // too.
    for (int r = row0 + 1; r < kRows; ++r) At(ch, r) = {};
    // With row0 4 and length 20 the slide covers rows 5 to 17 and row 18 sets the volume to 0. Row
    // 19 stays empty, which leaves Finish a free effect for the break.
    Slide(ch, row0 + 1, p.length - row0 - 3, down);
    Fx(ch, p.length - 2, 0xC, 0);
  }
  return *this;
}

}  // namespace music

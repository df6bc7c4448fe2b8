/*
 * Collects a tracker module in memory and lays it out as bytes. AddSample checks and stores a
 * sample and returns the number that cells refer to; once patterns and orders are filled in,
 * ScaleVolumes can set the level, and Finish ends the short patterns and checks the order list.
 * WriteMod repeats none of those checks, so it needs a finished module. A broken limit goes to
 * Fail, which ends the process.
 */
#include "mod_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace music {

// Indexed by note number; twelve entries on, the period roughly halves (856, 428, 214), which
// doubles the playback rate.
const uint16_t kPeriods[kNotes] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Period 428 (note 12) gives 3579545 / 428, about 8363 Hz.
double RateOfPeriod(int period) { return 3579545.0 / period; }

void Fail(const std::string& what) {
  std::fprintf(stderr, "music builder: %s\n", what.c_str());
  std::exit(1);
}

int Module::AddSample(Sample s) {
  if (samples.size() >= 31) Fail("more than 31 samples in " + title);
  // The file counts sample lengths in 16-bit words, so an odd sample has its last value repeated,
  // which adds no step to the waveform. Padding comes before the size test: 65535 bytes grow to
  // 65536 and are refused.
  if (s.data.size() & 1) s.data.push_back(s.data.empty() ? 0 : s.data.back());
  if (s.data.size() >= 65536) Fail("sample " + s.name + " reaches 64 KB");
  if (s.loopLength && (s.loopStart & 1 || s.loopLength & 1 || s.loopStart + s.loopLength > s.data.size()))
    Fail("bad loop in sample " + s.name);
  samples.push_back(std::move(s));
  return static_cast<int>(samples.size());
}

void Module::ScaleVolumes(double db) {
  double factor = std::pow(10.0, db / 20);
  auto scale = [&](uint8_t v) { return uint8_t(std::min(64L, std::lround(v * factor))); };
  for (Sample& s : samples) s.volume = scale(s.volume);
  for (Pattern& p : patterns)
    for (Cell& c : p.cells)
      if (c.effect == 0xC) c.param = scale(c.param);
}

void Module::Finish() {
  for (size_t p = 0; p < patterns.size(); ++p) {
    Pattern& pat = patterns[p];
    for (int r = pat.length; r < kRows; ++r)
      for (int c = 0; c < pat.channels; ++c)
        if (pat.At(c, r).note != kNoNote || pat.At(c, r).HasEffect())
          Fail(title + ": pattern " + std::to_string(p) + " has data after its end");
    // The break goes into the last played row (row 19 for length 20), in the highest channel with
    // no effect there. D00 continues at row 0 of the next order.
    if (pat.length < kRows) {
      bool placed = false;
      for (int c = pat.channels - 1; c >= 0 && !placed; --c) {
        Cell& cell = pat.At(c, pat.length - 1);
        if (!cell.HasEffect()) {
          cell.effect = 0xD;
          cell.param = 0;
          placed = true;
        }
      }
      if (!placed) Fail(title + ": no free effect for the break of pattern " + std::to_string(p));
    }
  }
  if (orders.empty() || orders.size() > 128) Fail(title + ": bad order list");
  for (uint8_t o : orders)
    if (o >= patterns.size()) Fail(title + ": order names a missing pattern");
}

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n && i < s.size(); ++i) out[at + i] = static_cast<uint8_t>(s[i]);
}

}  // namespace

std::vector<uint8_t> WriteMod(const Module& m) {
  // Title 20, 31 headers of 30, order count and restart 2, orders 128, signature 4: 1084 bytes.
  // The zero fill also pads short texts and leaves unused sample headers empty.
  std::vector<uint8_t> out(1084, 0);
  PutText(out, 0, m.title, 20);
  for (size_t s = 0; s < 31; ++s) {
    size_t h = 20 + 30 * s;
    if (s >= m.samples.size()) continue;
    const Sample& smp = m.samples[s];
    PutText(out, h, smp.name, 22);
    Put16(out, h + 22, static_cast<uint32_t>(smp.data.size() / 2));
    out[h + 24] = 0;
    out[h + 25] = smp.volume;
    // A repeat length of one word marks a sample that plays once, so a 2-byte loop is written as
    // no loop.
    if (smp.loopLength > 2) {
      Put16(out, h + 26, smp.loopStart / 2);
      Put16(out, h + 28, smp.loopLength / 2);
    } else {
      Put16(out, h + 26, 0);
      Put16(out, h + 28, 1);
    }
  }
  out[950] = static_cast<uint8_t>(m.orders.size());
  out[951] = m.restart;
  for (size_t i = 0; i < m.orders.size(); ++i) out[952 + i] = m.orders[i];
  const char* sig = m.channels == 8 ? "8CHN" : m.channels == 6 ? "6CHN" : "M.K.";
  for (int i = 0; i < 4; ++i) out[1080 + i] = static_cast<uint8_t>(sig[i]);

  // Every pattern is stored, so the count is one more than the largest order entry.
  size_t count = 0;
  for (uint8_t o : m.orders) count = std::max<size_t>(count, o + 1u);
  for (size_t p = 0; p < count; ++p) {
    const Pattern& pat = m.patterns[p];
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < m.channels; ++c) {
        // At strides by the pattern's own channel count, which must therefore equal the module's.
        const Cell& cell = pat.At(c, r);
        uint16_t period = cell.note == kNoNote ? 0 : kPeriods[cell.note];
        // The sample number is split around the 12-bit period. Sample 0x12, period 428 (0x1AC) and
        // effect C20 give the bytes 11 AC 2C 20.
        out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<uint8_t>(period));
        out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(cell.param);
      }
  }
  for (const Sample& smp : m.samples)
    for (int8_t v : smp.data) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace music

/*
 * Writes an indexed canvas as a PCX file of exactly the size asked for, and decodes the pixel data
 * again. Encode splits the pixels into runs, finds the fewest and most bytes each can take, shares
 * the surplus among them and has EmitRun cut runs into more pieces than needed to use it up.
 * ShortestData exposes the lower bound, so a caller can test the fit before encoding.
 */
#include "pcx_writer.h"

#include <algorithm>

namespace pcx {

namespace {

struct Run {
  uint8_t value;
  size_t length;
};

// Knows no image width, so runs continue across row ends.
std::vector<Run> Runs(const std::vector<uint8_t>& p) {
  std::vector<Run> runs;
  for (size_t i = 0; i < p.size();) {
    size_t j = i;
    while (j < p.size() && p[j] == p[i]) ++j;
    runs.push_back({p[i], j - i});
    i = j;
  }
  return runs;
}

// A lone value below C0h is a single byte; the rest is count and value pairs of up to 63 pixels,
// so 64 pixels cost 4 bytes.
size_t MinCost(const Run& r) {
  if (r.length == 1 && r.value < 0xC0) return 1;
  return 2 * ((r.length + 62) / 63);
}
size_t MaxCost(const Run& r) { return 2 * r.length; }

// Writes a run of `length` pixels of `value` in exactly `cost` bytes.
void EmitRun(std::vector<uint8_t>& out, uint8_t value, size_t length, size_t cost) {
  // cost must lie between MinCost and MaxCost. Length 5 at cost 7 gives one literal and 3 pairs of
  // 2, 1 and 1 pixels.
  size_t pieces = (cost + 1) / 2;
  bool rawLiteral = cost % 2 == 1;  // one piece is a single byte (value < C0h)
  size_t runPieces = rawLiteral ? pieces - 1 : pieces;
  size_t runPixels = rawLiteral ? length - 1 : length;
  if (rawLiteral) out.push_back(value);
  for (size_t k = 0; k < runPieces; ++k) {
    size_t n = runPixels / runPieces + (k < runPixels % runPieces ? 1 : 0);
    out.push_back(uint8_t(0xC0 + n));
    out.push_back(value);
  }
}

}  // namespace

size_t ShortestData(const std::vector<uint8_t>& pixels) {
  size_t n = 0;
  for (const Run& r : Runs(pixels)) n += MinCost(r);
  return n;
}

std::optional<std::vector<uint8_t>> Encode(const art::Canvas& image, const art::Pal& palette,
                                           size_t fileSize) {
  if (fileSize < 897) return std::nullopt;
  size_t dataSize = fileSize - 897;
  std::vector<Run> runs = Runs(image.px);
  size_t minimum = 0, maximum = 0, oddCapacity = 0;
  for (const Run& r : runs) {
    minimum += MinCost(r);
    maximum += MaxCost(r);
    if (r.value < 0xC0) ++oddCapacity;
  }
  if (minimum > dataSize || maximum < dataSize) return std::nullopt;
  // Spread the extra bytes evenly over the runs, in proportion to what each can take.
  size_t extra = dataSize - minimum, room = maximum - minimum;
  std::vector<size_t> cost(runs.size());
  size_t given = 0;
  double acc = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    size_t cap = MaxCost(runs[i]) - MinCost(runs[i]);
    acc += room ? double(cap) * double(extra) / double(room) : 0;
    // acc is the exact share owed so far, so rounding does not build up: caps of 6 at a quarter
    // give 1, then 2.
    size_t want = std::min(cap, size_t(acc) - std::min(size_t(acc), given));
    // Values from C0h up cannot stand as literals, so their cost must stay even.
    if (runs[i].value >= 0xC0) want &= ~size_t(1);
    cost[i] = MinCost(runs[i]) + want;
    given += want;
  }
  // Whatever rounding left over goes to the first runs that can still take it.
  for (int pass = 0; pass < 2 && given < extra; ++pass)
    for (size_t i = 0; i < runs.size() && given < extra; ++i) {
      size_t cap = MaxCost(runs[i]) - cost[i];
      size_t want = std::min(cap, extra - given);
      if (runs[i].value >= 0xC0) want &= ~size_t(1);
      cost[i] += want;
      given += want;
    }
  // An odd surplus cannot be placed when every run is C0h or above.
  if (given != extra) return std::nullopt;
  (void)oddCapacity;

  std::vector<uint8_t> out(128, 0);
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  uint16_t xmax = uint16_t(image.w - 1), ymax = uint16_t(image.h - 1);
  out[8] = uint8_t(xmax), out[9] = uint8_t(xmax >> 8);
  out[10] = uint8_t(ymax), out[11] = uint8_t(ymax >> 8);
  out[12] = 72, out[14] = 72;  // resolution
  out[65] = 1;
  out[66] = uint8_t(image.w), out[67] = uint8_t(image.w >> 8);  // bytes per line
  out[68] = 1;                                                  // colour palette
  for (size_t i = 0; i < runs.size(); ++i) EmitRun(out, runs[i].value, runs[i].length, cost[i]);
  out.push_back(12);
  std::array<uint8_t, 768> p = palette.Bytes();
  // Widens 6 bits to 8 so that 63 becomes 255 and 32 becomes 130; a shift right by 2 restores the
  // value.
  for (uint8_t v : p) out.push_back(uint8_t(v << 2 | v >> 4));
  if (out.size() != fileSize) return std::nullopt;
  return out;
}

std::vector<uint8_t> DecodeData(const uint8_t* data, size_t size) {
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < size;) {
    uint8_t b = data[i];
    if (b >= 0xC1) {
      // A count byte without its value ends the decoding.
      if (i + 1 >= size) break;
      pixels.insert(pixels.end(), size_t(b - 0xC0), data[i + 1]);
      i += 2;
    } else {
      pixels.push_back(b);
      ++i;
    }
  }
  return pixels;
}

}  // namespace pcx

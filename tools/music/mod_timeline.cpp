#include "mod_timeline.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sound/module_format.h"

namespace music {

// The player's own reading of the file (sound/module_format.h), held to the
// 31-sample layout with its whole pattern and sample data present.
std::optional<ModInfo> ParseMod(const std::vector<uint8_t>& f) {
  if (f.size() < sizeof(mod::Header31)) return std::nullopt;
  const mod::Image image = mod::ParseFile(f);
  const mod::Header& h = image.header;
  if (!h.layout31()) return std::nullopt;
  ModInfo m;
  m.channels = h.channels;
  for (int s = 0; s < 31; ++s) {
    auto& sh = m.samples[s];
    sh.length = image.samples[s].fileBytes;
    sh.finetune = h.samples[s].finetune;
    sh.volume = h.samples[s].volume;
    sh.loopStart = uint32_t(h.samples[s].loopStart.value()) * 2;
    sh.loopLength = uint32_t(h.samples[s].loopLength.value()) * 2;
    m.sampleBytes += sh.length;
  }
  m.songLength = h.songLength;
  m.restart = h.restart;
  std::copy(std::begin(h.orders), std::end(h.orders), m.orders);
  m.patternCount = h.patternCount;
  const size_t bytes = h.PatternBytes();
  if (f.size() < image.patternOffset + bytes + m.sampleBytes) return std::nullopt;
  m.patternData.assign(f.begin() + image.patternOffset, f.begin() + image.patternOffset + bytes);
  return m;
}

std::vector<RowRead> Timeline(const ModInfo& m, double seconds) {
  std::vector<RowRead> out;
  const double interruptSeconds = 1193.0 / 1193182.0;
  const uint64_t limit = static_cast<uint64_t>(seconds / interruptSeconds);
  // The accumulator overflows about every 20 interrupts, or 50 times a second: the same value that
  // tempo 125 gives below, (50 << 32) / 1000.
  uint32_t increment = 0x0CCCCCCC, accumulator = 0;
  // A countdown of 1 and a row counter of 64 make the first tick load the first order.
  int speed = 6, countdown = 1, rowCounter = 64, orderCounter = 0, breakRow = 0;
  size_t rowPointer = 0;
  int currentOrder = 0;
  for (uint64_t irq = 1; irq <= limit; ++irq) {
    uint32_t before = accumulator;
    accumulator += increment;
    // Without a wrap-around no tick is due.
    if (accumulator >= before) continue;
    if (--countdown != 0) continue;
    countdown = speed;
    if (rowCounter >= 64) {
      if ((orderCounter & 0xFF) >= m.songLength) orderCounter = m.restart < 120 ? m.restart : 0;
      currentOrder = orderCounter;
      rowPointer =
          size_t(m.orders[orderCounter & 0x7F]) * m.channels * 256 + size_t(breakRow) * m.channels * 4;
      rowCounter = breakRow;
      breakRow = 0;
      orderCounter += 1;
    }
    int row = rowCounter;
    for (int c = 0; c < m.channels; ++c) {
      const uint8_t* cell = &m.patternData[rowPointer + c * 4];
      int effect = cell[2] & 0x0F, param = cell[3];
      if (effect == 0xB) {
        // The increment after the channel loop turns 63 into 64, so the next row loads a new
        // order.
        rowCounter = 63;
        orderCounter = (orderCounter & 0xFF00) | param;
      } else if (effect == 0xD) {
        rowCounter = 63;
        int q = std::min(param, 0x63);
        // The row is written as decimal digits in hex: 0x32 means row 32.
        breakRow = 10 * (q / 16) + q % 16;
      } else if (effect == 0xF && param >= 1 && param < 0x20) {
        speed = countdown = param;
      } else if (effect == 0xF && param >= 0x20) {
        uint32_t hz = 2u * param / 5u;
        increment = static_cast<uint32_t>((uint64_t(hz) << 32) / 1000u);
      }
    }
    rowCounter += 1;
    rowPointer += m.channels * 4;
    if (rowPointer >= m.patternData.size()) rowPointer = 0;
    out.push_back({irq * interruptSeconds, currentOrder, row, orderCounter, rowCounter});
  }
  return out;
}

// The counters already point past the row just played, hence the strict comparisons: order 3, row
// 16 normally matches at counters 4 and 17.
std::optional<RowRead> FirstReached(const std::vector<RowRead>& t, int order, int row) {
  for (const RowRead& r : t)
    if (order < r.orderCounter && row < r.rowCounter) return r;
  return std::nullopt;
}

std::optional<double> LoopTime(const std::vector<RowRead>& t, const ModInfo& m) {
  int restart = m.restart < 120 ? m.restart : 0;
  int prevOrder = -1, prevRow = -1;
  for (const RowRead& r : t) {
    // A row number that does not grow also marks a new start, which catches a song whose only
    // order repeats itself.
    bool newPattern = r.order != prevOrder || r.row <= prevRow;
    if (newPattern && prevOrder == m.songLength - 1 && r.order == restart) return r.seconds;
    prevOrder = r.order;
    prevRow = r.row;
  }
  return std::nullopt;
}

}  // namespace music

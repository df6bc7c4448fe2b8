#include "output/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace output {

namespace {

constexpr int kLitLenSymbols = 286, kEndOfBlock = 256, kMaxBits = 15, kMaxLengthBits = 7;
constexpr int kMinMatch = 3, kMaxMatch = 258;

// Length 3..258: its symbol (257..285), extra bit count and extra bits.
struct LengthCode {
  uint16_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

const std::array<LengthCode, kMaxMatch + 1>& LengthCodes() {
  static const std::array<LengthCode, kMaxMatch + 1> table = [] {
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, kMaxMatch + 1> t{};
    for (int i = 0; i < 29; ++i) {
      const int last = i == 28 ? 258 : base[i + 1] - 1;
      for (int len = base[i]; len <= last && len <= kMaxMatch; ++len)
        t[size_t(len)] = {uint16_t(257 + i), uint8_t(bits[i]), uint8_t(len - base[i])};
    }
    return t;
  }();
  return table;
}

// The data as runs of one value: length << 8 | value for each.
void Runs(const uint8_t* data, size_t size, std::vector<uint32_t>& runs) {
  runs.clear();
  size_t i = 0;
  while (i < size) {
    const uint8_t b = data[i];
    size_t run = 1;
    if (i + 1 < size && data[i + 1] == b) {
      run = 2;
      // Pairs are common (pictures doubled in width); longer runs go eight
      // bytes at a time against the value in every byte.
      const uint64_t all = b * 0x0101010101010101ull;
      while (i + run < size && data[i + run] == b) {
        if (i + run + 8 > size) {
          ++run;
          continue;
        }
        uint64_t word;
        std::memcpy(&word, data + i + run, 8);
        const uint64_t differ = word ^ all;
        if (differ) {
          const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                     : std::countl_zero(differ);
          run += size_t(bit / 8);
          break;
        }
        run += 8;
      }
    }
    runs.push_back(uint32_t(run) << 8 | b);
    i += run;
  }
}

// Calls literal(byte) and match(length) for a run: of four or more bytes,
// its first byte and matches at distance 1 of the rest.
template <class Literal, class Match>
void RunTokens(uint32_t entry, Literal literal, Match match) {
  const uint8_t b = uint8_t(entry);
  size_t rest = (entry >> 8) - 1;
  literal(b);
  while (rest >= kMinMatch) {
    // Leave no tail shorter than a match where a shorter match can take it.
    size_t len = std::min<size_t>(rest, kMaxMatch);
    if (rest - len > 0 && rest - len < kMinMatch) len -= kMinMatch - (rest - len);
    match(int(len));
    rest -= len;
  }
  for (; rest > 0; --rest) literal(b);
}

// Code lengths of at most maxBits for symbols with these counts, making a
// complete code (the decoder takes no other); two symbols at least get one.
void CodeLengths(const uint32_t* counts, int n, int maxBits, uint8_t* lengths) {
  std::vector<int> used;
  for (int i = 0; i < n; ++i)
    if (counts[i]) used.push_back(i);
  for (int i = 0; used.size() < 2; ++i)
    if (!counts[i]) used.push_back(i);
  std::memset(lengths, 0, size_t(n));
  // Huffman's tree over the used symbols: each node's parent, leaves first.
  const int leaves = int(used.size());
  std::vector<uint64_t> weight(size_t(2 * leaves));
  std::vector<int> parent(size_t(2 * leaves), -1);
  std::vector<int> heap;
  auto heavier = [&](int a, int b) { return weight[size_t(a)] > weight[size_t(b)]; };
  for (int i = 0; i < leaves; ++i) {
    weight[size_t(i)] = std::max<uint32_t>(counts[used[size_t(i)]], 1);
    heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), heavier);
  int next = leaves;
  while (heap.size() > 1) {
    std::pop_heap(heap.begin(), heap.end(), heavier);
    const int a = heap.back();
    heap.pop_back();
    std::pop_heap(heap.begin(), heap.end(), heavier);
    const int b = heap.back();
    heap.pop_back();
    weight[size_t(next)] = weight[size_t(a)] + weight[size_t(b)];
    parent[size_t(a)] = parent[size_t(b)] = next;
    heap.push_back(next++);
    std::push_heap(heap.begin(), heap.end(), heavier);
  }
  // Depths, then the number of codes of each length limited to maxBits.
  std::vector<int> depth(size_t(next), 0);
  for (int i = next - 2; i >= 0; --i) depth[size_t(i)] = depth[size_t(parent[size_t(i)])] + 1;
  int perLength[kMaxBits + 2] = {};
  for (int i = 0; i < leaves; ++i) ++perLength[std::min(depth[size_t(i)], maxBits)];
  uint32_t total = 0;
  for (int len = 1; len <= maxBits; ++len) total += uint32_t(perLength[len]) << (maxBits - len);
  while (total > (1u << maxBits)) {
    // One code of the longest length less; a shorter code splits in two.
    --perLength[maxBits];
    for (int len = maxBits - 1; len > 0; --len)
      if (perLength[len]) {
        --perLength[len];
        perLength[len + 1] += 2;
        break;
      }
    --total;
  }
  // The most frequent symbols get the shortest codes.
  std::vector<int> order(static_cast<size_t>(leaves));
  for (int i = 0; i < leaves; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return weight[size_t(a)] > weight[size_t(b)]; });
  size_t k = 0;
  for (int len = 1; len <= maxBits; ++len)
    for (int c = 0; c < perLength[len]; ++c) lengths[used[size_t(order[k++])]] = uint8_t(len);
}

// Canonical codes for the lengths, bit-reversed to be written low bit first.
void Codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[kMaxBits + 1] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t next[kMaxBits + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code = (code + uint32_t(count[len - 1])) << 1;
    next[len] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    if (!len) continue;
    uint32_t c = next[len]++, reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1) << (len - 1 - b);
    codes[i] = uint16_t(reversed);
  }
}

// Bits low first into a buffer with room for them.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    buffer_ |= uint64_t(bits) << used_;
    used_ += count;
    if (used_ >= 32) {
      const uint32_t word = uint32_t(buffer_);
      for (int i = 0; i < 4; ++i) out_[i] = uint8_t(word >> (8 * i));
      out_ += 4;
      buffer_ >>= 32;
      used_ -= 32;
    }
  }
  // The end of what was written, the last byte filled up with zeros.
  uint8_t* Finish() {
    for (; used_ > 0; used_ -= 8) {
      *out_++ = uint8_t(buffer_);
      buffer_ >>= 8;
    }
    return out_;
  }

 private:
  uint8_t* out_;
  uint64_t buffer_ = 0;
  int used_ = 0;
};

// Adler-32 of the data, a run of one value at a time.
class Adler {
 public:
  void Run(uint8_t v, size_t n) {
    // n bytes of v: b gains n times a and v times 1 + 2 + ... + n.
    b_ = (b_ + n * a_ + v * (n * (n + 1) / 2 % kBase)) % kBase;
    a_ = (a_ + n * v) % kBase;
  }
  uint32_t value() const { return uint32_t(b_ << 16 | a_); }

 private:
  static constexpr uint64_t kBase = 65521;
  uint64_t a_ = 1, b_ = 0;
};

}  // namespace

void DeflateRuns(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const auto& lengthCodes = LengthCodes();
  thread_local std::vector<uint32_t> runs;
  Runs(data, size, runs);
  uint32_t counts[kLitLenSymbols] = {};
  Adler adler;
  for (uint32_t r : runs) {
    adler.Run(uint8_t(r), r >> 8);
    if (r >> 8 == 2) {
      counts[uint8_t(r)] += 2;
      continue;
    }
    RunTokens(
        r, [&](uint8_t b) { ++counts[b]; }, [&](int len) { ++counts[lengthCodes[size_t(len)].symbol]; });
  }
  counts[kEndOfBlock] = 1;
  uint8_t litLen[kLitLenSymbols];
  CodeLengths(counts, kLitLenSymbols, kMaxBits, litLen);
  uint16_t litCode[kLitLenSymbols] = {};
  Codes(litLen, kLitLenSymbols, litCode);
  int nlit = kLitLenSymbols;
  while (nlit > 257 && litLen[nlit - 1] == 0) --nlit;
  // One distance code, for distance 1 (a single code of one bit, which the
  // format allows for distances).
  const uint8_t distLen = 1;

  // The code lengths in the code-length alphabet (0-15, no repeat codes).
  uint32_t lengthCounts[19] = {};
  for (int i = 0; i < nlit; ++i) ++lengthCounts[litLen[i]];
  ++lengthCounts[distLen];
  uint8_t clLen[19];
  CodeLengths(lengthCounts, 19, kMaxLengthBits, clLen);
  uint16_t clCode[19] = {};
  Codes(clLen, 19, clCode);
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int nclen = 19;
  while (nclen > 4 && clLen[kOrder[nclen - 1]] == 0) --nclen;

  out.push_back(0x78);  // deflate, 32 KB window
  out.push_back(0x01);
  // At most 15 bits a byte, the header and the end.
  const size_t start = out.size();
  out.resize(start + size * 2 + 1024);
  BitWriter w(out.data() + start);
  w.Put(1, 1);  // the last block
  w.Put(2, 2);  // dynamic codes
  w.Put(uint32_t(nlit - 257), 5);
  w.Put(0, 5);  // one distance code
  w.Put(uint32_t(nclen - 4), 4);
  for (int i = 0; i < nclen; ++i) w.Put(clLen[kOrder[i]], 3);
  for (int i = 0; i < nlit; ++i) w.Put(clCode[litLen[i]], clLen[litLen[i]]);
  w.Put(clCode[distLen], clLen[distLen]);
  for (uint32_t r : runs) {
    const uint8_t v = uint8_t(r);
    if (r >> 8 == 2) {
      w.Put(uint32_t(litCode[v]) << litLen[v] | litCode[v], 2 * litLen[v]);
      continue;
    }
    RunTokens(
        r, [&](uint8_t b) { w.Put(litCode[b], litLen[b]); },
        [&](int len) {
          const LengthCode& c = lengthCodes[size_t(len)];
          w.Put(litCode[c.symbol], litLen[c.symbol]);
          if (c.extraBits) w.Put(c.extra, c.extraBits);
          w.Put(0, distLen);  // distance 1: the only distance code, 0
        });
  }
  w.Put(litCode[kEndOfBlock], litLen[kEndOfBlock]);
  out.resize(size_t(w.Finish() - out.data()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler.value() >> shift));
}

}  // namespace output

/*
 * Turns the bytes of a MOD file into a decoded header, a plan for each sample and the file offsets
 * of patterns and samples. ParseFile pads a short file with zeros, ParseHeader picks the layout by
 * signature, and PlanSample limits length and loop to what 16 bits can hold. No error is reported,
 * so a truncated file still yields offsets.
 */
#include "sound/module_format.h"

#include <algorithm>

namespace mod {

namespace {

constexpr Signature kSignatures[] = {
    {"M.K.", 4, 64}, {"FLT4", 4, 64}, {"6CHN", 6, 48}, {"8CHN", 8, 32}, {"OCTA", 8, 32},
};

void Decode(const SampleHeader* samples, const SongTable& song, Header& h) {
  std::copy(samples, samples + h.sampleCount, h.samples);
  h.songLength = std::min<uint8_t>(song.length, 128);
  h.restart = song.restart;
  std::copy(std::begin(song.orders), std::end(song.orders), h.orders);
  // Counts over all 128 orders, also those past songLength, because the sample data starts behind
  // this many patterns. A highest entry of 12 gives 13.
  h.patternCount = uint16_t(1 + *std::max_element(std::begin(h.orders), std::end(h.orders)));
}

}  // namespace

const Signature* FindSignature(std::span<const uint8_t, sizeof(Header31)> header) {
  for (const Signature& sig : kSignatures)
    if (std::memcmp(header.data() + offsetof(Header31, signature), sig.bytes, 4) == 0) return &sig;
  return nullptr;
}

Header ParseHeader(std::span<const uint8_t, sizeof(Header31)> bytes) {
  Header h;
  h.signature = FindSignature(bytes);
  if (h.signature != nullptr) {
    Header31 raw;
    std::memcpy(&raw, bytes.data(), sizeof raw);
    h.channels = h.signature->channels;
    h.masterVolume = h.signature->masterVolume;
    h.sampleCount = 31;
    Decode(raw.samples, raw.song, h);
  } else {
    // The 600-byte header is a prefix of the span; channels, volume and sample count keep their
    // defaults.
    Header15 raw;
    std::memcpy(&raw, bytes.data(), sizeof raw);
    Decode(raw.samples, raw.song, h);
  }
  return h;
}

SamplePlan PlanSample(const SampleHeader& h, bool layout31) {
  SamplePlan p;
  uint32_t words = h.words.value();
  p.fileBytes = words * 2;
  // Samples of 64 KB or more keep their first 65534 bytes.
  if (words > 2) p.kept = uint16_t(std::min(p.fileBytes, kMaxSampleBytes));
  p.finetune = h.finetune;
  p.volume = h.volume;
  uint32_t loopStart = h.loopStart.value();
  uint32_t loopLength = h.loopLength.value();
  if (layout31) {
    loopStart *= 2;
    loopLength *= 2;
  }
  // With 1000 bytes kept, a loop at 800 of length 400 is cut to 200.
  if (loopStart + loopLength > p.kept) {
    // A loop that starts beyond the end does not loop at all.
    if (loopStart > p.kept) {
      loopStart = p.kept;
      loopLength = 0;
    } else {
      loopLength = p.kept - loopStart;
    }
  }
  p.loopStart = uint16_t(loopStart);
  p.loopLength = uint16_t(loopLength);
  return p;
}

Image ParseFile(std::span<const uint8_t> file) {
  uint8_t bytes[sizeof(Header31)] = {};
  std::memcpy(bytes, file.data(), std::min(file.size(), sizeof bytes));
  Image image;
  image.header = ParseHeader(bytes);
  const Header& h = image.header;
  image.patternOffset = h.layout31() ? sizeof(Header31) : sizeof(Header15);
  size_t at = image.patternOffset + h.PatternBytes();
  for (uint16_t s = 0; s < h.sampleCount; ++s) {
    image.samples[s] = PlanSample(h.samples[s], h.layout31());
    image.sampleOffset[s] = at;
    // Steps by the size in the file, not the kept size, or a shortened sample would misplace the
    // ones after it.
    at += image.samples[s].fileBytes;
  }
  return image;
}

}  // namespace mod

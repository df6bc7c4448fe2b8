// The MOD parser on arbitrary files, in memory: whatever the header says, the
// song stays inside its tables and every sample's plan inside its data.
#include <cstdint>
#include <cstdlib>

#include "sound/module_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mod::Image image = mod::ParseFile(std::span<const uint8_t>(data, size));
  const mod::Header& h = image.header;
  if (h.songLength > 128 || h.patternCount == 0 || h.patternCount > 256) std::abort();
  if (h.channels != 4 && h.channels != 6 && h.channels != 8) std::abort();
  if (h.sampleCount != (h.layout31() ? 31 : 15)) std::abort();
  size_t at = image.patternOffset + h.PatternBytes();
  for (uint16_t s = 0; s < h.sampleCount; ++s) {
    const mod::SamplePlan& p = image.samples[s];
    if (image.sampleOffset[s] != at) std::abort();
    if (p.kept > p.fileBytes || p.kept > mod::kMaxSampleBytes) std::abort();
    if (uint32_t(p.loopStart) + p.loopLength > p.kept) std::abort();
    at += p.fileBytes;
  }
  return 0;
}

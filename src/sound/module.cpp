#include "sound/module.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/module_format.h"

const uint8_t PanTable[3][16] = {
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
};

namespace {

SongState g_song;
pc::ModuleState g_resetSong([] { g_song = SongState(); });

constexpr uint16_t kTransferParagraphs = 0x1000;  // 64 KB

// A read that came up short leaves zeros behind, never stale memory.
uint16_t ReadOrZero(uint16_t handle, uint8_t* buffer, uint16_t count) {
  uint16_t got = 0;
  if (DosRead(handle, buffer, count, got) != dos::kOk) got = 0;
  if (got < count) std::memset(buffer + got, 0, size_t(count - got));
  return got;
}

// Reads `bytes` bytes into DOS memory from segment:0 on, in reads of at most
// 65535 bytes: for each whole 64 KB 65535 bytes and then 1, then the rest.
void ReadIntoBlock(uint16_t handle, uint16_t segment, uint32_t bytes) {
  uint32_t done = 0;
  while (bytes - done >= 0x10000) {
    uint8_t* at = MemPtr(uint16_t(segment + (done >> 4)));
    ReadOrZero(handle, at, 0xFFFF);
    ReadOrZero(handle, at + 0xFFFF, 1);
    done += 0x10000;
  }
  if (bytes > done) ReadOrZero(handle, MemPtr(uint16_t(segment + (done >> 4))), uint16_t(bytes - done));
}

// Skips sample data in the file by reading it into the transfer buffer.
void SkipBytes(uint16_t handle, uint8_t* buffer, uint32_t bytes) {
  while (bytes > 0) {
    uint16_t chunk = uint16_t(std::min<uint32_t>(bytes, 0xFFFF));
    uint16_t got = ReadOrZero(handle, buffer, chunk);
    if (got < chunk) return;  // end of file
    bytes -= chunk;
  }
}

// Moves the samples into card memory from DramAllocPointer up. Each takes its
// length plus one more copy of its last byte.
void LoadSamples(uint16_t handle, const mod::Header& header, uint8_t* buffer) {
  uint32_t writePointer = DramAllocPointer;
  for (uint16_t s = 1; s <= header.sampleCount; ++s) {
    mod::SamplePlan plan = mod::PlanSample(header.samples[s - 1], header.layout31());
    SampleInfo& info = g_song.samples[s];
    info.length = plan.kept;
    if (plan.kept == 0) {
      SkipBytes(handle, buffer, plan.fileBytes);
    } else {
      ReadOrZero(handle, buffer, plan.kept);
      info.dramAddress = writePointer & 0xFFFFF;
      GusUpload(info.dramAddress, buffer, info.length, 0);
      GusPoke((writePointer + plan.kept) & 0xFFFFF, buffer[plan.kept - 1]);
      writePointer += plan.kept + 1;
      // The rest of a long sample's data is skipped (through the same buffer,
      // so only once the kept part is on the card) for the next sample to
      // start where it should.
      if (plan.fileBytes > plan.kept) SkipBytes(handle, buffer, plan.fileBytes - plan.kept);
    }
    info.finetune = plan.finetune;
    info.volume = plan.volume;
    info.loopStart = plan.loopStart;
    info.loopLength = plan.loopLength;
  }
  // The old layout names no samples above 15.
  for (uint16_t s = header.sampleCount + 1; s < 32; ++s) g_song.samples[s].length = 0;
}

}  // namespace

SongState& Song() { return g_song; }

uint32_t PatternBytes() { return uint32_t(g_song.patternCount) * g_song.channelCount * 256; }

uint8_t ReadModule(std::string_view name) {
  g_song.moduleLoaded = false;
  if (name.size() >= 255) return kModuleOpenFailed;

  uint16_t handle = 0;
  if (DosOpen(name, dos::kOpenRead, handle) != dos::kOk) return kModuleOpenFailed;

  uint8_t bytes[sizeof(mod::Header31)];
  ReadOrZero(handle, bytes, sizeof bytes);
  if (mod::FindSignature(bytes) == nullptr) {
    uint32_t position = 0;
    DosSeek(handle, 0, dos::kSeekSet, position);
    ReadOrZero(handle, bytes, sizeof(mod::Header15));
  }
  const mod::Header header = mod::ParseHeader(bytes);
  g_song.masterVolume = header.masterVolume;
  g_song.channelCount = header.channels;
  g_song.sampleCount = header.sampleCount;
  g_song.signature[0] = 0;
  if (header.signature != nullptr) std::memcpy(g_song.signature, header.signature->bytes, 5);
  g_song.songLength = header.songLength;
  g_song.restartPosition = header.restart;
  std::memcpy(g_song.orderTable, header.orders, sizeof g_song.orderTable);
  g_song.patternCount = header.patternCount;

  uint8_t code = kModuleOk;
  uint32_t patternBytes = PatternBytes();
  uint16_t segment = 0;
  if (DosAllocate(uint16_t(patternBytes / 16), segment) != dos::kOk) {
    code = kModuleNoMemory;
  } else {
    g_song.patternSegment = segment;
    ReadIntoBlock(handle, segment, patternBytes);
    uint16_t transfer = 0;
    if (DosAllocate(kTransferParagraphs, transfer) != dos::kOk) {
      // Without the transfer buffer nothing reaches the card: the load fails
      // as if the pattern block could not be had.
      DosRelease(segment);
      g_song.patternSegment = 0;
      code = kModuleNoMemory;
    } else {
      LoadSamples(handle, header, MemPtr(transfer));
      DosRelease(transfer);
      const uint16_t layout = uint16_t(g_song.channelCount / 2 - 2);
      for (uint8_t v = 0; v < 16; ++v) GusSetPan(v, PanTable[layout][v]);
    }
  }
  DosClose(handle);
  g_song.moduleLoaded = code == kModuleOk;
  return code;
}

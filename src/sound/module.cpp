#include "sound/module.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/player.h"

const uint8_t PanTable[3][16] = {
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
};

namespace {

SongState g_song;
pc::ModuleState g_resetSong([] { g_song = SongState(); });

struct Signature {
  char bytes[5];
  uint16_t channels;
  uint16_t masterVolume;
};
constexpr Signature kSignatures[] = {
    {"M.K.", 4, 64}, {"FLT4", 4, 64}, {"6CHN", 6, 48}, {"8CHN", 8, 32}, {"OCTA", 8, 32},
};

constexpr uint16_t kHeaderBytes31 = 1084;
constexpr uint16_t kHeaderBytes15 = 600;
constexpr uint16_t kTransferParagraphs = 0x1000;  // 64 KB
// The largest sample the 16-bit length holds (in whole words).
constexpr uint32_t kMaxSampleBytes = 0xFFFE;

uint16_t BigEndian16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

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
void LoadSamples(uint16_t handle, const uint8_t* header, bool layout31, uint8_t* buffer) {
  uint32_t writePointer = DramAllocPointer;
  const uint16_t count = layout31 ? 31 : 15;
  for (uint16_t s = 1; s <= count; ++s) {
    const uint8_t* h = header + 20 + 30 * (s - 1);
    SampleInfo& info = g_song.samples[s];
    uint32_t words = BigEndian16(h + 22);
    uint32_t bytes = words * 2;
    if (words <= 2) {
      info.length = 0;
      SkipBytes(handle, buffer, bytes);
    } else {
      // Samples of 64 KB or more keep their first 65534 bytes; the rest of
      // their data is skipped so that the next sample starts where it should.
      uint32_t kept = std::min(bytes, kMaxSampleBytes);
      info.length = uint16_t(kept);
      ReadOrZero(handle, buffer, uint16_t(kept));
      if (bytes > kept) SkipBytes(handle, buffer, bytes - kept);
      info.dramAddress = writePointer & 0xFFFFF;
      GusUpload(info.dramAddress, buffer, info.length, 0);
      GusPoke((writePointer + kept) & 0xFFFFF, buffer[kept - 1]);
      writePointer += kept + 1;
    }
    info.finetune = h[24];
    info.volume = h[25];
    uint32_t loopStart = BigEndian16(h + 26);
    uint32_t loopLength = BigEndian16(h + 28);
    if (layout31) {
      loopStart *= 2;
      loopLength *= 2;
    }
    if (loopStart + loopLength > info.length) {
      // A loop that starts beyond the end does not loop at all.
      if (loopStart > info.length) {
        loopStart = info.length;
        loopLength = 0;
      } else {
        loopLength = info.length - loopStart;
      }
    }
    info.loopStart = uint16_t(loopStart);
    info.loopLength = uint16_t(loopLength);
  }
  // The old layout names no samples above 15.
  for (uint16_t s = count + 1; s < 32; ++s) g_song.samples[s].length = 0;
}

}  // namespace

SongState& Song() { return g_song; }

uint32_t PatternBytes() { return uint32_t(g_song.patternCount) * g_song.channelCount * 256; }

uint8_t LoadModule(std::string_view name) {
  UnloadModule();
  g_song.moduleLoaded = false;
  if (name.size() >= 255) return kModuleOpenFailed;
  ResetPosition();

  uint16_t handle = 0;
  if (DosOpen(name, dos::kOpenRead, handle) != dos::kOk) return kModuleOpenFailed;

  PlayerState& player = Player();
  player.musicMasterVolume = 64;
  uint8_t header[kHeaderBytes31];
  ReadOrZero(handle, header, kHeaderBytes31);

  g_song.channelCount = 4;
  g_song.signature[0] = 0;
  bool layout31 = false;
  for (const Signature& sig : kSignatures) {
    if (std::memcmp(header + 1080, sig.bytes, 4) != 0) continue;
    g_song.channelCount = sig.channels;
    player.musicMasterVolume = sig.masterVolume;
    std::memcpy(g_song.signature, sig.bytes, 5);
    layout31 = true;
    break;
  }
  if (!layout31) {
    uint32_t position = 0;
    DosSeek(handle, 0, dos::kSeekSet, position);
    ReadOrZero(handle, header, kHeaderBytes15);
  }
  g_song.sampleCount = layout31 ? 31 : 15;

  const uint8_t* song = header + 20 + 30 * g_song.sampleCount;
  // Song lengths above 128 would index past the order table.
  g_song.songLength = std::min<uint8_t>(song[0], 128);
  g_song.restartPosition = song[1];
  std::memcpy(g_song.orderTable, song + 2, 128);
  g_song.patternCount = uint16_t(1 + *std::max_element(g_song.orderTable, g_song.orderTable + 128));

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
      LoadSamples(handle, header, layout31, MemPtr(transfer));
      DosRelease(transfer);
      const uint16_t layout = uint16_t(g_song.channelCount / 2 - 2);
      for (uint8_t v = 0; v < 16; ++v) GusSetPan(v, PanTable[layout][v]);
    }
  }
  DosClose(handle);
  g_song.moduleLoaded = code == kModuleOk;
  // A new module starts with no sample remembered on any channel, so that its
  // first notes set their loop registers.
  if (g_song.moduleLoaded)
    for (ChannelState& ch : player.channels) ch.sampleNumber = ch.previousSample = 0;
  return code;
}

// MOD files as bytes: the header of either layout, the song table and what
// each sample takes from the file. Pure functions, no machine: the module
// loader reads the bytes and moves them into DOS and card memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace mod {

// The effect commands of a pattern cell (its effect nibble), and the
// commands under E (the parameter's high nibble).
namespace effect {
constexpr uint8_t kArpeggio = 0x0;
constexpr uint8_t kSlideUp = 0x1;
constexpr uint8_t kSlideDown = 0x2;
constexpr uint8_t kTonePortamento = 0x3;
constexpr uint8_t kVibrato = 0x4;
constexpr uint8_t kTonePortamentoVolumeSlide = 0x5;
constexpr uint8_t kVibratoVolumeSlide = 0x6;
constexpr uint8_t kTremolo = 0x7;
constexpr uint8_t kPan = 0x8;
constexpr uint8_t kSampleOffset = 0x9;
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kPositionJump = 0xB;
constexpr uint8_t kSetVolume = 0xC;
constexpr uint8_t kPatternBreak = 0xD;
constexpr uint8_t kExtended = 0xE;
constexpr uint8_t kSpeedOrTempo = 0xF;  // below 20h the speed, from 20h on the tempo
}  // namespace effect
namespace extended {
constexpr uint8_t kFineSlideUp = 0x1;
constexpr uint8_t kFineSlideDown = 0x2;
constexpr uint8_t kRetrigger = 0x9;
constexpr uint8_t kFineVolumeUp = 0xA;
constexpr uint8_t kFineVolumeDown = 0xB;
constexpr uint8_t kNoteCut = 0xC;
constexpr uint8_t kNoteDelay = 0xD;
}  // namespace extended

// A 16-bit field stored high byte first.
struct Be16 {
  uint8_t bytes[2];
  constexpr uint16_t value() const { return uint16_t(bytes[0] << 8 | bytes[1]); }
};
static_assert(sizeof(Be16) == 2);

struct SampleHeader {
  char name[22];
  Be16 words;  // length in 16-bit words
  uint8_t finetune;
  uint8_t volume;
  Be16 loopStart;   // words in the 31-sample layout, bytes in the old one
  Be16 loopLength;  // likewise
};
static_assert(sizeof(SampleHeader) == 30);

struct SongTable {
  uint8_t length;
  uint8_t restart;
  uint8_t orders[128];
};
static_assert(sizeof(SongTable) == 130);

struct Header31 {
  char title[20];
  SampleHeader samples[31];
  SongTable song;
  char signature[4];
};
static_assert(sizeof(Header31) == 1084 && offsetof(Header31, signature) == 1080);

// The old layout: no signature, 15 samples.
struct Header15 {
  char title[20];
  SampleHeader samples[15];
  SongTable song;
};
static_assert(sizeof(Header15) == 600);

struct Signature {
  char bytes[5];
  uint16_t channels;
  uint16_t masterVolume;
};

// The known signature at offset 1080, or nullptr for the old layout.
const Signature* FindSignature(std::span<const uint8_t, sizeof(Header31)> header);

// The header of either layout, decoded.
struct Header {
  const Signature* signature = nullptr;  // nullptr: the old layout
  uint16_t channels = 4;
  uint16_t masterVolume = 64;
  uint16_t sampleCount = 15;
  SampleHeader samples[31] = {};  // 1..sampleCount at [0..sampleCount-1]
  uint8_t songLength = 0;         // limited to 128, the order table's size
  uint8_t restart = 0;
  uint8_t orders[128] = {};
  uint16_t patternCount = 1;  // 1 + the highest pattern in the order table
  uint32_t PatternBytes() const { return uint32_t(patternCount) * channels * 256; }
  bool layout31() const { return signature != nullptr; }
};

// The first sizeof(Header31) bytes of the file, zeros past its end; the old
// layout when no signature matches.
Header ParseHeader(std::span<const uint8_t, sizeof(Header31)> bytes);

// What one sample takes from the file and keeps.
struct SamplePlan {
  uint32_t fileBytes = 0;  // its data in the file
  uint16_t kept = 0;       // bytes kept for the card; 0 = empty
  uint8_t finetune = 0;
  uint8_t volume = 0;
  uint16_t loopStart = 0;  // bytes, inside the kept data
  uint16_t loopLength = 0;
};
constexpr uint32_t kMaxSampleBytes = 0xFFFE;  // the largest whole-word length in 16 bits

SamplePlan PlanSample(const SampleHeader& h, bool layout31);

// A whole file already in memory: the header, the pattern data's place and
// each sample's plan and place, as the loader would read them.
struct Image {
  Header header;
  size_t patternOffset = 0;  // where the pattern data starts
  SamplePlan samples[31];
  size_t sampleOffset[31] = {};  // where each sample's data starts (may lie past the end)
};
Image ParseFile(std::span<const uint8_t> file);

}  // namespace mod

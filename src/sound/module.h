// The MOD loader: order list, pattern data in DOS memory, samples in card
// memory, and what the player needs to know about them.
#pragma once

#include <cstdint>
#include <string_view>

// Result codes of LoadModule.
constexpr uint8_t kModuleOk = 0;
constexpr uint8_t kModuleOpenFailed = 1;
constexpr uint8_t kModuleNoMemory = 3;

struct SampleInfo {
  uint32_t dramAddress = 0;  // 20-bit card address
  uint16_t length = 0;       // bytes; 0 = empty, no card memory
  uint8_t volume = 0;        // as stored (0..255); the player limits it to 63
  uint8_t finetune = 0;      // as stored; 0..15 expected
  uint16_t loopStart = 0;    // bytes
  uint16_t loopLength = 0;   // bytes
};

// The loaded song. Written by LoadModule; the pattern block is released by
// UnloadModule.
struct SongState {
  uint8_t songLength = 0;
  uint8_t restartPosition = 0;
  uint8_t orderTable[128] = {};
  uint16_t channelCount = 4;    // 4, 6 or 8
  uint16_t sampleCount = 31;    // 31, or 15 for the old layout
  uint16_t patternCount = 0;    // P
  uint16_t patternSegment = 0;  // DOS block holding P * channelCount * 256 bytes; 0 = none
  char signature[5] = {};       // the 4 bytes at 1080 when they matched, else empty
  SampleInfo samples[32];       // 1..31; entry 0 stays empty
  uint16_t masterVolume = 64;   // the signature's, for the music's master volume
  bool moduleLoaded = false;
};

SongState& Song();

// Pan positions of voices 0..15 for 4, 6 and 8 channels.
extern const uint8_t PanTable[3][16];

// Reads a module from the current directory into the song (the pattern
// block into DOS memory, the samples into the card's); returns a result code
// and sets moduleLoaded to (code == 0). The player's LoadModule (player.h)
// stops the music and releases the song before.
uint8_t ReadModule(std::string_view name);

// Pattern block bytes for the loaded song (P * C * 256).
uint32_t PatternBytes();

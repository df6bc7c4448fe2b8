// The sound-effect store: effects uploaded once into the bottom of card
// memory and played on the spare voices 8..19.
#pragma once

#include <cstdint>

constexpr uint16_t kMaxEffects = 63;
constexpr uint16_t kNoEffect = 0xFFFF;

struct EffectInfo {
  uint32_t dramAddress = 0;
  uint16_t length = 0;
  uint16_t volume = 0;
  uint16_t loopStart = 0;
  uint16_t loopLength = 0;
};

// The bottom of free card memory; modules load their samples from here.
extern uint32_t DramAllocPointer;
// Effect numbers by the demo's slot number.
extern uint16_t EffectHandles[256];

uint16_t EffectCount();
const EffectInfo& Effect(uint16_t number);
uint16_t NextEffectVoice();
void SetNextEffectVoice(uint16_t voice);

// How an effect's 8-bit samples are stored: kUnsigned ones are flipped to the
// card's signed form on upload.
enum class SampleSign : uint8_t { kUnsigned, kSigned };

// Returns the effect number, or kNoEffect when the store is full.
uint16_t UploadEffect(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loopStart,
                      uint16_t loopLength, SampleSign sign);
void StartEffect(uint16_t effect, uint16_t rate, uint16_t pan, uint16_t mode);

// A block of size div 16 + 1 paragraphs from DOS; `block` is its segment, 0
// when empty. DosAlloc returns 0 or the DOS error; DosFree returns 1 when the
// block was empty, else 0.
uint16_t DosAlloc(uint16_t& block, uint16_t size);
uint16_t DosFree(uint16_t& block);

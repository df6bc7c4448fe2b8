#include "sound/effect_store.h"

#include <algorithm>

#include "platform/pc.h"
#include "sound/gus.h"

uint32_t DramAllocPointer = 0;
uint16_t EffectHandles[256] = {};

namespace {

struct Store {
  EffectInfo effects[kMaxEffects];
  uint16_t effectCount = 0;
  uint16_t nextEffectVoice = 8;
};
Store g_store;

pc::ModuleState g_resetStore([] {
  g_store = Store();
  DramAllocPointer = 0;
  std::fill(std::begin(EffectHandles), std::end(EffectHandles), uint16_t(0));
});

constexpr uint16_t kFirstEffectVoice = 8;
constexpr uint16_t kLastEffectVoice = 19;

}  // namespace

uint16_t EffectCount() { return g_store.effectCount; }
// The modulo keeps the index inside the array: 64 reads entry 1.
const EffectInfo& Effect(uint16_t number) { return g_store.effects[number % kMaxEffects]; }
uint16_t NextEffectVoice() { return g_store.nextEffectVoice; }
void SetNextEffectVoice(uint16_t voice) { g_store.nextEffectVoice = voice; }

uint16_t UploadEffect(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loopStart,
                      uint16_t loopLength, SampleSign sign) {
  if (g_store.effectCount >= kMaxEffects) return kNoEffect;
  uint16_t e = g_store.effectCount++;
  EffectInfo& info = g_store.effects[e];
  info.length = length;
  info.volume = std::min<uint16_t>(volume, 63);
  info.loopStart = std::min(loopStart, length);
  info.loopLength = loopLength ? loopLength : length;
  info.dramAddress = DramAllocPointer & 0xFFFFF;
  DramAllocPointer += (uint32_t(length) / 4 + 1) * 4;
  GusUpload(info.dramAddress, data, length, sign == SampleSign::kSigned ? 0 : 0x80);
  return e;
}

void StartEffect(uint16_t effect, uint16_t rate, uint16_t pan, uint16_t mode) {
  if (effect >= g_store.effectCount) return;
  const EffectInfo& info = g_store.effects[effect];
  uint8_t voice = uint8_t(g_store.nextEffectVoice);
  g_store.nextEffectVoice = voice + 1 > kLastEffectVoice ? kFirstEffectVoice : uint16_t(voice + 1);
  // The sum is 32 bits wide so that it cannot wrap. A loop running past the data is cut: start
  // 1000 plus length 8000 in a 5000-byte effect ends at 5000.
  uint32_t sum = uint32_t(info.loopStart) + info.loopLength;
  uint32_t end = sum <= info.length ? sum : info.length;
  GusSetFrequency(voice, rate);
  GusSetPan(voice, uint8_t(pan));
  GusSetVolume(voice, VolumeTable[info.volume]);
  GusStartVoice(voice, info.dramAddress, (info.dramAddress + info.loopStart) & 0xFFFFF,
                (info.dramAddress + end) & 0xFFFFF, uint8_t(mode));
}

uint16_t DosAlloc(uint16_t& block, uint16_t size) {
  uint16_t segment = 0;
  uint8_t error = DosAllocate(uint16_t(size / 16 + 1), segment);
  block = error == dos::kOk ? segment : 0;
  return error;
}

uint16_t DosFree(uint16_t& block) {
  if (block == 0) return 1;
  DosRelease(block);
  block = 0;
  return 0;
}

#include "sound/demo_sound.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/pc.h"
#include "sound/effect_store.h"
#include "sound/gus.h"
#include "sound/module.h"
#include "sound/player.h"
#include "vga/keyboard.h"

namespace {
constexpr uint32_t kMaxEffectBytes = 65000;
}

void SoundInit() { ParseUltrasnd(); }

void SoundReset() {
  PlayerReset();
  SetMusicVolume(64);
}

void MusicStart(std::string_view name) {
  SetMusicVolume(64);
  LoadModule(name);
  StartPlaying();
}

void MusicStop() { UnloadModule(); }

void MusicPause() { StopPlaying(); }

void SetMusicVolume(uint8_t volume) { FadeMusicVolume(volume); }

// Both counters must be strictly past the cue: (2, 30) needs an order counter of at least 3 and a
// row counter of at least 31.
bool MusicReached(uint8_t order, uint8_t row) {
  const PlayerState& p = Player();
  uint16_t orderCounter = p.orderCounter;
  uint16_t rowCounter = p.rowCounter;
  return order < orderCounter && row < rowCounter;
}

// The BIOS clock ticks about 18.2 times a second, so 60 seconds become 60 * 182 / 10 = 1092 ticks.
MusicCue::MusicCue(uint8_t order, uint8_t row, uint32_t timeoutSeconds)
    : order_(order), row_(row), start_(BiosTickCount()), limit_(timeoutSeconds * 182 / 10) {}

// The day count goes back to 0 at midnight; a wait is far shorter than a day.
bool MusicCue::TimedOut() const {
  const uint32_t now = BiosTickCount();
  // A wait begun 100 ticks before midnight and checked 50 ticks after it gives 150.
  const uint32_t elapsed = now >= start_ ? now - start_ : now + pc::kTicksPerDay - start_;
  return elapsed > limit_;
}

bool MusicCue::Wait() const {
  constexpr uint32_t kPassInstructions = 12;
  while (!MusicReached(order_, row_)) {
    // Only interrupt handlers move the music and the BIOS tick count, so
    // passes that end before the next event cannot end the wait.
    if (!TimedOut()) pc::Current().SpendPassesBeforeCheckpoint(kPassInstructions);
    Spend(kPassInstructions);
    if (TimedOut()) return false;
  }
  return true;
}

void LoadEffect(std::string_view name, uint8_t slot) {
  uint16_t handle = 0;
  if (uint8_t error = DosOpen(name, dos::kOpenRead, handle)) RunError(error);
  uint32_t end = 0, start = 0;
  DosSeek(handle, 0, dos::kSeekEnd, end);
  DosSeek(handle, 0, dos::kSeekSet, start);
  uint16_t size = uint16_t(std::min(end, kMaxEffectBytes));
  uint16_t buffer = 0;
  if (DosAlloc(buffer, size) == 0) {
    uint16_t got = 0;
    uint8_t* data = MemPtr(buffer);
    if (uint8_t error = DosRead(handle, data, size, got)) RunError(error);
    if (got < size) std::memset(data + got, 0x80, size_t(size - got));
  }
  DosClose(handle);
  if (buffer != 0 && size > 0)
    EffectHandles[slot] = UploadEffect(MemPtr(buffer), size, 63, 0, size, SampleSign::kUnsigned);
  DosFree(buffer);
}

void PlayEffect(uint8_t voice, uint8_t slot, uint16_t rate, uint8_t pan, EffectLoop loop) {
  SetNextEffectVoice(voice);
  StartEffect(EffectHandles[slot], rate, pan, loop == EffectLoop::kLooped ? 8 : 0);
}

void StopEffect(uint8_t voice) { GusStopVoice(voice); }

void PrepareSoundEffects() {
  InstallKeyboardHook();
  SoundReset();
  for (uint8_t slot = 0; slot < std::size(kEffectFiles); ++slot) LoadEffect(kEffectFiles[slot], slot);
}

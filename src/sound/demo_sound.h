// The sound operations the driver and the scenes use.
#pragma once

#include <cstdint>
#include <string_view>

void SoundInit();
void SoundReset();
void MusicStart(std::string_view name);
void MusicStop();
void MusicPause();
void SetMusicVolume(uint8_t volume);
bool MusicReached(uint8_t order, uint8_t row);
void LoadEffect(std::string_view name, uint8_t slot);
// Whether PlayEffect's voice plays the effect once or loops it.
enum class EffectLoop : uint8_t { kOnce, kLooped };
void PlayEffect(uint8_t voice, uint8_t slot, uint16_t rate, uint8_t pan, EffectLoop loop);
void StopEffect(uint8_t voice);
// Loads the three sound effects (kEffectFiles, into slots 0 to 2).
void PrepareSoundEffects();
inline constexpr std::string_view kEffectFiles[] = {"atom1.snd", "tuer.snd", "shoot.snd"};

// A music position the script and the scenes wait for or test after each
// frame. A module that could not be loaded never reaches it, so the cue also
// counts as reached once `timeoutSeconds` of BIOS time have passed since it
// was set.
class MusicCue {
 public:
  MusicCue(uint8_t order, uint8_t row, uint32_t timeoutSeconds);
  bool Reached() const { return MusicReached(order_, row_) || TimedOut(); }
  // Polls the music position until the cue is reached; false when it timed out.
  bool Wait() const;

 private:
  bool TimedOut() const;
  uint8_t order_, row_;
  uint32_t start_, limit_;
};

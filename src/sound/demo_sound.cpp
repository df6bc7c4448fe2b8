// Placeholder until the real unit lands: keeps the show's script running.
#include "sound/demo_sound.h"

void SoundInit() {}
void SoundReset() {}
void MusicStart(std::string_view) {}
void MusicStop() {}
void MusicPause() {}
void SetMusicVolume(uint8_t) {}
bool MusicReached(uint8_t, uint8_t) { return true; }
void LoadEffect(std::string_view, uint8_t) {}
void PlayEffect(uint8_t, uint8_t, uint16_t, uint8_t, bool) {}
void StopEffect(uint8_t) {}
void PrepareSoundEffects() {}

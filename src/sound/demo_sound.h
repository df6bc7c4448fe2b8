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
void PlayEffect(uint8_t voice, uint8_t slot, uint16_t rate, uint8_t pan, bool loop);
void StopEffect(uint8_t voice);
void PrepareSoundEffects();

// The timer-driven module player: timebase handler on vector 8, row and tick
// processing, voice programming, song position, master volume.
#pragma once

#include <cstdint>
#include <string_view>

#include "sound/player_state.h"

PlayerState& Player();

// Stops the player, loads a module from the current directory (sound/module.h
// gives the result codes) and puts the song position and the channels' samples
// back to their start; the module's master volume becomes the music's.
uint8_t LoadModule(std::string_view name);
void StartPlaying();
void StopPlaying();
void UnloadModule();
void PlayerReset();
void ResetPosition();
void FadeMusicVolume(uint16_t target);

// The handler and its parts (the handler calls them; tests drive them).
void TimebaseHandler();
void PlayerTick();
void ReadRow();
void RampDownPass();
void VoicePass();

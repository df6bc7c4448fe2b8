// The effect commands of a pattern cell: row-start handling and the handling
// on each later tick of the row.
#pragma once

#include <cstdint>

#include "sound/player_state.h"

// 255 * sin(pi * i / 32), rounded.
extern const uint8_t VibratoTable[32];

// Called by the row read after the cell's note and sample are applied.
void EffectRowStart(PlayerState& p, ChannelState& ch);
// Called on every tick that reads no row (not when effect and parameter are both 0).
void EffectLaterTick(ChannelState& ch);

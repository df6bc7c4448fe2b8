// The show's modules and sound effects, each composed in its own file.
#pragma once

#include <cstdint>
#include <vector>

#include "mod_writer.h"

namespace songs {

music::Module Cyborg();
music::Module Faces();
music::Module Alarm();
music::Module Burning();
music::Module Break();
music::Module Abspann();

// Headerless unsigned 8-bit effects at 16000 Hz.
std::vector<uint8_t> AtomEffect();
std::vector<uint8_t> DoorEffect();
std::vector<uint8_t> ShotEffect();

}  // namespace songs

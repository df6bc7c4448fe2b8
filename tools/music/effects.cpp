#include "songs.h"
namespace songs {
std::vector<uint8_t> AtomEffect() { return std::vector<uint8_t>(16000, 128); }
std::vector<uint8_t> DoorEffect() { return std::vector<uint8_t>(16000, 128); }
std::vector<uint8_t> ShotEffect() { return std::vector<uint8_t>(16000, 128); }
}

// A fresh machine in BIOS mode 13h for the linear scenes: screen bytes
// straight from the device model, archive bytes from the built kiv.dat, and
// the music position set by hand (no module plays in these tests).
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "scene_fixture.h"
#include "sound/player.h"
#include "vga/display.h"

namespace kivtest {

class LinearSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SetLinearMode();
  }
  // Screen byte y * 320 + x of the chained mode 13h memory (offsets up to 65535).
  uint8_t Screen(int x, int y) const { return ScreenByte(uint32_t(y * 320 + x)); }
  uint8_t ScreenByte(uint32_t a) const { return machine->vga.plane(int(a & 3))[a >> 2]; }
  void SetScreenByte(uint32_t a, uint8_t v) { machine->vga.plane(int(a & 3))[a >> 2] = v; }
  void FillScreen(uint8_t v) {
    for (uint32_t a = 0; a < 0x10000; ++a) SetScreenByte(a, v);
  }
  std::array<uint8_t, 3> Dac(int i) const {
    return {machine->vga.dac(i, 0), machine->vga.dac(i, 1), machine->vga.dac(i, 2)};
  }
  // The published music position as the player would leave it after reading
  // row `row - 1` of the pattern at order `order - 1`.
  static void SetMusicCounters(uint16_t order, uint16_t row) {
    Player().orderCounter = order;
    Player().rowCounter = row;
  }
  static std::vector<uint8_t> ArchiveBytes(uint32_t offset, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    std::ifstream f(DataDir() / "kiv.dat", std::ios::binary);
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(bytes.data()), count);
    return bytes;
  }
};

}  // namespace kivtest

// The rotating texture: a 256x256 tile fills the mode 13h screen; four pages
// of an award speech are typed over it still, then after a white flash the
// plane turns about the top-left corner, zooms in and out and sways line by
// line in a growing wave until the music's cue.
#include "scenes/rotozoom.h"

#include <cmath>

#include "archive/archive.h"
#include "archive/resources.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/text.h"

namespace rotozoom {

const std::array<Caption, 17> Captions = {{
    {1, 8, 125, 254, "\" In appreciation"},
    {1, 8, 135, 254, "for your splendid"},
    {1, 8, 145, 254, "works during the"},
    {1, 8, 155, 254, "build of our new "},
    {1, 8, 165, 254, "fantastic nuclear"},
    {1, 8, 175, 254, "power plant ... \""},
    {2, 8, 125, 254, "\".. i award to you"},
    {2, 8, 135, 254, "the most important"},
    {2, 8, 145, 254, "medal of our country."},
    {2, 8, 160, 254,
     "THE * VATERL\x8E"
     "NDISCHEN VERDIENSTORDEN *"},
    {3, 205, 125, 255, "\" Would the"},
    {3, 200, 135, 255, "power light"},
    {3, 200, 145, 255, "ahead our"},
    {3, 200, 155, 255, "build of the"},
    {3, 195, 165, 255, "socialism ! \""},
    {4, 70, 160, 254, "\" NOW ..."},
    {4, 152, 160, 255, "AND FOREVER ! \""},
}};

namespace {

constexpr uint32_t kTextureBytes = 65536;
// The movement ends at (23, 0); a module that never gets there is given up
// on after this much BIOS time.
constexpr uint32_t kCueTimeoutSeconds = 120;
// CPU work of the inner loop per pixel (add, two byte moves for the texel
// address, the wave add, the load, the shift into the store register) and
// per line (wave look-up, row set-up, loop overhead).
constexpr uint32_t kPixelCost = 13;
constexpr uint32_t kLineCost = 40;
// One frame's motion step with its two real-number sines.
constexpr uint32_t kStepCost = 600;

std::vector<uint8_t> texture;
std::array<uint8_t, kWaveEntries> waveTable{};
Motion motion;
Palette scenePalette{};

pc::ModuleState reset([] {
  texture = {};
  waveTable = {};
  motion = Motion{};
  scenePalette.fill(0);
});

constexpr double kPi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * kPi / 180.0; }
// Nearest integer, halves away from zero.
long Round(double v) { return std::lround(v); }

void ReadTexture() {
  texture.assign(kTextureBytes, 0);
  ReadMember(kArchiveName, member::kTexture, texture.data(), kTextureBytes, MemberReads::kByteByByte);
}

void BuildWaveTable() {
  for (int i = 0; i < kWaveEntries; ++i) {
    int x = i - 200;
    waveTable[size_t(i)] = i < 200 ? 0 : uint8_t(Round(x * std::sin(Radians(x))) & 0xFF);
  }
}

void TypePage(int page) {
  bool first = true;
  for (const Caption& c : Captions) {
    if (c.page != page) continue;
    if (page == 4 && !first) WaitFrames(50);
    TypeText8(c.x, c.y, c.text, c.colour);
    first = false;
  }
  WaitFrames(100);
}

}  // namespace

std::vector<uint8_t>& Texture() { return texture; }
const std::array<uint8_t, kWaveEntries>& WaveTable() { return waveTable; }
Motion& State() { return motion; }

}  // namespace rotozoom

using namespace rotozoom;

void PrepareRotozoom() {
  ReadTexture();
  BuildWaveTable();
  motion = Motion{};
}

void DrawRotozoom(int16_t a, int16_t b, int16_t phase) {
  const uint8_t* tex = texture.data();
  uint16_t u0 = uint16_t(a), v0 = uint16_t(b);
  const uint32_t step = (uint32_t(uint16_t(a)) << 16) + uint16_t(b);
  uint16_t out = 0;
  uint16_t texel[320];
  uint8_t line[320];
  for (int y = 0; y < 200; ++y) {
    const uint8_t shift = waveTable[size_t(y + phase)];
    uint32_t uv = uint32_t(u0) << 16 | v0;
    // The texel addresses first (a loop that vectorises), then the look-ups.
    for (int x = 0; x < 320; ++x) {
      uv += step;
      uint8_t row = uint8_t(uv >> 24), column = uint8_t((uv >> 8) + shift);
      texel[x] = uint16_t(row << 8 | column);
    }
    for (int x = 0; x < 320; ++x) line[x] = tex[texel[x]];
    // The line's 80 dword stores, as the loop above would make them one by one.
    PokeBlock32(kVideoSegment, out, line, 80);
    out = uint16_t(out + 320);
    Spend(kLineCost + kPixelCost * 320);
    u0 = uint16_t(u0 - uint16_t(b));
    v0 = uint16_t(v0 + uint16_t(a));
  }
}

void StepRotozoom() {
  motion.spinAngle = int16_t(motion.spinAngle + 1);
  if (motion.spinAngle > 360) motion.spinAngle = 1;
  motion.zoom = int16_t(motion.zoom + motion.zoomStep);
  if (motion.zoom > 360 || motion.zoom < 10) motion.zoomStep = int16_t(-motion.zoomStep);
  motion.wavePhase = int16_t(motion.wavePhase + motion.wavePhaseStep);
  if (motion.wavePhase > 799 || motion.wavePhase < 1) motion.wavePhaseStep = int16_t(-motion.wavePhaseStep);
  const double angle = Radians(motion.spinAngle);
  int16_t a = int16_t(Round(std::sin(angle) * 4 * motion.zoom));
  int16_t b = int16_t(Round(std::cos(angle) * 4 * motion.zoom));
  Spend(kStepCost);
  DrawRotozoom(a, b, motion.wavePhase);
}

void RotozoomScene() {
  PrepareRotozoom();
  LoadPalette(scenePalette, kArchiveName, member::kRotozoomPalette);
  WaitRetrace();
  SetPalette(scenePalette, 0, 255);
  DrawRotozoom(0, 200, 0);
  LoadFont8(kArchiveName, member::kFont);
  WaitFrames(100);
  for (int page = 1; page <= 4; ++page) {
    TypePage(page);
    if (page < 4) DrawRotozoom(0, 200, 0);
  }
  FlashWhite();
  WaitFrames(5);
  RestorePalette();
  WaitRetrace();
  DrawRotozoom(0, 200, 0);
  MusicCue end(23, 0, kCueTimeoutSeconds);
  do {
    StepRotozoom();
    pc::TraceFrame();
  } while (!end.Reached());
  texture = {};
}

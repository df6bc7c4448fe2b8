// Every member of kiv.dat as the builder makes it.
#pragma once

#include <cstdint>
#include <vector>

#include "art.h"

namespace assets {

struct Picture {
  art::Canvas img;
  art::Pal pal;
};
// detail 0..1: how much fine texture the picture carries (the builder picks
// the most that still fits the member).
using PictureFn = Picture (*)(double detail);

struct PictureMember {
  uint32_t start, end;
  const char* name;
  PictureFn make;
};
const std::vector<PictureMember>& PictureMembers();

// Raw members.
std::vector<uint8_t> LensPairs();
std::vector<uint8_t> LensBytes();
std::vector<uint8_t> LensWords();
std::vector<uint8_t> RotationTexture();
art::Pal CreditsPalette();
art::Pal CubeLightPalette();
art::Pal RisingSpherePalette();
art::Pal RotozoomPalette();
art::Pal TwinCubesPalette();

// Shared by several members.
constexpr int kChromeFirst = 171;  // letters of the glyph sheet: 171..191
constexpr int kChromeLast = 191;
void ChromeRamp(art::Pal& pal);
art::Pal EndPalette();
// The crew's emblem (a cog ring around an atom) in 16 colours first..first+15,
// lit from the top; `dither` adds fine shading.
void EmblemRamp(art::Pal& pal, int first);
void DrawEmblem(art::Canvas& c, double cx, double cy, double r, int first, double dither);
// An atom: nucleus and three orbits, colours first..first+7.
void DrawAtom(art::Canvas& c, double cx, double cy, double r, int first, double angle = 0);
// A five-pointed star, point up, centred on 0.
std::vector<std::pair<double, double>> StarPoints(double outer, double inner);
// Writes text in the 8x8 font (unscaled) in one colour.
void DrawText8(art::Canvas& c, int x, int y, const char* text, int colour);
// Big smooth text: colour from fn(coverage, x, y) where covered.
void DrawBigText(art::Canvas& c, double x, double y, const char* text, double scale, double scaleY,
                 int colour);

}  // namespace assets

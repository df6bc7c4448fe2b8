#include "frontend/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/rom_font.h"

namespace frontend {

void Volume::Step(int steps) { level = std::clamp(level + steps * kStep, 0, kMax); }

std::string Volume::Text() const {
  const std::string text = "volume " + std::to_string(level);
  return muted ? "muted (" + text + ")" : text;
}

void ApplyVolume(int16_t* samples, size_t count, int level) {
  if (level >= Volume::kMax) return;
  if (level <= 0) {
    std::fill(samples, samples + count, int16_t(0));
    return;
  }
  // Rounded to nearest, halves away from zero, so that the scaling is
  // symmetric about silence.
  for (size_t i = 0; i < count; ++i) {
    const int v = samples[i] * level;
    samples[i] =
        int16_t(v >= 0 ? (v + Volume::kMax / 2) / Volume::kMax : (v - Volume::kMax / 2) / Volume::kMax);
  }
}

std::string MinutesText(double seconds) {
  const long s = long(std::floor(std::max(0.0, seconds)));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string SkippingText(const std::string& target, double now) {
  return "skipping to " + target + " \u2026 " + MinutesText(now);
}

const std::vector<std::string>& ViewerKeyLines() {
  static const std::vector<std::string> lines = {
      "Space pause  . one retrace  Left/Right 5 s (Shift: 30 s)  PgUp/PgDn scene",
      "Tab inspector  M mute  -/+ volume  F11 or Alt+Enter fullscreen  Ctrl+Q quit",
      "F12 picture  Shift+F12 record, and stop (into ~/Pictures/kiv)",
      "ESC goes to the show (it ends the credits)",
  };
  return lines;
}

namespace {

// "…" (UTF-8) as three dots: the ROM font has no such character.
std::string FontText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u2026") == 0) {
      out += "...";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int TextWidth(const std::string& text, int scale) { return int(FontText(text).size()) * 8 * scale; }

void DrawText(uint32_t* pixels, int width, int height, int pitch, int x, int y, const std::string& raw,
              int scale, uint32_t colour) {
  const std::string text = FontText(raw);
  const uint8_t* font = pc::RomFont8x8();
  for (size_t n = 0; n < text.size(); ++n) {
    const uint8_t* glyph = font + uint8_t(text[n]) * 8;
    for (int r = 0; r < 8 * scale; ++r) {
      const int py = y + r;
      if (py < 0 || py >= height) continue;
      for (int b = 0; b < 8 * scale; ++b) {
        const int px = x + (int(n) * 8) * scale + b;
        if (px < 0 || px >= width) continue;
        if (glyph[r / scale] & (0x80 >> (b / scale)))
          pixels[size_t(py) * size_t(pitch) + size_t(px)] = colour;
      }
    }
  }
}

Place PictureIn(int width, int height) {
  Place p;
  if (width * 3 > height * 4) {
    p.height = height;
    p.width = height * 4 / 3;
  } else {
    p.width = width;
    p.height = width * 3 / 4;
  }
  p.x = (width - p.width) / 2;
  p.y = (height - p.height) / 2;
  return p;
}

bool ScalesSharp(bool sharpAsked, int w, int h, int width, int height) {
  if (w <= 0 || h <= 0) return false;
  if (width < w || height < h) return true;
  return sharpAsked && (width % w != 0 || height % h != 0);
}

}  // namespace frontend

// What the window (and the web page) offer the viewer beside the show: the
// keys that are the front end's own, the sound's level, and the line of text
// that says what is going on (the level, a skip ahead). None of it ever
// reaches the program, a recording or a picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

// The level of the sound the viewer hears: 0 to 100 in steps of 10, and a
// mute that keeps the level.
struct Volume {
  static constexpr int kStep = 10, kMax = 100;
  int level = kMax;
  bool muted = false;
  // `steps` steps of kStep up (> 0) or down, within 0..kMax.
  void Step(int steps);
  int effective() const { return muted ? 0 : level; }
  // "volume 70", "muted (volume 70)".
  std::string Text() const;
};

// Scales interleaved samples in place to `level` of 100 (100 leaves them as
// they are, 0 gives silence).
void ApplyVolume(int16_t* samples, size_t count, int level);

// How long the level's line stays in the window after a change.
constexpr double kMarkSeconds = 2;

// "1:23" (minutes and seconds, as the page shows times).
std::string MinutesText(double seconds);
// "skipping to 5:00 … 1:23": where a run unseen is going and where it is;
// `target` is a time text or a scene's name.
std::string SkippingText(const std::string& target, double now);

// The front end's keys in a few lines of at most 78 characters, for --help
// and the inspector's page.
const std::vector<std::string>& ViewerKeyLines();

// Draws `text` (code page 437 bytes; "…" as three dots) in the ROM's 8x8
// font, each font pixel `scale` x `scale`, into 0x00RRGGBB pixels `pitch`
// apart, clipped to width x height.
void DrawText(uint32_t* pixels, int width, int height, int pitch, int x, int y, const std::string& text,
              int scale, uint32_t colour);
// The width in pixels DrawText takes for `text`.
int TextWidth(const std::string& text, int scale);

// Where the picture goes in a window of width x height: the largest 4:3
// area, centred.
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};
Place PictureIn(int width, int height);
// True when a picture of w x h shown at width x height is scaled with the
// sharp filter: when it is asked for and the size is not a whole multiple,
// and always when the picture is shrunk (dropping its rows and columns would
// garble it: the inspector's 1280x960 at 960x720, the 720-column text mode
// at 640).
bool ScalesSharp(bool sharpAsked, int w, int h, int width, int height);

}  // namespace frontend

// The video's frames: the pictures the PNGs show, at the video's size, in
// the pixel formats the encoders take.
#pragma once

#include <cstdint>
#include <vector>

#include "output/picture.h"
#include "platform/vga_device.h"

namespace output {

// Where the 4:3 picture lies in a frame of width x height: all of it when
// the frame is 4:3, else centred between black bars (at the sides of a wider
// frame, above and below a taller one). The bars' widths are even, so that
// 4:2:0 chroma never straddles a bar's edge.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};
Area PictureArea(int width, int height);

// `in` scaled with `filter` into PictureArea(width, height) of a black
// width x height frame (ScaleFrame's map inside the area).
void FitFrame(const pc::Frame& in, int width, int height, Filter filter, pc::Frame& out);

// BT.709 in limited ("TV") range, 8 bits: Y' = 16 + 219 E'y, Cb and Cr
// 128 +- 112, from the sRGB values as they are (no transfer applied).
// Chroma is given in 64ths of a level, for averaging before rounding.
struct YuvColour {
  uint8_t y;
  int16_t cb64, cr64;
};
YuvColour ToYuv(uint8_t r, uint8_t g, uint8_t b);

// Frames for the video encoder: planar YUV 4:2:0 (each chroma sample the
// mean of its 2x2 pixels, sited at their centre) or packed B, G, R, 0 for a
// lossless encoder.
class VideoFrames {
 public:
  enum class Format { kYuv420, kBgr0 };
  // width and height even.
  void Setup(int width, int height, Format format);
  size_t bytes() const { return data_.size(); }
  int width() const { return width_; }
  int height() const { return height_; }
  Format format() const { return format_; }
  // The VGA's indices (`pixels` where they lie, frame's size and colours),
  // through the scaling map into the picture's area; a blank frame is black.
  const uint8_t* FromIndexed(const pc::IndexedFrame& frame, const uint8_t* pixels);
  // An RGB picture of exactly width x height.
  const uint8_t* FromRgb(const pc::Frame& frame);
  const uint8_t* data() const { return data_.data(); }

 private:
  void Black();
  int width_ = 0, height_ = 0;
  Format format_ = Format::kYuv420;
  Area area_;
  std::vector<uint8_t> data_;
  ScaleMap map_;
  int mapFrom_[2] = {-1, -1};
  // Per output row: the source row it shows, -1 in a bar.
  std::vector<int> rowSource_;
  // The source row each cached row holds; per-pixel chroma of two rows.
  std::vector<int16_t> cb_[2], cr_[2];
};

}  // namespace output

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

// Frames for the video encoder: planar YUV 4:2:0 with its chroma sited at
// the centre of each 2x2 block, or packed B, G, R, 0 for a lossless encoder.
//
// Players bring 4:2:0 chroma back to every pixel by interpolating between
// neighbouring samples (bilinear between the sites, as a GPU samples a
// texture). The chroma planes are therefore the least-squares fit whose
// bilinear interpolation comes nearest to every pixel's own chroma (not the
// blocks' means), and each pixel's luma then makes up for the chroma it
// will be shown with: the luma nearest to its R, G and B given that
// interpolated chroma. Flat areas keep exactly the colour's own Y, Cb and
// Cr; at edges between colours the picture a player shows comes 1-2 dB
// nearer to the PNG than with block means.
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
  // A side of the frame's chroma fit: for each chroma sample, the weights
  // of the source lines (columns or rows) it takes.
  struct Fit {
    std::vector<int> first, count;
    std::vector<size_t> offset;
    std::vector<float> weights;  // each sample's run, or tap-major (byTap)
    int taps = 0;                // the longest run
    void Build(const std::vector<int>& sourceOf, int sources, bool byTap);
  };
  void Black();
  // For 4:2:0, the fit for a sw x sh source through the map just built, and
  // the source planes made ready.
  void BuildFit(int sw, int sh);
  // The planes from each source pixel's chroma (centred on 0; column-major,
  // padded with columns of zeros) and luma-to-be (16 + 219/255 of the mean
  // of R, G and B; row-major) in a sw x sh grid, through
  // columnSource_/rowSource_ (-1: a black bar).
  void Convert(const float* cb, const float* cr, const float* m, int sw, int sh);
  int width_ = 0, height_ = 0;
  Format format_ = Format::kYuv420;
  Area area_;
  std::vector<uint8_t> data_;
  ScaleMap map_;
  int mapFrom_[2] = {-1, -1};
  // Per output row and column: the source row or column it shows, -1 in a bar.
  std::vector<int> rowSource_, columnSource_;
  Fit columnFit_, rowFit_;
  // Per source pixel: chroma and luma-to-be; the working rows and planes.
  std::vector<float> sourceCb_, sourceCr_, sourceM_, across_[2], acrossColumns_, chroma_[2], shift_, row_,
      own_, down_;
};

}  // namespace output

// The picture a monitor shows: every mode filling the same 4:3 screen.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga_device.h"

namespace output {

// The size of the pictures written when none is asked for: 4:3, each mode's
// pixels stretched to fill it as a monitor does.
constexpr int kPictureWidth = 640, kPictureHeight = 480;

// Nearest-neighbour scaling from a source picture to an output size: which
// source column and row each output column and row shows. Every writer of
// scaled pictures (PNG frames, the video's YUV planes) takes its pixels from
// here, so they show the same picture.
struct ScaleMap {
  std::vector<int> columns, rows;
  void Build(int sourceWidth, int sourceHeight, int width, int height);
  // One row of one-byte pixels: `width` output pixels from a source row of
  // `sourceWidth` (copied as it is, doubled, or through the columns).
  void ScaleRow(const uint8_t* source, int sourceWidth, uint8_t* out) const;
};

// `in` scaled to width x height by nearest neighbour; a blank screen (no
// picture) gives black.
void ScaleFrame(const pc::Frame& in, int width, int height, pc::Frame& out);

// How a picture is scaled to a size that is not a whole multiple of it.
enum class Filter {
  kNearest,  // every output pixel one source pixel: exact colours, uneven widths
  kSharp,    // even widths: the largest whole factor, then the last step linearly
};

// One axis of the sharp filter: each output pixel the mean of the source
// span it covers. Scaled up, a source pixel is the same whole factor of
// output pixels wide plus the last, fractional step, so only an output pixel
// across the edge of two source pixels blends them; scaled down, every
// source pixel counts by the share of the output pixel it covers.
struct SharpAxis {
  struct Tap {
    int first;   // the first source pixel
    int count;   // source pixels from it
    int weight;  // index into `weights` of the first one's weight
  };
  std::vector<Tap> taps;     // one per output pixel
  std::vector<int> weights;  // of 256, each tap's summing to 256
  int source = 0;
  void Build(int sourceSize, int size);
};

// The sharp filter on 0x00RRGGBB pixels; the axes are built again only when
// a size changes.
class SharpScaler {
 public:
  // `in` of w x h pixels `inPitch` pixels apart into `out` of width x height
  // pixels `outPitch` apart.
  void Scale(const uint32_t* in, int w, int h, int inPitch, uint32_t* out, int width, int height,
             int outPitch);

 private:
  SharpAxis columns_, rows_;
  std::vector<uint32_t> scaledRows_;  // the source rows scaled across
};

// `in` scaled to width x height with `filter`; a blank screen gives black.
void ScaleFrame(const pc::Frame& in, int width, int height, Filter filter, pc::Frame& out);

}  // namespace output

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

}  // namespace output

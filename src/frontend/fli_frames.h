#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend {

// Frames as an FLI animation, as ffmpeg's flic demuxer reads it from a
// pipe: a 128-byte header with the frames' size and their time (1/70 s, a
// retrace), then a chunk a frame holding only what changed since the frame
// before, since the decoder keeps the picture and its colours: the colours
// that changed, then the rows that changed (each from its first changed
// pixel to its last) or, when that is no smaller, the whole picture. A frame
// that repeats the one before is an empty chunk of 16 bytes. A stream has one
// size: a change of video mode begins another.
class FliFrames {
 public:
  static constexpr size_t kHeaderBytes = 128, kEmptyFrameBytes = 16;
  // The most a frame of width x height takes.
  static size_t MaxFrameBytes(int width, int height);
  FliFrames() { SetVectorScan(true); }
  // Begins a stream of width x height frames: its header at `out`.
  void Begin(int width, int height, uint8_t* out);
  // The next frame, width x height pixels with their colours (R, G, B;
  // `colours` of them shown, the others black), at `out`: the bytes written.
  size_t Add(const uint8_t* pixels, const uint8_t* palette, int colours, uint8_t* out);
  // The frame before again, at `out` (a frame has been added): the bytes
  // written, as Add's for the same picture and colours.
  size_t AddRepeat(uint8_t* out);
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows compared 32 pixels a step where the processor can (the default),
  // or 16: the same bytes either way. True when the wider steps are taken.
  bool SetVectorScan(bool enabled);

 private:
  // The rows that changed as a line-delta chunk at `out`: its bytes, 0 when
  // none changed, or more than `most` when it would take more.
  size_t ChangedRows(const uint8_t* pixels, uint8_t* out, size_t most);

  int width_ = 0, height_ = 0;
  bool begun_ = false;             // a frame sent: what follows is a change
  bool wide_ = false;              // rows compared 32 pixels a step
  std::vector<uint8_t> shown_;     // the picture as the decoder holds it
  uint8_t colours_[256 * 3] = {};  // and its colours
};

}  // namespace frontend

// PNG files of frames: 8-bit palette pictures of the VGA's indexed frames,
// 8-bit RGB of any other picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga_device.h"

namespace output {

// How the image data is compressed: zlib's level (1-9) and strategy, or
// kRuns, our own coder of runs (output::DeflateRuns; no level). The defaults
// were chosen by measuring the show's frames (kiv_bench_frames).
struct PngSettings {
  enum Strategy { kDefault, kFiltered, kRle, kHuffmanOnly, kRuns };
  int level = 1;
  Strategy strategy = kRuns;
};

// Encodes pictures as PNG in memory, keeping its buffers and compressor from
// one picture to the next: one encoder per thread. A row equal to the one
// above it is stored with the Up filter (all zeros); other rows of palette
// pictures unfiltered, of RGB pictures with the Sub filter.
class PngEncoder {
 public:
  explicit PngEncoder(PngSettings settings = {});
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // `frame` scaled to width x height by nearest neighbour (output::ScaleMap;
  // 0 x 0: its own size); a blank screen (no picture) scaled gives black.
  bool Encode(const pc::IndexedFrame& frame, int width, int height, std::string* reason = nullptr);
  bool Encode(const pc::Frame& frame, std::string* reason = nullptr);
  // The file of the last picture encoded.
  const std::vector<uint8_t>& bytes() const { return png_; }

 private:
  bool Compress(int width, int height, int colourType, const uint8_t* palette, int colours,
                std::string* reason);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool runs_;
  std::vector<uint8_t> filtered_, png_;
  std::vector<int> columns_, rows_;
};

// `bytes` as the whole of a new `path`. On failure returns false and, when
// `reason` is given, says why in a few words ("No space left on device").
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                    std::string* reason = nullptr);

// Writes an RGB frame as an 8-bit PNG.
bool WritePng(const std::filesystem::path& path, const pc::Frame& frame, std::string* reason = nullptr);

// Reads a PNG of any kind as 8-bit RGB; false when it cannot.
bool ReadPng(const std::filesystem::path& path, pc::Frame& frame);

}  // namespace output

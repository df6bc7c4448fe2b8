// PCX files of an exact size: header, run-length data stretched to fill the
// member, and the 769-byte palette block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "art.h"

namespace pcx {

// Bytes of the shortest run-length encoding of the pixel stream (runs may
// cross line ends: the show's decoder reads one continuous stream).
size_t ShortestData(const std::vector<uint8_t>& pixels);
// The whole file of exactly `fileSize` bytes, or nothing when the picture's
// shortest encoding does not fit (or the longest is too short).
std::optional<std::vector<uint8_t>> Encode(const art::Canvas& image, const art::Pal& palette,
                                           size_t fileSize);
// Decodes the data as the show's decoder does; returns the pixels.
std::vector<uint8_t> DecodeData(const uint8_t* data, size_t size);

}  // namespace pcx

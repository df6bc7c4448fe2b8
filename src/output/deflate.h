// A zlib stream made quickly for PNG rows of pictures with runs of one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace output {

// Appends to `out` a zlib stream (RFC 1950, 1951) of data[0..size): one
// block whose only repeats are runs of one byte (matches at distance 1), with
// Huffman codes made for the data. As small as zlib's run-length strategy,
// in a fraction of its time. `size` > 0.
void DeflateRuns(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

}  // namespace output

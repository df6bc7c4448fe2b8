// The PNG writer's run coder on arbitrary bytes: zlib must inflate its stream
// to the very bytes, whatever their statistics (skewed counts, long runs,
// none at all).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "output/deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte stretches the input into runs, as doubled pixels make them.
  const size_t stretch = data[0] % 8 + 1;
  std::vector<uint8_t> input;
  for (size_t i = 1; i < size; ++i) input.insert(input.end(), stretch, data[i]);
  if (input.empty()) return 0;
  std::vector<uint8_t> stream;
  output::DeflateRuns(input.data(), input.size(), stream);
  std::vector<uint8_t> back(input.size() + 1);
  uLongf length = back.size();
  if (uncompress(back.data(), &length, stream.data(), stream.size()) != Z_OK) std::abort();
  back.resize(length);
  if (back != input) std::abort();
  return 0;
}

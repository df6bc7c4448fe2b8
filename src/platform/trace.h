// Semantic events for the runner's trace and statistics (scene starts and
// ends, mode switches, page flips, fades, music rows). Costs nothing when no
// one listens.
#pragma once

#include <string_view>

namespace pc {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // `category` is one word ("scene", "mode", "page", "fade", "row", ...).
  virtual void OnTrace(std::string_view category, std::string_view text) = 0;
};

void SetTraceSink(TraceSink* sink);
TraceSink* GetTraceSink();

inline void Trace(std::string_view category, std::string_view text) {
  if (TraceSink* s = GetTraceSink()) s->OnTrace(category, text);
}

}  // namespace pc

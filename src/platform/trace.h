// Semantic events for the runner's trace and statistics (scene starts and
// ends, mode switches, page flips, fades, music rows). Events carry fields;
// they become text only when someone writes them. Costs nothing when no one
// listens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum class TraceKind : uint8_t {
  kSceneStart,  // name: the scene
  kSceneEnd,    // name: the scene
  kFrame,       // name: the scene that drew a frame
  kMode,        // name: "planar", "linear" or "text"
  kPage,        // line: the first line the display now starts at
  kFadeOutStart,
  kFadeOutEnd,
  kFadeInStart,
  kFadeInEnd,
  kRow,            // order, row: the pattern row the player reads; address, channels: its cells
  kMusicWait,      // order, row: a music wait begins for the position
  kMusicReached,   // order, row: a music wait saw the position
  kMusicTimedOut,  // order, row: a music wait gave up on the position
  kCreditsRound,   // the credits' last line begins to scroll in (every line shown once with it)
};

struct TraceEvent {
  TraceKind kind;
  std::string_view name = {};
  int order = 0, row = 0;
  int line = 0;
  uint32_t address = 0;  // linear address in DOS memory
  int channels = 0;
};

// One word per kind ("scene", "frame", "mode", "page", "fade", "row", "music", "credits").
const char* TraceCategory(TraceKind kind);
// The event's text after its category, e.g. "LensScene start" or "4 57".
std::string TraceText(const TraceEvent& event);

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void OnTrace(const TraceEvent& event) = 0;
};

void SetTraceSink(TraceSink* sink);
TraceSink* GetTraceSink();

inline void Trace(const TraceEvent& event) {
  if (TraceSink* s = GetTraceSink()) s->OnTrace(event);
}

// The scene that runs now, as whoever runs it names it (the driver, from the
// show's manifest). A scene reports its frames with TraceFrame and so never
// spells its own name. `name` must outlive the scene's run.
void TraceSceneStart(std::string_view name);  // kSceneStart, then the frames carry `name`
void TraceSceneEnd();                         // kSceneEnd for the running scene
std::string_view RunningScene();              // empty between scenes
inline void TraceFrame() { Trace({TraceKind::kFrame, RunningScene()}); }

}  // namespace pc

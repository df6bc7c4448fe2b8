#include "platform/trace.h"

namespace pc {

namespace {
TraceSink* g_sink = nullptr;
std::string_view g_scene;
}  // namespace

// Replaces any earlier sink and takes no ownership: the sink must outlive its registration, and
// null ends tracing.
void SetTraceSink(TraceSink* sink) { g_sink = sink; }
TraceSink* GetTraceSink() { return g_sink; }

void TraceSceneStart(std::string_view name) {
  g_scene = name;
  Trace({TraceKind::kSceneStart, name});
}

void TraceSceneEnd() {
  Trace({TraceKind::kSceneEnd, g_scene});
  g_scene = {};
}

std::string_view RunningScene() { return g_scene; }

const char* TraceCategory(TraceKind kind) {
  switch (kind) {
    case TraceKind::kSceneStart:
    case TraceKind::kSceneEnd:
      return "scene";
    case TraceKind::kFrame:
      return "frame";
    case TraceKind::kMode:
      return "mode";
    case TraceKind::kPage:
      return "page";
    case TraceKind::kFadeOutStart:
    case TraceKind::kFadeOutEnd:
    case TraceKind::kFadeInStart:
    case TraceKind::kFadeInEnd:
      return "fade";
    case TraceKind::kRow:
      return "row";
    case TraceKind::kMusicWait:
    case TraceKind::kMusicReached:
    case TraceKind::kMusicTimedOut:
      return "music";
    case TraceKind::kCreditsRound:
      return "credits";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string TraceText(const TraceEvent& e) {
  const std::string name(e.name);
  // Order 4, row 57 gives "4,57" for the music waits, while kRow below writes "4 57" with a space.
  const std::string position = std::to_string(e.order) + "," + std::to_string(e.row);
  switch (e.kind) {
    case TraceKind::kSceneStart:
      return name + " start";
    case TraceKind::kSceneEnd:
      return name + " end";
    case TraceKind::kFrame:
    case TraceKind::kMode:
      return name;
    case TraceKind::kPage:
      return std::to_string(e.line);
    case TraceKind::kFadeOutStart:
      return "out start";
    case TraceKind::kFadeOutEnd:
      return "out end";
    case TraceKind::kFadeInStart:
      return "in start";
    case TraceKind::kFadeInEnd:
      return "in end";
    case TraceKind::kRow:
      return std::to_string(e.order) + " " + std::to_string(e.row);
    case TraceKind::kMusicWait:
      return "waits for " + position;
    case TraceKind::kMusicReached:
      return "reached " + position;
    case TraceKind::kMusicTimedOut:
      return "wait for " + position + " timed out";
    case TraceKind::kCreditsRound:
      return "round";
  }
  return {};
}

}  // namespace pc

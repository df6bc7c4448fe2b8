#include "platform/trace.h"

namespace pc {

namespace {
TraceSink* g_sink = nullptr;
}

void SetTraceSink(TraceSink* sink) { g_sink = sink; }
TraceSink* GetTraceSink() { return g_sink; }

}  // namespace pc

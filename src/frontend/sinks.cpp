#include "frontend/sinks.h"

#include "frontend/options.h"
#include "frontend/runner.h"

namespace frontend {

Sinks MakeSinks(const Options& o) {
  Sinks sinks;
  if (!o.screenshots.empty()) sinks.push_back(MakeScreenshotSink(o));
  if (!o.framesDir.empty()) sinks.push_back(MakeFramesSink(o));
  if (!o.wav.empty()) sinks.push_back(MakeWavSink(o));
  if (!o.record.empty()) sinks.push_back(MakeVideoSink(o));
  if (!o.clip.file.empty()) sinks.push_back(MakeClipSink(o));
  if (!o.trace.empty()) sinks.push_back(MakeTraceSink(o));
  if (o.stats) sinks.push_back(MakeStatsSink(o));
  return sinks;
}

Runner::Runner(Options options) : Runner(options, MakeSinks(options)) {}

}  // namespace frontend

// The outputs the command line asks for, as sinks (frontend/sink.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/sink.h"

namespace frontend {

// Every output `options` asks for, in the order they are checked and finished.
Sinks MakeSinks(const Options& options);

// --screenshot: the frame shown at each time asked for.
std::unique_ptr<Sink> MakeScreenshotSink(const Options& options);
// --frames DIR --every N: a PNG of every Nth presented retrace.
std::unique_ptr<Sink> MakeFramesSink(const Options& options);
// --wav: the card's line output, at its own rate or resampled.
std::unique_ptr<Sink> MakeWavSink(const Options& options);
// --record: the video with its sound, through ffmpeg.
std::unique_ptr<Sink> MakeVideoSink(const Options& options);
// The chapters of a video from the run's scenes (video_sink.cpp).
struct Chapter;
std::vector<Chapter> SceneChapters(const std::vector<SceneStat>& scenes, double presentStart, double length);
// --clip: an animated GIF, WebP or APNG of a span, through ffmpeg.
std::unique_ptr<Sink> MakeClipSink(const Options& options);
// --trace: one line per event with its virtual time.
std::unique_ptr<Sink> MakeTraceSink(const Options& options);
// --stats: each scene's virtual duration, retraces, frames drawn, frame rate.
std::unique_ptr<Sink> MakeStatsSink(const Options& options);
// The --stats table of a run.
std::string StatsText(const RunEnd& end);

}  // namespace frontend

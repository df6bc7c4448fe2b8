// The real-time front end: a window showing each retrace's frame at 4:3 and
// the card's audio, with the audio as the master clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace frontend {

struct Options;

// What the viewer asked of the front end since the last look: keys that are
// the front end's own and never reach the program.
struct ViewerControls {
  bool toggleInspector = false;  // Tab
  bool togglePause = false;      // Space
  int steps = 0;                 // period: one retrace each
  double seekSeconds = 0;        // Left/Right 5 s, with Shift 30 s
  int sceneJump = 0;             // PgDn +1, PgUp -1
  bool any() const { return toggleInspector || togglePause || steps || seekSeconds != 0 || sceneJump; }
};

class Window {
 public:
  virtual ~Window() = default;
  // Called at every retrace with the machine's frame; hands host keys to the
  // machine and holds the virtual clock back to wall time.
  virtual void OnRetrace(pc::Machine& machine, const pc::Frame& frame) = 0;
  // The card's audio from the start of the presentation on, without gaps;
  // `startSeconds` is the virtual time of the block's first frame.
  virtual void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double startSeconds) = 0;
  // A scene began.
  virtual void OnScene(const std::string& name) {}
  // True when the inspector goes to OnInspector, beside the picture, instead
  // of taking the picture's place in OnRetrace and Idle.
  virtual bool InspectorApart() const { return false; }
  // While the inspector is shown apart: its layout at this retrace (or pause).
  virtual void OnInspector(const pc::Frame& inspected) {}
  // True when the run ends the credits by itself after their first round, as
  // a run without a window does.
  virtual bool EndsCredits() const { return false; }
  // At each retrace run unseen before the presentation starts (or after a seek).
  virtual void Skipping(double virtualSeconds) {}
  // Where a run unseen goes: a time ("5:00") or a scene; said before Skipping.
  virtual void SkipTarget(const std::string& target) {}
  // True once the user closed the window.
  virtual bool quitRequested() const = 0;
  // Why the window plays without sound (empty when it has sound).
  virtual const std::string& soundError() const = 0;
  // The controls asked for since the last call.
  virtual ViewerControls TakeControls() = 0;
  // While the show is paused: shows `frame`, handles events, waits a little.
  virtual void Idle(const pc::Frame& frame) = 0;
  // After a pause or a seek: forgets the queued pictures and sound and paces
  // again from the next retrace on.
  virtual void Restart() = 0;
  // At the end of the run: plays out the queued audio and frames.
  virtual void Drain() = 0;
  // Then shows `last` until a key, a click, the window's closing or `seconds`
  // of wall time. True when the viewer seeks back into the show from it
  // (Left, PgUp): the controls wait in TakeControls.
  virtual bool Hold(const pc::Frame& last, double seconds) = 0;
};

// True once SIGINT or SIGTERM asked the run to end: a window that waits on
// the viewer stops waiting.
bool StopSignalled();

// Opens the window, or returns nullptr with `error` saying why (no display,
// built without SDL2).
std::unique_ptr<Window> OpenWindow(const Options& options, std::string& error);

// The browser's window pauses the show on the frame on the screen at
// `seconds`, the one a screenshot at that time shows.
void PauseWebAt(double seconds);

}  // namespace frontend

// The browser's window: frames and the card's sound handed to the page's
// script (web/kiv.js), keys taken from it. The program runs on the page's
// main thread; at each presented retrace it yields to the browser (Asyncify)
// and sleeps while it is ahead of the sound the page has played.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "frontend/options.h"
#include "frontend/window.h"

namespace frontend {

namespace {

// The page pauses the show at the first retrace at or after this virtual
// time, the one a screenshot at that time shows (< 0: never).
double g_pauseAt = -1;

class WebWindow : public Window {
 public:
  void OnRetrace(pc::Machine& m, const pc::Frame& frame) override {
    TakeKeys(m);
    const double t = m.seconds();
    Show(frame, t, m.frameCount());
    if (g_pauseAt >= 0 && m.ticks() >= pc::SecondsToTicks(g_pauseAt)) {
      EM_ASM({ Module.kivWeb.paused(); });
      quit_ = true;
      return;
    }
    // Run ahead of the sound played by at most a short queue; yield to the
    // browser at least once a retrace so the page stays live.
    bool slept = false;
    for (;;) {
      const double ahead = t - Clock(t) - kLead;
      if (ahead <= 0 && slept) break;
      emscripten_sleep(ahead <= 0 ? 0 : unsigned(std::clamp(ahead * 1000.0, 1.0, 10.0)));
      slept = true;
      TakeKeys(m);
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double startSeconds) override {
    EM_ASM({ Module.kivWeb.audio($0, $1, $2, $3); }, stereo, frames, rateHz, startSeconds);
  }

  void OnScene(const std::string& name) override {
    EM_ASM({ Module.kivWeb.scene(UTF8ToString($0)); }, name.c_str());
  }

  // The page has no pause, seek or inspector keys yet: the runner never
  // pauses or restarts it.
  ViewerControls TakeControls() override { return {}; }
  void Idle(const pc::Frame& frame) override {
    Show(frame, -1, 0);
    emscripten_sleep(10);
  }
  void Restart() override {
    EM_ASM({ Module.kivWeb.dropFrames(); });
  }

  bool quitRequested() const override { return quit_; }
  const std::string& soundError() const override { return soundError_; }

  void Drain() override {
    EM_ASM({ Module.kivWeb.audioEnd(); });
    while (EM_ASM_INT({ return Module.kivWeb.pendingFrames(); }) > 0) emscripten_sleep(10);
  }

  // The page keeps the closing screen until it is left.
  void Hold(const pc::Frame& last, double) override { Show(last, -1, 0); }

 private:
  static constexpr double kLead = 0.12;  // seconds of sound queued ahead

  static void Show(const pc::Frame& f, double t, uint64_t retrace) {
    EM_ASM({ Module.kivWeb.frame($0, $1, $2, $3, $4); }, f.rgb.data(), f.width, f.height, t, double(retrace));
  }

  // Where the viewer is: the sound played so far, or the page's clock.
  static double Clock(double virtualNow) {
    return EM_ASM_DOUBLE({ return Module.kivWeb.clock($0); }, virtualNow);
  }

  static void TakeKeys(pc::Machine& m) {
    for (int code; (code = EM_ASM_INT({ return Module.kivWeb.nextKey(); })) >= 0;)
      m.QueueKey(m.ticks(), uint8_t(code));
  }

  bool quit_ = false;
  std::string soundError_;
};

}  // namespace

void PauseWebAt(double seconds) { g_pauseAt = seconds; }

std::unique_ptr<Window> OpenWindow(const Options&, std::string&) { return std::make_unique<WebWindow>(); }

}  // namespace frontend

#endif

// The browser's window: frames and the card's sound handed to the page's
// script (web/page.js), keys taken from it. The program runs on the page's
// main thread and yields to the browser (Asyncify) while it is ahead of the
// sound the page has played.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "frontend/options.h"
#include "frontend/sink.h"
#include "frontend/web_resampler.h"
#include "frontend/window.h"

// Waits on the page: up to `ms` milliseconds, less when the viewer acts;
// 0 lets the browser run and comes back at once (no timer, so a hidden tab's
// throttled timers do not hold the show back).
EM_ASYNC_JS(void, PageWait, (double ms), { await Module.kivWeb.wait(ms); });

namespace frontend {

namespace {

// The page pauses the show on the frame that is on the screen at this
// virtual time, the one a screenshot at that time shows (< 0: never).
double g_pauseAt = -1;
bool g_stopGiven = false;

double WallSeconds() { return emscripten_get_now() / 1000; }

class WebWindow : public Window {
 public:
  void OnRetrace(pc::Machine& m, const pc::Frame& frame) override {
    TakeKeys(m);
    const double t = m.seconds();
    lastSeconds_ = t;
    paused_ = false;
    Show(frame, t);
    // stop=: the player's pause on the frame a screenshot at that time shows.
    if (g_pauseAt >= 0 && OnScreenBy(m, g_pauseAt)) {
      g_pauseAt = -1;
      stopNow_ = true;
      return;
    }
    // Run ahead of the sound by a short queue. Once there, sleep until the
    // queue is a few retraces short, so that each wake runs several
    // retraces; yield at least every kBusy while behind.
    // While the page's clock stands (its sound suspended, a muted page
    // hidden) the show waits here, unless the viewer asks for something.
    double ahead = t - Clock(t) - kLead;
    if (ahead > 0) {
      do {
        Yield(m, ahead + kBurst);
        ahead = t - Clock(t) - kLead;
      } while (ahead > kBurst && !EM_ASM_INT({ return Module.kivWeb.hasControls(); }));
    } else {
      FlushAudio();  // behind: the sound is needed now
      if (WallSeconds() - lastYield_ > kBusy) Yield(m, 0);
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double startSeconds) override {
    if (!sound_ && !muted_) {
      const double rate = EM_ASM_DOUBLE({ return Module.kivWeb.audioRate(); });
      muted_ = rate <= 0;
      if (muted_) return;
      sound_ = std::make_unique<SincResampler>(rate);
      soundStart_ = startSeconds;
    }
    if (sound_) sound_->Convert(stereo, frames, rateHz);
  }

  void OnScene(const std::string& name) override {
    EM_ASM({ Module.kivWeb.scene(UTF8ToString($0)); }, name.c_str());
  }

  void Skipping(double virtualSeconds) override {
    if (WallSeconds() - lastYield_ < kBusy) return;
    EM_ASM({ Module.kivWeb.skipping($0); }, virtualSeconds);
    PageWait(0);
    lastYield_ = WallSeconds();
  }

  // The player's controls, from the page's keys, bar and API; seeks to a
  // time become seeks by the distance from the retrace shown last.
  ViewerControls TakeControls() override {
    ViewerControls c;
    if (!EM_ASM_INT({ return Module.kivWeb.takeControls($0); }, lastSeconds_) && !stopNow_) return c;
    c.toggleInspector = EM_ASM_INT({ return Module.kivWeb.taken.inspector; });
    c.togglePause = EM_ASM_INT({ return Module.kivWeb.taken.pause; });
    if (stopNow_ && !paused_) c.togglePause = !c.togglePause;
    stopNow_ = false;
    c.steps = EM_ASM_INT({ return Module.kivWeb.taken.steps; });
    c.seekSeconds = EM_ASM_DOUBLE({ return Module.kivWeb.taken.seek; });
    c.sceneJump = EM_ASM_INT({ return Module.kivWeb.taken.scene; });
    return c;
  }
  // Paused: the frame (or the inspector beside it) at once, then wait for
  // the viewer.
  void Idle(const pc::Frame& frame) override {
    Show(frame, -1);
    if (!paused_) {
      FlushAudio();
      EM_ASM({ Module.kivWeb.paused(); });
      paused_ = true;
    }
    PageWait(250);
  }
  void Restart() override {
    EM_ASM({ Module.kivWeb.restart(); });
    sound_.reset();
    soundFrames_ = 0;
    paused_ = false;
  }
  bool InspectorApart() const override { return true; }
  void OnInspector(const pc::Frame& f) override {
    inspectorRgba_.resize(size_t(f.width) * f.height);
    ToRgba(f, inspectorRgba_);
    EM_ASM({ Module.kivWeb.inspector($0, $1, $2); }, inspectorRgba_.data(), f.width, f.height);
  }
  // With stop= the page shows what a screenshot at that time shows: the
  // credits end after their first round as in a run without a window.
  bool EndsCredits() const override { return g_stopGiven; }

  bool quitRequested() const override { return quit_; }
  const std::string& soundError() const override { return soundError_; }

  void Drain() override {
    if (sound_) sound_->Finish();
    FlushAudio();
    EM_ASM({ Module.kivWeb.audioEnd(); });
    while (EM_ASM_INT({ return Module.kivWeb.pendingFrames(); }) > 0) PageWait(10);
  }

  // The page keeps the closing screen until it is left.
  bool Hold(const pc::Frame& last, double) override {
    Show(last, -1);
    return false;
  }

 private:
  static constexpr double kLead = 0.12;   // seconds of sound queued ahead
  static constexpr double kBurst = 0.03;  // how far the queue runs down while asleep
  static constexpr double kBusy = 0.03;   // longest run without yielding

  void Yield(pc::Machine& m, double seconds) {
    FlushAudio();
    PageWait(std::ceil(std::min(seconds, 0.1) * 1000));
    lastYield_ = WallSeconds();
    TakeKeys(m);
  }

  // The frame as RGBA for the canvas, converted only when it changed; the
  // page copies it only then.
  void Show(const pc::Frame& f, double t) {
    const bool changed = f.width != width_ || f.height != height_ || !Same(f.rgb, rgb_);
    if (changed) {
      width_ = f.width;
      height_ = f.height;
      rgb_ = f.rgb;
      ToRgba(f, rgba_);
    }
    EM_ASM({ Module.kivWeb.frame($0, $1, $2, $3, $4); }, rgba_.data(), f.width, f.height, t, changed);
  }

  static bool Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    const size_t words = a.size() / 8;
    for (size_t i = 0; i < words; ++i) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + 8 * i, 8);
      std::memcpy(&y, b.data() + 8 * i, 8);
      if (x != y) return false;
    }
    return std::equal(a.begin() + long(8 * words), a.end(), b.begin() + long(8 * words));
  }

  // Four pixels from three little-endian words of RGB.
  static void ToRgba(const pc::Frame& f, std::vector<uint32_t>& out) {
    const size_t pixels = size_t(f.width) * f.height;
    out.resize(pixels);
    const uint8_t* s = f.rgb.data();
    uint32_t* d = out.data();
    constexpr uint32_t kOpaque = 0xFF000000u;
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4, s += 12) {
      uint32_t w[3];
      std::memcpy(w, s, 12);
      d[i] = (w[0] & 0xFFFFFF) | kOpaque;
      d[i + 1] = (w[0] >> 24) | (w[1] & 0xFFFF) << 8 | kOpaque;
      d[i + 2] = (w[1] >> 16) | (w[2] & 0xFF) << 16 | kOpaque;
      d[i + 3] = (w[2] >> 8) | kOpaque;
    }
    for (; i < pixels; ++i, s += 3)
      d[i] = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | kOpaque;
  }

  // The sound converted since the last wake, to the page in one piece.
  void FlushAudio() {
    if (!sound_ || sound_->left().empty()) return;
    const size_t frames = sound_->left().size();
    EM_ASM({ Module.kivWeb.audio($0, $1, $2, $3); }, sound_->left().data(), sound_->right().data(), frames,
           soundStart_ + double(soundFrames_) / sound_->outputRate());
    soundFrames_ += frames;
    sound_->left().clear();
    sound_->right().clear();
  }

  // Where the sound is: the next to be played, or the page's clock.
  static double Clock(double virtualNow) {
    return EM_ASM_DOUBLE({ return Module.kivWeb.paceClock($0); }, virtualNow);
  }

  static void TakeKeys(pc::Machine& m) {
    for (int code; (code = EM_ASM_INT({ return Module.kivWeb.nextKey(); })) >= 0;)
      m.QueueKey(m.ticks(), uint8_t(code));
  }

  bool quit_ = false;
  std::string soundError_;
  double lastYield_ = 0;
  uint16_t width_ = 0, height_ = 0;
  std::vector<uint8_t> rgb_;  // the last frame handed over
  std::vector<uint32_t> rgba_, inspectorRgba_;
  double lastSeconds_ = 0;  // the virtual time of the retrace shown last
  bool paused_ = false;     // the page knows the show is paused
  bool stopNow_ = false;    // stop= reached: pause
  std::unique_ptr<SincResampler> sound_;
  bool muted_ = false;
  double soundStart_ = 0;     // virtual time of the first sound
  uint64_t soundFrames_ = 0;  // handed to the page since
};

}  // namespace

void PauseWebAt(double seconds) {
  g_pauseAt = seconds;
  g_stopGiven = seconds >= 0;
}

std::unique_ptr<Window> OpenWindow(const Options&, std::string&) { return std::make_unique<WebWindow>(); }

}  // namespace frontend

#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/captures.h"
#include "frontend/display_loss.h"
#include "frontend/options.h"
#include "frontend/resampler.h"
#include "frontend/viewer.h"
#include "frontend/window.h"
#include "output/picture.h"

#ifdef KIV_HAVE_SDL2
#include <SDL.h>
#endif

namespace frontend {

#ifndef KIV_HAVE_SDL2

std::unique_ptr<Window> OpenWindow(const Options&, std::string& error) {
  error = "built without SDL2";
  return nullptr;
}

#else

namespace {

// SDL scan codes to PC scan codes (set 1) for the keys a PC keyboard has
// without the E0 prefix.
uint8_t PcScanCode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return uint8_t(0x02 + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return uint8_t(0x3B + (s - SDL_SCANCODE_F1));
  static const struct {
    SDL_Scancode sdl;
    uint8_t pc;
  } table[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_EQUALS, 0x0D},     {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_Q, 0x10},          {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
      {SDL_SCANCODE_R, 0x13},          {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_U, 0x16},          {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
      {SDL_SCANCODE_P, 0x19},          {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_RETURN, 0x1C},     {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_S, 0x1F},          {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
      {SDL_SCANCODE_G, 0x22},          {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
      {SDL_SCANCODE_K, 0x25},          {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_BACKSLASH, 0x2B},  {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
      {SDL_SCANCODE_C, 0x2E},          {SDL_SCANCODE_V, 0x2F},           {SDL_SCANCODE_B, 0x30},
      {SDL_SCANCODE_N, 0x31},          {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34},     {SDL_SCANCODE_SLASH, 0x35},       {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_LALT, 0x38},       {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_CAPSLOCK, 0x3A},
  };
  for (const auto& e : table)
    if (e.sdl == s) return e.pc;
  return 0;
}

// True when the renderer is OpenGL that the CPU rasterizes.
bool RasterizesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const unsigned kRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(getString(kRenderer));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// The system libraries behind SDL (X, Wayland, the sound servers) print what
// they fail to do on stderr; while SDL tries them, that goes nowhere, and the
// window says in one line what it could not open.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

 private:
  int saved_;
};

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library also reports trouble later (a device that goes away) on
// stderr. SDL loads the library at run time, so its error handler is set
// through the same library.
void QuietenAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaError);
  // The library stays loaded: SDL shares it, and the handler with it.
}

// Modifier and lock keys: alone they neither dismiss the closing page nor
// mean anything to the front end.
bool IsModifier(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE:
      return true;
    default:
      return false;
  }
}

class SdlWindow : public Window {
 public:
  ~SdlWindow() override {
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (overlay_) SDL_DestroyTexture(overlay_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(const Options& o, std::string& error) {
    auto value = [](const char* name) {
      const char* v = std::getenv(name);
      return std::string(v ? v : "");
    };
    const std::string x = value("DISPLAY"), wayland = value("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
      error = "no display";
      return false;
    }
    // A display server only: without one the run goes headless rather than
    // onto the console's frame buffer (unless SDL_VIDEODRIVER says so).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    QuietStderr quiet;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = "no display (cannot open " +
              (x.empty() ? "the Wayland display " + wayland : "the display " + x) + ": " + SDL_GetError() +
              ")";
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // A scale larger than the screen: the largest multiple that fits.
    int scale = o.scale;
    SDL_Rect usable;
    if (!o.fullscreen && SDL_GetDisplayUsableBounds(0, &usable) == 0)
      while (scale > 1 && (320 * scale > usable.w || 240 * scale > usable.h)) --scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                               240 * scale, flags);
    if (!window_) {
      error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) WatchX11DisplayLoss();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ && RasterizesInSoftware(renderer_) && !std::getenv("SDL_RENDER_DRIVER")) {
      // OpenGL drawn by the CPU (no graphics card, or a virtual display)
      // costs far more than SDL's own blitter straight into the window.
      // The window stays (and with it the GL library, until the end).
      SDL_DestroyRenderer(renderer_);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) {
      error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
      return false;
    }
    ShowTitle();
    captures_ = std::make_unique<Captures>(o);
    sharp_ = o.filter == output::Filter::kSharp;
    volume_.level = o.volume;
    OpenAudio();
    return true;
  }

  // Sound is optional: without it the window plays on the wall clock.
  void OpenAudio() {
    QuietStderr quiet;
    QuietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      soundError_ = SDL_GetError();
      return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio_) {
      soundError_ = SDL_GetError();
      if (soundError_.empty()) soundError_ = "no audio device";
      return;
    }
    rate_ = have.freq;
    resampler_ = std::make_unique<Resampler>(rate_);
    SDL_PauseAudioDevice(audio_, 0);
  }

  void OnRetrace(pc::Machine& m, const pc::Frame& frame) override {
    EndSkipping();
    Pump(Mode::kRunning, &m);
    CaptureRetrace(m);
    double t = m.seconds();
    if (pendingCount_ == kPending) {  // the audio is not moving: drop frames
      pendingHead_ = (pendingHead_ + 1) % kPending;
      --pendingCount_;
    }
    Pending& p = pending_[(pendingHead_ + pendingCount_) % kPending];
    p.t = t;
    p.frame.width = frame.width;
    p.frame.height = frame.height;
    p.frame.rgb.assign(frame.rgb.begin(), frame.rgb.end());
    ++pendingCount_;
    // Hold the virtual clock back: run ahead of the audio output by at most a
    // short queue, sleeping while the audio catches up.
    for (;;) {
      double clock = Clock(t);
      PresentDue(clock);
      double ahead = t - clock - kLead;
      if (ahead <= 0) break;
      SDL_Delay(Uint32(std::clamp(ahead * 1000.0, 1.0, 10.0)));
      Pump(Mode::kRunning, &m);
      if (quit_ || StopSignalled()) return;
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz, double startSeconds) override {
    if (captures_) captures_->OnAudio(stereo, frames, rateHz);
    if (!audio_) return;
    // The resampler's output keeps the input's timing, only later.
    if (!audioStarted_) audioStart_ = startSeconds;
    audioStarted_ = true;
    Queue(resampler_->Convert(stereo, frames, rateHz));
  }

  void SkipTarget(const std::string& target) override { skipTarget_ = target; }

  // While the run goes on unseen: the window answers and says how far it is,
  // a few times a second.
  void Skipping(double virtualSeconds) override {
    const Uint64 now = SDL_GetTicks64();
    if (skipping_ && now - lastSkipShown_ < kSkipRefreshMs) return;
    if (!skipping_) {
      skipping_ = true;
      ShowTitle();
    }
    lastSkipShown_ = now;
    Pump(Mode::kSkipping, nullptr);
    if (!markUntil_) SetOverlay(SkippingText(skipTarget_, virtualSeconds), 0);
    ExpireOverlay();
    exposed_ = true;
    Present(current_);
  }

  bool quitRequested() const override { return quit_; }

  ViewerControls TakeControls() override { return std::exchange(controls_, {}); }

  void Idle(const pc::Frame& frame) override {
    EndSkipping();
    if (frame.width &&
        (frame.width != current_.width || frame.height != current_.height || frame.rgb != current_.rgb)) {
      current_.width = frame.width;
      current_.height = frame.height;
      current_.rgb.assign(frame.rgb.begin(), frame.rgb.end());
    }
    Pump(Mode::kPaused, nullptr);
    ExpireOverlay();
    Present(current_);
    SDL_Delay(10);
  }

  void Restart() override {
    if (audio_) {
      SDL_ClearQueuedAudio(audio_);
      resampler_ = std::make_unique<Resampler>(rate_);
    }
    queuedFrames_ = 0;
    audioStarted_ = false;
    wallAnchored_ = false;
    pendingHead_ = pendingCount_ = 0;
  }

  const std::string& soundError() const override { return soundError_; }

  void Drain() override {
    EndSkipping();
    if (audio_) Queue(resampler_->Finish());
    // What is queued plays out, its frames presented on time.
    const double end = pendingCount_ > 0 ? pending_[(pendingHead_ + pendingCount_ - 1) % kPending].t : 0;
    for (;;) {
      Pump(Mode::kEnded, nullptr);
      if (quit_ || StopSignalled()) return;
      // Frames after the last audio are due once it has played.
      const bool audioClock = audio_ && queuedFrames_ > 0;
      const bool audioLeft = audioClock && SDL_GetQueuedAudioSize(audio_) > 0;
      PresentDue(audioClock && !audioLeft ? end : Clock(end));
      if (pendingCount_ == 0 && !audioLeft) break;
      SDL_Delay(5);
    }
  }

  bool Hold(const pc::Frame& last, double seconds) override {
    EndSkipping();
    current_.width = last.width;
    current_.height = last.height;
    current_.rgb.assign(last.rgb.begin(), last.rgb.end());
    exposed_ = true;
    controls_ = {};
    const Uint64 until = SDL_GetTicks64() + Uint64(seconds * 1000);
    while (SDL_GetTicks64() < until) {
      if (Pump(Mode::kClosingPage, nullptr) || quit_ || StopSignalled()) return false;
      if (controls_.seekSeconds < 0 || controls_.sceneJump < 0) return true;
      ExpireOverlay();
      Present(current_);
      SDL_Delay(10);
    }
    return false;
  }

 private:
  static constexpr double kLead = 0.12;  // seconds of audio queued ahead
  static constexpr Uint64 kSkipRefreshMs = 50;
  static constexpr const char* kTitle = "ATOMSTROM";

  struct Pending {
    double t;
    pc::Frame frame;
  };

  // What the events are read for.
  enum class Mode {
    kRunning,      // keys that are not the front end's go to the machine
    kPaused,       // the front end's keys only
    kSkipping,     // running unseen: the window's own keys; the controls wait
    kEnded,        // the program has ended: its queued sound plays out
    kClosingPage,  // seeks back go into the show; any other key or a click ends the page
  };

  // Virtual time the viewer is at: the audio played so far, or the wall clock
  // when there is no sound.
  double Clock(double virtualNow) {
    if (audio_ && queuedFrames_ > 0) {
      double played = double(queuedFrames_) - double(SDL_GetQueuedAudioSize(audio_)) / 4.0;
      return audioStart_ + played / rate_;
    }
    double wall = SDL_GetTicks64() / 1000.0;
    // Anchored at the first presented retrace, and again when the run fell behind.
    if (!wallAnchored_ || wall - wallAnchor_ > virtualNow + 0.5) wallAnchor_ = wall - virtualNow;
    wallAnchored_ = true;
    return wall - wallAnchor_;
  }

  void PresentDue(double clock) {
    ExpireOverlay();
    bool due = false;
    while (pendingCount_ > 0 && pending_[pendingHead_].t <= clock + 1.0 / 140) {
      std::swap(current_, pending_[pendingHead_].frame);
      pendingHead_ = (pendingHead_ + 1) % kPending;
      --pendingCount_;
      due = true;
    }
    if (due || exposed_) Present(current_);
  }

  // Draws the frame; a picture that has not changed since the last one stays
  // on the screen as it is unless the window needs redrawing.
  void Present(const pc::Frame& f) {
    const bool same = f.width == shown_.width && f.height == shown_.height && f.rgb == shown_.rgb;
    if (same && !exposed_) return;
    exposed_ = false;
    if (!same) {
      shown_.width = f.width;
      shown_.height = f.height;
      shown_.rgb.assign(f.rgb.begin(), f.rgb.end());
      ++shownSerial_;
    }
    int w, h;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const Place place = PictureIn(w, h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (shown_.width && place.width > 0 && place.height > 0 && Upload(place)) {
      SDL_Rect dst{place.x, place.y, place.width, place.height};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    if (overlay_) {
      SDL_Rect dst{place.x + 12, place.y + 12, overlayW_, overlayH_};
      SDL_RenderCopy(renderer_, overlay_, nullptr, &dst);
    }
    RecordingMark(place);
    SDL_RenderPresent(renderer_);
  }

  // The shown picture into the texture: at the picture's place's size when
  // the sharp filter scales it (SDL's own scaling draws it then 1:1), at its
  // own size otherwise (SDL scales it by nearest neighbour).
  bool Upload(const Place& place) {
    const int sw = shown_.width, sh = shown_.height;
    const bool sharp = ScalesSharp(sharp_, sw, sh, place.width, place.height);
    const int tw = sharp ? place.width : sw, th = sharp ? place.height : sh;
    if (!texture_ || tw != texW_ || th != texH_) {
      if (texture_) SDL_DestroyTexture(texture_);
      // 32-bit pixels are what renderers draw from without converting.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, tw, th);
      texW_ = tw;
      texH_ = th;
      textureSerial_ = 0;
      if (!texture_) return false;
    }
    if (textureSerial_ == shownSerial_) return true;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    uint32_t* out = static_cast<uint32_t*>(pixels);
    const int outPitch = pitch / 4;
    uint32_t* rows = out;
    if (sharp) {
      source_.resize(size_t(sw) * sh);
      rows = source_.data();
    }
    const uint8_t* src = shown_.rgb.data();
    const int rowPitch = sharp ? sw : outPitch;
    for (int y = 0; y < sh; ++y) {
      uint32_t* dst = rows + size_t(y) * size_t(rowPitch);
      for (int x = 0; x < sw; ++x, src += 3) dst[x] = uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
    if (sharp) scaler_.Scale(source_.data(), sw, sh, sw, out, tw, th, outPitch);
    SDL_UnlockTexture(texture_);
    textureSerial_ = shownSerial_;
    return true;
  }

  // One line over the picture's top left corner; `seconds` 0: until replaced.
  void SetOverlay(const std::string& text, double seconds) {
    markUntil_ = seconds > 0 ? SDL_GetTicks64() + Uint64(seconds * 1000) : 0;
    if (text == overlayText_) return;
    overlayText_ = text;
    exposed_ = true;
    if (overlay_) SDL_DestroyTexture(overlay_);
    overlay_ = nullptr;
    if (text.empty()) return;
    constexpr int kScale = 2, kPad = 6;
    overlayW_ = TextWidth(text, kScale) + 2 * kPad;
    overlayH_ = 8 * kScale + 2 * kPad;
    std::vector<uint32_t> pixels(size_t(overlayW_) * overlayH_, 0x202028);
    DrawText(pixels.data(), overlayW_, overlayH_, overlayW_, kPad, kPad, text, kScale, 0xF0F0F0);
    overlay_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, overlayW_, overlayH_);
    if (overlay_) SDL_UpdateTexture(overlay_, nullptr, pixels.data(), overlayW_ * 4);
  }

  // The level's mark goes after its two seconds.
  void ExpireOverlay() {
    if (markUntil_ && SDL_GetTicks64() >= markUntil_) SetOverlay("", 0);
  }

  // The presentation began (or the program ended): the skip's line goes.
  void EndSkipping() {
    if (!skipping_) return;
    skipping_ = false;
    ShowTitle();
    if (!markUntil_) SetOverlay("", 0);
  }

  void Queue(const std::vector<int16_t>& stereo) {
    if (stereo.empty()) return;
    const int level = volume_.effective();
    const int16_t* data = stereo.data();
    if (level < Volume::kMax) {
      scaled_.assign(stereo.begin(), stereo.end());
      ApplyVolume(scaled_.data(), scaled_.size(), level);
      data = scaled_.data();
    }
    SDL_QueueAudio(audio_, data, Uint32(stereo.size() * 2));
    queuedFrames_ += stereo.size() / 2;
  }

  bool Fullscreen() const { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN; }

  void ToggleFullscreen() {
    SDL_SetWindowFullscreen(window_, Fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    exposed_ = true;
    ShowTitle();
  }

  // The title says when the show is paused or skipped to its start point,
  // and when the window is fullscreen (as SDL has it), so a script watching
  // the window knows what it shows: "ATOMSTROM (paused, fullscreen)".
  void ShowTitle() {
    std::string state = paused_ ? "paused" : skipping_ ? "skipping" : "";
    if (Fullscreen()) state += state.empty() ? "fullscreen" : ", fullscreen";
    const std::string title = state.empty() ? kTitle : std::string(kTitle) + " (" + state + ")";
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
  }

  // The window's own keys, in every mode: the window's closing, Ctrl+Q,
  // fullscreen and the sound's level. True when the key was one.
  bool WindowKey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Scancode s = k.keysym.scancode;
    const Uint16 mod = k.keysym.mod;
    if (s == SDL_SCANCODE_Q && (mod & KMOD_CTRL)) {
      if (down) quit_ = true;
      return true;
    }
    if (s == SDL_SCANCODE_F12) {
      if (down && !k.repeat) CaptureKey(mod & KMOD_SHIFT);
      return true;
    }
    if (s == SDL_SCANCODE_F11 || (s == SDL_SCANCODE_RETURN && (mod & KMOD_ALT))) {
      if (down && !k.repeat) ToggleFullscreen();
      return true;
    }
    int steps = 0;
    switch (s) {
      case SDL_SCANCODE_M:
        if (down && !k.repeat) {
          volume_.muted = !volume_.muted;
          SetOverlay(volume_.Text(), kMarkSeconds);
        }
        return true;
      case SDL_SCANCODE_MINUS:
      case SDL_SCANCODE_KP_MINUS:
        steps = -1;
        break;
      case SDL_SCANCODE_EQUALS:  // the plus is on it
      case SDL_SCANCODE_KP_PLUS:
        steps = 1;
        break;
      default:
        return false;
    }
    if (down) {
      volume_.Step(steps);
      SetOverlay(volume_.Text(), kMarkSeconds);
    }
    return true;
  }

  // The front end's controls of the show (pressed and released); true when
  // the key was one.
  bool Control(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const bool shift = k.keysym.mod & KMOD_SHIFT;
    switch (k.keysym.scancode) {
      case SDL_SCANCODE_TAB:
        if (down && !k.repeat) controls_.toggleInspector = !controls_.toggleInspector;
        return true;
      case SDL_SCANCODE_SPACE:
        if (down && !k.repeat) {
          controls_.togglePause = !controls_.togglePause;
          paused_ = !paused_;
          ShowTitle();
        }
        return true;
      case SDL_SCANCODE_PERIOD:
        if (down) ++controls_.steps;
        return true;
      case SDL_SCANCODE_LEFT:
      case SDL_SCANCODE_RIGHT:
        if (down)
          controls_.seekSeconds += (k.keysym.scancode == SDL_SCANCODE_LEFT ? -1 : 1) * (shift ? 30 : 5);
        return true;
      case SDL_SCANCODE_PAGEDOWN:
      case SDL_SCANCODE_PAGEUP:
        if (down && !k.repeat) controls_.sceneJump += k.keysym.scancode == SDL_SCANCODE_PAGEDOWN ? 1 : -1;
        return true;
      default:
        return false;
    }
  }

  // Reads the events waiting. On the closing page, true when a key or a
  // click ends it.
  bool Pump(Mode mode, pc::Machine* m) {
    SDL_Event e;
    bool dismissed = false;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) quit_ = true;
      if (e.type == SDL_WINDOWEVENT) exposed_ = true;  // shown, resized, uncovered: draw again
      if (e.type == SDL_MOUSEBUTTONDOWN && mode == Mode::kClosingPage) dismissed = true;
      if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) continue;
      const SDL_KeyboardEvent& k = e.key;
      if (WindowKey(k)) continue;
      switch (mode) {
        case Mode::kRunning:
          if (Control(k) || k.repeat) break;
          if (uint8_t pc = PcScanCode(k.keysym.scancode))
            m->QueueKey(m->ticks(), k.type == SDL_KEYDOWN ? pc : uint8_t(pc | 0x80));
          break;
        case Mode::kPaused:
        case Mode::kSkipping:
          Control(k);
          break;
        case Mode::kEnded:
          break;
        case Mode::kClosingPage:
          // Left and PgUp seek back into the show; its other seek and step
          // keys have nothing to act on here, and a modifier alone is no key.
          if (k.keysym.scancode == SDL_SCANCODE_LEFT || k.keysym.scancode == SDL_SCANCODE_PAGEUP) {
            Control(k);
            break;
          }
          if (k.type == SDL_KEYDOWN && !k.repeat && !IsModifier(k.keysym.scancode) &&
              !IsShowControl(k.keysym.scancode))
            dismissed = true;
          break;
      }
    }
    return dismissed;
  }

  // F12: the picture on the screen into a PNG; Shift+F12: a recording
  // starts or stops. One line on the terminal each.
  void CaptureKey(bool shift) {
    if (!captures_) return;
    const std::string line = shift ? captures_->ToggleRecording() : captures_->Screenshot(shown_);
    std::fprintf(stderr, "%s\n", line.c_str());
    exposed_ = true;  // the recording's mark comes or goes
  }

  // While recording: the retrace's picture from the VGA (what plays, never
  // the window's marks and lines).
  void CaptureRetrace(pc::Machine& m) {
    if (!captures_ || !captures_->recording()) return;
    const uint64_t version = m.vga.PictureVersion();
    const bool changed = version != capturedVersion_;
    capturedVersion_ = version;
    if (changed) m.vga.RenderIndexed(captured_);
    captures_->OnRetrace(captured_, changed);
    const std::string failed = captures_->Poll();
    if (!failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      exposed_ = true;
    }
  }

  // A small red square in the picture's top right corner while recording.
  void RecordingMark(const Place& place) {
    if (!captures_ || !captures_->recording()) return;
    const int side = std::max(6, place.height / 40);
    SDL_Rect mark{place.x + place.width - 2 * side, place.y + side, side, side};
    SDL_SetRenderDrawColor(renderer_, 230, 0, 0, 255);
    SDL_RenderFillRect(renderer_, &mark);
  }

  static bool IsShowControl(SDL_Scancode s) {
    return s == SDL_SCANCODE_LEFT || s == SDL_SCANCODE_RIGHT || s == SDL_SCANCODE_PAGEUP ||
           s == SDL_SCANCODE_PAGEDOWN || s == SDL_SCANCODE_TAB || s == SDL_SCANCODE_PERIOD;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texW_ = 0, texH_ = 0;
  uint64_t shownSerial_ = 0, textureSerial_ = 0;  // the texture holds shown_ when equal
  std::unique_ptr<Captures> captures_;            // F12 and Shift+F12
  pc::IndexedFrame captured_;                     // the picture recorded last
  uint64_t capturedVersion_ = 0;
  bool sharp_ = true;
  output::SharpScaler scaler_;
  std::vector<uint32_t> source_;  // the picture to scale, as 32-bit pixels
  SDL_Texture* overlay_ = nullptr;
  int overlayW_ = 0, overlayH_ = 0;
  std::string overlayText_;
  Uint64 markUntil_ = 0;  // when the level's mark goes (0: none shown)
  std::string skipTarget_;
  bool skipping_ = false;
  Uint64 lastSkipShown_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  std::string soundError_;
  std::unique_ptr<Resampler> resampler_;  // the card's audio at the device's rate
  Volume volume_;
  std::vector<int16_t> scaled_;  // the audio at the viewer's level
  bool audioStarted_ = false;
  double rate_ = 1;
  uint64_t queuedFrames_ = 0;
  double audioStart_ = 0;
  double wallAnchor_ = 0;  // wall clock minus virtual time
  bool wallAnchored_ = false;
  bool quit_ = false, paused_ = false;
  std::string title_ = kTitle;  // the window's title now
  bool exposed_ = true;         // the window needs drawing even without a new picture
  // Frames waiting for the audio to reach them: a ring whose buffers are reused.
  static constexpr size_t kPending = 35;
  Pending pending_[kPending];
  size_t pendingHead_ = 0, pendingCount_ = 0;
  pc::Frame current_, shown_;
  ViewerControls controls_;
};

}  // namespace

std::unique_ptr<Window> OpenWindow(const Options& options, std::string& error) {
  auto w = std::make_unique<SdlWindow>();
  if (!w->Open(options, error)) return nullptr;
  return w;
}

#endif

}  // namespace frontend

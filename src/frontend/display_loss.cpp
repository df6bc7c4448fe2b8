#include "frontend/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace frontend {

namespace {

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

// The X library's I/O error handler: it must not return (the library would
// end the process), so the run ends here.
int OnIoError(void*) {
  if (Handler()) Handler()();  // does not return
  std::fputs("kiv: the display went away\n", stderr);
  std::fflush(nullptr);
  _exit(129);
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> handler) { Handler() = std::move(handler); }

void WatchX11DisplayLoss() {
#ifndef __EMSCRIPTEN__
  // The library the window loaded, without loading one of our own.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using IoErrorHandler = int (*)(void*);
  auto set = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  if (set) set(&OnIoError);
  dlclose(x11);  // the window keeps it loaded
#endif
}

}  // namespace frontend

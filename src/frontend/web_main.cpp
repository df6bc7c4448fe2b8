// kiv in a browser: the page passes its URL parameters as command-line
// options; a stop time pauses the page on that frame instead of ending the run.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <cstdio>

#include "driver/driver.h"
#include "frontend/options.h"
#include "frontend/runner.h"
#include "frontend/window.h"

int main(int argc, char** argv) {
  frontend::Options options;
  std::string error;
  if (!frontend::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "kiv: %s\n", error.c_str());
    return 2;
  }
  // The running program's file: the page puts the code it runs there.
  options.machine.programFilePath = "/kiv.wasm";
  frontend::PauseWebAt(options.stopAt);
  options.stopAt = -1;
  options.headless = false;
  options.progress = false;
  frontend::Runner runner(std::move(options), {});  // the page writes no files
  const int code = runner.Run(&RunDemo);
  // The run waited on the page's promises, so the runtime does not see it
  // end: the page is told.
  EM_ASM({ Module.kivWeb.exited($0); }, code);
  return code;
}

#endif

// The window's display going away (the X server ending, its connection
// lost): the run ends as a signal ends it, through the outputs' finish,
// instead of by the display library's own exit.
#pragma once

#include <functional>

namespace frontend {

// What ends the run when the display is lost (the runner's: it completes
// the outputs and ends the process); empty: nothing is watched.
void SetDisplayLostHandler(std::function<void()> handler);

// Has the X library call the handler when its connection is lost (where
// the window runs on X: the library is loaded by then).
void WatchX11DisplayLoss();

}  // namespace frontend

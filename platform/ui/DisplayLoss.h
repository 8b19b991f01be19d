// The X server can go away under a running program: the session ends, the server is killed.
// Qt's xcb platform then says "The X11 connection broke ..." and ends the process with
// exit(1) from inside its event processing, wherever the program is (a nested loop, a pumped
// wait). Whatever the program would have done on its way out (a device link closed, worker
// threads joined) is not done, and the static objects die under threads still running.
// OnDisplayLost gives the program that moment: `end` runs once, on the GUI thread, right
// before the process ends, with event processing stopped (PumpMessages runs no events any
// more). It must not show anything; the process then ends with the status `end` returns.
#pragma once

#include <functional>

namespace platform {

void OnDisplayLost(std::function<int()> end);
// Whether the display connection broke (set before `end` runs).
bool DisplayLost();

}  // namespace platform

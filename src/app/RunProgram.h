#pragma once
// The program's whole life: the application object, the single-instance
// check, the termination signals, the dialogs, the main window and the event
// loop, up to the database engine's shutdown.

#include <functional>

namespace tw {

class TMain;

// Returns the exit code. `beforeShow`, when given, sees the window just
// before it is shown (measurements hook in there).
int RunProgram(int argc, char** argv, const std::function<void(TMain&)>& beforeShow = {});

}  // namespace tw

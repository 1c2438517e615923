#pragma once
// The program's life after the application object exists: the single-
// instance check, the termination signals, the dialogs, the main window and
// the event loop, up to the database engine's shutdown.

#include <functional>

namespace tw {

class TMain;

// Returns the exit code. `beforeShow`, when given, sees the window just
// before it is shown (measurements hook in there).
int RunProgram(const std::function<void(TMain&)>& beforeShow = {});

}  // namespace tw

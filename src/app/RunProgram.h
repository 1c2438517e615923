#pragma once
// The program's whole life: the application object, the single-instance
// check, the termination signals, the dialogs, the main window and the event
// loop, up to the database engine's shutdown.

namespace tw {

// Returns the exit code. `waitForFonts`, when given, returns once
// fontconfig's configuration has been read by the caller (on another
// thread); otherwise the program reads it on a thread of its own.
int RunProgram(int argc, char** argv, void (*waitForFonts)() = nullptr);

}  // namespace tw

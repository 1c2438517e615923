#pragma once
// Ctrl+C or a termination request must not lose work: a scan stops after the
// file in hand and commits what it recorded, a queue check finishes the
// queue files it has taken (which are already gone from the queue), and a
// listing stops writing. The signal is only noted here; the commands look.
namespace tw::cli {

// Notes SIGINT, SIGTERM and SIGHUP instead of dying; ignores SIGPIPE so that
// a closed pipe is a write error rather than a sudden death with the
// database open.
void InstallInterruptHandler();

// The signal that arrived, 0 when none.
int InterruptSignal();

}  // namespace tw::cli

#pragma once
// The commands of tracewood-cli, each on the program's own library.
#include "CommandLine.h"

namespace tw::cli {

// Exit statuses.
constexpr int kDone = 0;
// The command line is wrong, or an argument names nothing usable.
constexpr int kUsageError = 1;
// The settings, the database or another part of the run failed.
constexpr int kFailed = 2;

// Runs the command; the status to exit with. A command that a signal
// interrupted ends with 128 + the signal after keeping what it did.
int RunCommand(const CommandLine& line);

}  // namespace tw::cli

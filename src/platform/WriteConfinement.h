#pragma once
// Keeping an outside program (the unpacker) from writing anywhere but one
// folder, through the kernel's Landlock: whatever its command line says,
// files outside that folder cannot be created, written, renamed or removed.
// Reading and running programs stay allowed.
#include <string>

namespace tw {

// Whether the running kernel offers Landlock.
bool WriteConfinementAvailable();

// In a child process just before it runs the program: from now on this
// process and its children write only beneath `folder` (a NUL-terminated
// file-system path) and into /dev/null. Uses system calls only, so it is
// safe between fork and exec. False when the kernel refused it.
bool ConfineWritesBeneath(const char* folder);

}  // namespace tw

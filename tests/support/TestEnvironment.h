#pragma once
// Every test program runs in its own temporary world: HOME, the XDG folders,
// TMPDIR and the embedded Firebird lock folder point into a fresh directory
// that is removed at exit, so tests never touch the user's settings or each
// other. Qt runs on the offscreen platform unless a test asks for more.
#include <filesystem>
#include <string>

namespace tw::test {

// The temporary root of this test process.
const std::filesystem::path& TestRoot();

// A fresh, empty directory under TestRoot().
std::filesystem::path MakeTempDir(const std::string& prefix = "dir");

// Writes a file (creating its folders).
void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// Where the built executables and shared libraries are.
std::filesystem::path BinDir();

// Runs a command through /bin/sh and returns its exit status; output is
// captured into `output` when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace tw::test

#include <functional>

namespace tw::test {

// Runs a real, blocking event loop (as the program's own) until `condition`
// holds or `timeoutMs` passes; true when it holds. Unlike QTest's waits it
// lets the loop fall idle, and it reports to GoogleTest through its result.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace tw::test

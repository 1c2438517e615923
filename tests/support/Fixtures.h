#pragma once
// Shared fixtures: history databases made by tracewood-initdb, and a fresh
// emulated registry per test.
#include "platform/Registry.h"

#include <filesystem>
#include <functional>
#include <string>

class QProcess;

namespace tw::test {

// Runs tracewood-initdb (with --legacy when asked) on `dir`; fails the test
// when the tool fails.
void MakeDatabase(const std::filesystem::path& dir, bool legacy = false);

// Writes `count` titled rows straight into the database in `dir`, one
// transaction: row i is the page "http://host<i>.example/" with crc i + 1000,
// the title titleOf(i) and the date text dtOf(i).
void FillRows(const std::filesystem::path& dir, int count, const std::function<std::string(int)>& titleOf,
              const std::function<std::string(int)>& dtOf);

// Runs tracewood-cli with this cache and data folder (and the built naming
// library) on `command` ("scan", "queue --now", ...); its exit status.
int RunCli(const std::string& cache, const std::string& data, const std::string& command,
           std::string* output = nullptr);

// Points Registry::user() at a new, empty file in a new folder and returns
// the file's path.
std::filesystem::path UseFreshRegistry();

// tracewood-cli and the naming library, copied into a new folder of their
// own (so that the program's error log lands there); returns the folder.
std::filesystem::path CopyCliToOwnFolder(const std::string& prefix);

// Writes `content` gzip-compressed (creating the folders) and gives the
// file the system attribute, as the proxy stores a compressed page.
// `file` is code-page text.
void WriteCompressedPage(const std::string& file, const std::string& content);

// Code-page text of a UTF-8 literal, for readable test data.
std::string Cp(const std::string& utf8);

// Starts the real program with this test's registry and waits until its
// window is being created (the Internet Settings key is written then).
// False with the reason in `failure` when it did not get that far.
bool StartProgramWindow(QProcess& program, const std::filesystem::path& registryFile, std::string& failure);
// Waits until the started program opens a message box (each box's text goes
// to its error output); false when none opened within `timeoutMs`.
bool WaitForMessageBox(QProcess& program, int timeoutMs = 20000);
// Waits until the started program holds `file` open (the history database
// once its start-up has run); false when it did not within `timeoutMs`.
bool WaitForOpenFile(QProcess& program, const std::filesystem::path& file, int timeoutMs = 20000);

}  // namespace tw::test

#pragma once
// A main window's world on a fresh registry: a database, an empty cache
// folder, an error log, the shipped naming library, and queue checks left
// to the tests.
#include "ingest/CacheNaming.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace tw {
class TMain;
}

namespace tw::test {

// Lets the window run until the result of the text typed in its filter box
// is shown (typing computes it off the window's thread); false when it did
// not come within `timeoutMs`.
bool WaitForTypedFilter(TMain& window, int timeoutMs = 10000);

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cache file of `url` under `root` (the cache folder when empty) with
    // the given title and modification time.
    std::string page(const std::string& url, const std::string& title, std::time_t mtime,
                     const std::string& root = "");

    std::filesystem::path registryFile;
    ScriptedDialogs* dialogs = nullptr;
    std::filesystem::path data;
    std::string cache;
    std::unique_ptr<CacheNaming> naming;
};

}  // namespace tw::test

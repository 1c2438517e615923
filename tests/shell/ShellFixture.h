#pragma once
// A main window on a fresh registry whose three folders exist, and the
// process priority put back after each test (the window raises it at close
// and lowers it on deactivation, and the next window would take that for
// the priority the program was started with).
#include "app/ShellController.h"
#include "app/TMain.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tw::test {

class ShellFixture : public ::testing::Test {
protected:
    static constexpr const char* kKey = SettingsStore::kKey;

    void SetUp() override;
    void TearDown() override;

    // What the next start would read.
    Registry reread() const { return Registry(registryFile); }
    void set(const char* name, int value) { Registry::user().writeInteger(kKey, name, value); }
    void set(const char* name, const std::string& value) { Registry::user().writeString(kKey, name, value); }

    // A language file in BinPath with the three texts of the tray hint.
    void writeHintTexts();

    std::filesystem::path registryFile, bin, cache, data;
    ScriptedDialogs* dialogs = nullptr;

private:
    int startNice_ = 0;
    int startPolicy_ = 0;
};

}  // namespace tw::test

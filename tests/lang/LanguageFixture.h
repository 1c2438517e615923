#pragma once
// A main window started on a fresh registry whose three folders exist, with
// language files written into its BinPath.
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

class LanguageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshRegistry();
        dialogs = &ScriptedDialogs::Install();
        bin = MakeTempDir("bin");
        cache = MakeTempDir("cache");
        data = MakeTempDir("data");
        Registry& r = Registry::user();
        r.writeString(SettingsStore::kKey, "BinPath", bin.string());
        r.writeString(SettingsStore::kKey, "CachePath", cache.string());
        r.writeString(SettingsStore::kKey, "DataPath", data.string());
        r.writeInteger(SettingsStore::kKey, "CloseToTray", 0);
    }

    // Writes BinPath/<name>.lng from UTF-8 text, in the code page.
    void writeLanguage(const std::string& name, const std::string& utf8)
    {
        WriteFile(bin / (name + ".lng"), Cp(utf8));
    }

    void chooseLanguage(int index) { Registry::user().writeInteger(SettingsStore::kKey, "Language", index); }

    std::filesystem::path bin, cache, data;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace tw::test

#pragma once
// A real history database in a folder of its own, with pages added by crc
// and the set of marked crcs read back.
#include "history/HistoryDatabase.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace tw::test {

class MarksFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedDialogs::Install();
        dir = MakeTempDir("data");
        MakeDatabase(dir);
        ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    }

    void add(int32_t crc, const std::string& url, const std::string& title = "Title", int withtitle = 1)
    {
        const std::string dt = "2026.02.03 04:05:06";
        db.InsertRecord(crc, dt, ComposeItem(url, title, dt), static_cast<int>(url.size()), 0, withtitle);
    }

    std::set<int32_t> marked()
    {
        std::set<int32_t> crcs;
        for (const auto& record : db.ListMarkedRecords())
            crcs.insert(record.crc);
        return crcs;
    }

    std::filesystem::path dir;
    HistoryDatabase db;
};

}  // namespace tw::test

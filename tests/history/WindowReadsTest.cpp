// The window's reads answer from the in-memory index exactly as the
// statements answer, also for the writes not yet committed.
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "history/WindowReads.h"
#include "ingest/UrlCrc.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Each test starts from a fresh database in its own temporary directory, so rows from one test
// never reach another.
class WindowReadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ScriptedDialogs::Install();
        dir = test::MakeTempDir("data");
        test::MakeDatabase(dir);
        ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
        // Opens a transaction before any write, so the test can leave writes uncommitted and still
        // read them.
        db.EnsureTransaction();
    }

    // A zero crc means the key is derived from the address; passing another address's key makes
    // two addresses share one row, and withtitle 0 stores an untitled row.
    void insert(const std::string& url, const std::string& dt, int withtitle = 1, int32_t crc = 0)
    {
        db.InsertRecord(crc ? crc : UrlCrc(url), dt, ComposeItem(url, "Title of " + url, dt),
                        static_cast<int>(url.size()), 0, withtitle);
    }

    std::filesystem::path dir;
    HistoryDatabase db;
};

TEST_F(WindowReadsTest, IndexAnswersAsTheStatements)
{
    insert("http://a.example/", "2024.01.02 10:00:00");
    insert("http://a.example/longer", "2024.03.04 10:00:00");
    insert("http://untitled.example/", "2025.06.07 10:00:00", 0);
    insert("http://gone.example/", "2023.01.01 00:00:00");
    // Two addresses with one key share a row: the other address is not it.
    insert("http://shared.example/first", "2024.05.05 05:05:05", 1, UrlCrc(std::string("http://shared.example/second")));
    db.CommitHistory();
    // The delete and the insert below stay uncommitted, so both read paths must see journalled
    // writes, not only committed rows.
    db.DeleteRecordByCrc(UrlCrc(std::string("http://gone.example/")));
    insert("http://uncommitted.example/", "2024.12.31 23:59:59");

    // The addresses cover an exact match, a prefix without the slash, a prefix of a longer path,
    // and untitled, deleted, shared-key, uncommitted and absent rows.
    const std::vector<std::string> urls = {
        "http://a.example/",          "http://a.example/longer",   "http://a.example",
        "http://a.example/long",      "http://untitled.example/",  "http://gone.example/",
        "http://shared.example/second", "http://uncommitted.example/", "http://none.example/",
    };
    struct Answers {
        std::vector<std::optional<int32_t>> crcs;
        std::vector<std::optional<std::string>> dates;
        RecordCounts counts;
        std::string latest;
    };
    auto read = [&] {
        Answers answers;
        for (const std::string& url : urls) {
            answers.crcs.push_back(FindPageCrc(db, url));
            auto page = FindStoredPage(db, UrlCrc(url));
            // Joining dt and item into one text makes a single comparison check both fields of the
            // stored page.
            answers.dates.push_back(page ? std::optional<std::string>(page->dt + "|" + page->item) : std::nullopt);
        }
        answers.counts = CountRecords(db);
        answers.latest = LatestVisitText(db);
        return answers;
    };
    ASSERT_FALSE(db.historyIndexLoaded());
    // With no index loaded, these reads are the statements' answers, which serve as the reference.
    Answers byStatement = read();
    db.LoadHistoryIndex();
    ASSERT_TRUE(db.historyIndexLoaded());
    insert("http://after-load.example/", "2026.01.01 00:00:00");
    Answers byIndex = read();
    db.DeleteRecordByCrc(UrlCrc(std::string("http://after-load.example/")));
    // Deleting the row added after the load should bring every count back to the statements'
    // answers.
    Answers byIndexAgain = read();

    for (size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        EXPECT_EQ(byIndex.crcs[i], byStatement.crcs[i]);
        EXPECT_EQ(byIndex.dates[i], byStatement.dates[i]);
    }
    EXPECT_EQ(byStatement.crcs[0], UrlCrc(std::string("http://a.example/")));
    EXPECT_FALSE(byStatement.crcs[4]) << "an untitled row is not shown";
    // Five rows remain after the delete: both a.example rows, the untitled, shared-key and
    // uncommitted rows; the untitled one is left out of titled, giving 4.
    EXPECT_EQ(byStatement.counts.titled, 4);
    EXPECT_EQ(byStatement.counts.all, 5);
    // The untitled row has the latest date, so untitled rows still count toward the latest visit.
    EXPECT_EQ(byStatement.latest, "2025.06.07 10:00:00");
    EXPECT_EQ(byIndex.counts.all, 6) << "a write after the load counts";
    EXPECT_EQ(byIndex.latest, "2026.01.01 00:00:00");
    EXPECT_EQ(byIndexAgain.counts.titled, byStatement.counts.titled);
    EXPECT_EQ(byIndexAgain.counts.all, byStatement.counts.all);
    EXPECT_EQ(byIndexAgain.latest, byStatement.latest);
    EXPECT_EQ(db.MaxDateText(), byIndexAgain.latest);
}

}  // namespace
}  // namespace tw

// One attachment used from two threads one after another, as the worker
// and the window use the history: what the rule in HistoryDatabase.h rests
// on.
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tw {
namespace {

void insertPage(HistoryDatabase& db, int32_t crc)
{
    std::string url = "http://t" + std::to_string(crc) + ".example/";
    std::string dt = "2026.04.01 10:00:00";
    db.InsertRecord(crc, dt, ComposeItem(url, "T", dt), static_cast<int>(url.size()), 0, 1);
}

// Opened on this thread, written and committed on another, read here again,
// then written here and read there: every handle stays valid on either
// thread, and each sees what the other committed.
TEST(HistoryDatabaseThreadTest, AnAttachmentServesTwoThreadsInTurn)
{
    std::filesystem::path dir = test::MakeTempDir("threads");
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    std::thread worker([&] {
        for (int32_t crc = 1; crc <= 500; ++crc)
            insertPage(db, crc);
        db.CommitHistory();
    });
    worker.join();
    EXPECT_EQ(db.CountAllRecords(), 500);
    insertPage(db, 501);
    db.CommitHistory();
    int seenThere = 0;
    std::thread reader([&] { seenThere = db.CountAllRecords(); });
    reader.join();
    EXPECT_EQ(seenThere, 501);
    db.CloseHistoryDatabase();

    HistoryDatabase again;
    ASSERT_TRUE(again.OpenHistoryDatabase(dir.string()));
    EXPECT_EQ(again.CountAllRecords(), 501) << "what both threads committed is durable";
}

// The window reads while the worker writes: a read waits for the
// statement in hand, the index takes the worker's rows when the window asks
// for it, and no row is lost or seen twice.
TEST(HistoryDatabaseThreadTest, WindowReadsBesideAWritingWorker)
{
    std::filesystem::path dir = test::MakeTempDir("beside");
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    HistoryQuery query(db);
    query.startDate = QDate(2000, 1, 1);
    query.stopDate = QDate(2100, 1, 1);
    query.RunHistoryQuery();
    std::atomic<bool> writing = true;
    std::thread worker([&] {
        for (int32_t crc = 1; crc <= 3000; ++crc) {
            insertPage(db, crc);
            if (crc % 300 == 0)
                db.CommitHistory();
        }
        db.CommitHistory();
        writing = false;
    });
    size_t lastCount = 0;
    while (writing) {
        query.RunHistoryQuery();
        EXPECT_GE(query.rows().size(), lastCount) << "rows only come";
        lastCount = query.rows().size();
        if (lastCount > 0) {
            EXPECT_EQ(db.FindCrcByUrl("http://t1.example/"), "1") << "the first page was written before any";
        }
    }
    worker.join();
    query.RunHistoryQuery();
    EXPECT_EQ(query.rows().size(), 3000u);
    EXPECT_EQ(db.CountTitledRecords(), 3000);
}

}  // namespace
}  // namespace tw

/*
 * Checks that the history index kept up by the journal answers as the SQL statement does after
 * each kind of write: rescans, queue checks, deletions, marks, clearing and mass replacements.
 * SetUp writes three cached pages and scans them. Each test then makes its writes and calls
 * expectAgreement, which compares index and statement for 36 query combinations and the index's
 * live rows with the record count. 36 is three words times three mark modes times two sort keys
 * times two orders.
 */
#include "history/HistoryQuery.h"
#include "ingest/QueueCheck.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "scan/ScanFixture.h"
#include "support/IndexComparison.h"

namespace tw::test {
namespace {

// After every kind of write the program makes, the index kept up by the
// journal answers as the statement does (and so as a freshly loaded index).
class IndexCoherenceTest : public ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        // A failed base setup leaves no usable database, so no pages are written.
        if (HasFailure())
            return;
        // The timestamps lie exactly a day (86400 s) apart, so the order by date is fixed.
        page("http://a.example/", Cp("Первая страница"), 1700000000);
        page("http://b.example/", "Second page", 1700086400);
        page("http://c.example/", Cp("третья"), 1700172800);
        scan();
        expectAgreement("the first load");
    }

    // Runs a cache scan inside its own transaction and commits it, as a full scan of the cache
    // folder is done.
    void scan()
    {
        CacheScan scan(*context);
        db.EnsureTransaction();
        scan.Run();
        db.CommitHistory();
    }

    // Every order and mark mode, with no pattern and with a word.
    void expectAgreement(const std::string& after)
    {
        SCOPED_TRACE("after " + after);
        // The empty word matches every row; "PAGE" and the third word are upper case because the
        // statement compares against upper(item).
        for (const std::string& word : {std::string(), std::string("PAGE"), Cp("СТРАН")})
            for (MarkMode mode : {MarkMode::All, MarkMode::MarkedOnly, MarkMode::UnmarkedOnly})
                for (const char* key : {"dt", "url"})
                    for (bool ascending : {false, true}) {
                        std::string difference = DifferenceFromStatement(db, [&](HistoryQuery& query) {
                            // Wrapping the word in % makes it match anywhere in the item, and
                            // makes the empty word match all rows.
                            query.FilterPattern = "%" + word + "%";
                            query.markMode = mode;
                            query.SortKey = key;
                            query.SortAscending = ascending;
                            // A range from 2000 to 2100 keeps the date filter from hiding any row,
                            // so only the word and mark mode select.
                            query.startDate = QDate(2000, 1, 1);
                            query.stopDate = QDate(2100, 1, 1);
                        });
                        // Names the combination that differed, since the nested loops share one
                        // scoped trace.
                        EXPECT_EQ(difference, "") << word << " " << key << " " << ascending << " "
                                                  << static_cast<int>(mode);
                    }
        ASSERT_TRUE(db.historyIndexLoaded());
        // Every live row in the index must be a record in the table, so the counts must be equal.
        EXPECT_EQ(static_cast<int>(db.historyIndex()->liveRows()), db.CountAllRecords());
    }

    // Rows are deleted and marked by this CRC of their URL, the same value given when inserting.
    int32_t crcOf(const std::string& url) { return UrlCrc(url); }
};

TEST_F(IndexCoherenceTest, ScanReplacesARowByOneRowAndAddsNewOnes)
{
    // Changes b's title and time and adds d: the rescan must replace b's row by one row, giving
    // four records, not five.
    page("http://b.example/", "Second page, changed", 1700200000);
    page("http://d.example/", "Fourth page", 1700300000);
    scan();
    expectAgreement("a rescan");
    EXPECT_EQ(db.CountAllRecords(), 4);
}

TEST_F(IndexCoherenceTest, QueueCheckAddsThePage)
{
    // The queue entry is the text returned for the new page, written under the Queue folder with a
    // .que extension.
    std::string file = page("http://e.example/", "Queued page", 1700400000);
    std::string queueDir = data.string() + "/Queue/";
    WriteFile(queueDir + "e.que", file);
    QueueCheck check(*context, queueDir, false);
    db.EnsureTransaction();
    // The check must report a changed history; otherwise nothing was added and the agreement below
    // would prove nothing.
    ASSERT_TRUE(check.RunQueueCheck(0, 1800000000).historyChanged);
    db.CommitHistory();
    expectAgreement("a queue check");
}

TEST_F(IndexCoherenceTest, DeletionsAndMarksShowBeforeTheNextCommit)
{
    // The grid's deletions and marks are committed only later; a query in
    // the same transaction already sees them.
    db.DeleteRecordByCrc(crcOf("http://a.example/"));
    expectAgreement("deleting a row");

    HistoryQuery query(db);
    query.startDate = QDate(2000, 1, 1);
    query.stopDate = QDate(2100, 1, 1);
    // The query runs after the deletion, so it already sees two rows.
    query.RunHistoryQuery();
    ASSERT_EQ(query.rows().size(), 2u);
    // Marks row 0 through the grid's path rather than through the database directly.
    query.setRowMark(0, true);
    EXPECT_TRUE(query.rows().marked(0)) << "the grid shows the new mark at once";
    expectAgreement("marking in the grid");

    // Loading a mark list: every mark cleared, then the list's pages marked.
    db.ClearAllMarks();
    db.SetMarkTrue(crcOf("http://c.example/"));
    expectAgreement("loading a mark list");
    // Committing must leave the index matching the statement as it did before the commit.
    db.CommitHistory();
    expectAgreement("the commit");
}

TEST_F(IndexCoherenceTest, ClearingTheHistoryAndFillingItAgain)
{
    HistoryQuery query(db);
    query.startDate = QDate(2000, 1, 1);
    query.stopDate = QDate(2100, 1, 1);
    query.RunHistoryQuery();
    ASSERT_EQ(query.rows().size(), 3u);

    // Clearing happens while a result is shown.
    db.DeleteAllRecords();
    // The shown rows keep their count and text until the query runs again.
    EXPECT_EQ(query.rows().size(), 3u) << "the shown result stays readable until the next run";
    EXPECT_EQ(query.rows().Title(0).empty(), false);
    expectAgreement("clearing");
    scan();
    expectAgreement("a scan after clearing");
    // Rerunning after the rescan shows the same three pages again.
    query.RunHistoryQuery();
    EXPECT_EQ(query.rows().size(), 3u);
}

TEST_F(IndexCoherenceTest, ManyReplacementsCompactTheIndex)
{
    // Enough replaced rows that the index drops its tombstones.
    for (int round = 0; round < 3; ++round) {
        db.EnsureTransaction();
        for (int i = 0; i < 1500; ++i) {
            std::string url = "http://many.example/" + std::to_string(i);
            // Each round gets its own day, such as "2026.01.01 10:00:00" for round 0 and
            // "2026.01.03 10:00:00" for round 2.
            std::string dt = "2026.01.0" + std::to_string(round + 1) + " 10:00:00";
            db.DeleteRecordByCrc(crcOf(url));
            db.InsertRecord(crcOf(url), dt, ComposeItem(url, "Page " + std::to_string(i), dt),
                            static_cast<int>(url.size()), 0, 1);
        }
        db.CommitHistory();
    }
    auto before = db.historyIndex();
    // With the replaced rows gone, the table holds exactly the live rows.
    EXPECT_EQ(before->table().size(), before->liveRows()) << "compacted when asked for";
    expectAgreement("many replacements");
}

}  // namespace
}  // namespace tw::test

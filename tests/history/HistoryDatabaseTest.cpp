/*
 * Tests for HistoryDatabase against real database files that test::MakeDatabase creates in a fresh
 * temporary directory. They cover the opening errors (missing, damaged, read-only, held by another
 * process), the one-time legacy upgrade, inserting, finding, marking and deleting records, exact
 * URL lookup, durability at commit, close and single changes, the init tool, date parsing, SIGTERM
 * handling and block inserts. A crash is simulated by detaching the attachment without committing,
 * so a reopen shows only what was already durable.
 */
#include "history/DatabaseCreator.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QProcess>
#include <QTest>

namespace tw {
namespace {

using test::Cp;

class HistoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages shown by the code under test collect here, so a test can check that opening
        // fails without showing anything itself.
        dialogs = &test::ScriptedDialogs::Install();
        // Fixed message texts let openingError be compared word for word; a damaged file, for
        // example, reads "Cannot open the history.\n\nDamaged.\n<path>".
        MessageCatalogue::instance().setText("Msg.DatabaseOpeningError", "Cannot open the history.");
        MessageCatalogue::instance().setText("Msg.DatabaseOpeningError2", "Damaged or held?");
        MessageCatalogue::instance().setText("Msg.DatabaseLocked", "Is another program using it?");
        MessageCatalogue::instance().setText("Msg.DatabaseReadOnly", "Read-only.");
        MessageCatalogue::instance().setText("Msg.DatabaseDamaged", "Damaged.");
        MessageCatalogue::instance().setText("Msg.Error", "Check the settings.");
        // Every test gets its own empty data directory, so no database or Lists folder carries
        // over from an earlier test.
        dir = test::MakeTempDir("data");
    }
    // Clearing the catalogue keeps these texts out of tests that run later in the same process.
    void TearDown() override { MessageCatalogue::instance().clear(); }

    // Passes the URL length as urllen so ItemUrl and ItemTitle can split the composed item again;
    // the mark argument is always 0 and withtitle defaults to 1.
    void insert(HistoryDatabase& db, int32_t crc, const std::string& url, const std::string& title,
                const std::string& dt, int withtitle = 1)
    {
        db.InsertRecord(crc, dt, ComposeItem(url, title, dt), static_cast<int>(url.size()), 0, withtitle);
    }

    // Gives the directory with a trailing slash; other tests pass dir.string() without one, so
    // both forms of the path are exercised.
    std::string dataPath() const { return dir.string() + "/"; }

    test::ScriptedDialogs* dialogs = nullptr;
    std::filesystem::path dir;
};

TEST_F(HistoryDatabaseTest, MissingFileNamesTheFullPath)
{
    HistoryDatabase db;
    // The directory holds no database, yet the error still names dir + "/TRACEWOOD.GDB", which
    // shows that the file name is joined with a slash.
    EXPECT_FALSE(db.OpenHistoryDatabase(dir.string()));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(dialogs->messages.empty()) << "the caller shows why";
    EXPECT_EQ(db.openingError(), "Cannot open the history. <" + dir.string() + "/TRACEWOOD.GDB>");
    // Closing twice, on a database that never opened, must do no harm, and counting then gives 0.
    db.CloseHistoryDatabase();
    db.CloseHistoryDatabase();
    EXPECT_EQ(db.CountAllRecords(), 0);
}

TEST_F(HistoryDatabaseTest, DamagedFileIsCalledDamaged)
{
    // Plain text stands where the database file should be, so the engine reaches the file but
    // cannot read it as a database.
    test::WriteFile(dir / "TRACEWOOD.GDB", "this is not a database");
    HistoryDatabase db;
    EXPECT_FALSE(db.OpenHistoryDatabase(dataPath()));
    EXPECT_EQ(db.openingError(), "Cannot open the history.\n\nDamaged.\n<" + dataPath() + "TRACEWOOD.GDB>");
}

// A database on a disk mounted read-only is not called damaged or busy.
TEST_F(HistoryDatabaseTest, ReadOnlyDiskIsNamed)
{
    std::filesystem::path mountPoint = test::MakeTempDir("ro");
    std::string target = mountPoint.string();
    // Mounting needs privileges the test machine may lack; without them the test skips rather than
    // fails.
    if (std::system(("mount -t tmpfs -o size=8m tmpfs '" + target + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine does not allow mounting a file system";
    test::MakeDatabase(mountPoint);
    // The database is made while the mount is writable and then remounted read-only, so the file
    // exists but cannot be written.
    ASSERT_EQ(std::system(("mount -o remount,ro '" + target + "'").c_str()), 0);
    HistoryDatabase db;
    bool opened = db.OpenHistoryDatabase(target);
    // Closing before umount keeps the mount from being busy; the result is checked only after the
    // unmount so that a failed check cannot leave it mounted.
    db.CloseHistoryDatabase();
    std::system(("umount '" + target + "'").c_str());
    EXPECT_FALSE(opened);
    EXPECT_NE(db.openingError().find("Read-only.\n<"), std::string::npos) << db.openingError();
}

TEST_F(HistoryDatabaseTest, FileHeldByAnotherProcessIsCalledBusy)
{
    test::MakeDatabase(dir);
    // Another program keeps the file open in its own embedded engine.
    QProcess holder;
    // isql-fb attaches the same file in its own embedded engine; the read below waits for the
    // query's answer, which proves the file is held before the open is tried.
    holder.start("isql-fb", {"-q", "-u", "sysdba", "-p", "x", QString::fromStdString(dataPath() + "TRACEWOOD.GDB")});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("select count(*) from tracewood;\n");
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();

    HistoryDatabase db;
    EXPECT_FALSE(db.OpenHistoryDatabase(dataPath()));
    EXPECT_NE(db.openingError().find("Is another program using it?\n<" + dataPath() + "TRACEWOOD.GDB>"),
              std::string::npos);

    // Ending the other program frees the file, and the same HistoryDatabase object must then open
    // it after its earlier failure.
    holder.write("quit;\n");
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    EXPECT_TRUE(db.OpenHistoryDatabase(dataPath())) << "free again once the other program has gone";
}

TEST_F(HistoryDatabaseTest, LegacyTableIsUpgradedOnce)
{
    // The legacy table has no mark column, and no Lists directory exists yet, which lets the
    // upgrade be seen.
    test::MakeDatabase(dir, /*legacy=*/true);
    ASSERT_FALSE(std::filesystem::exists(dir / "Lists"));
    {
        // Rows written by an older program, with no mark column.
        fb::Attachment a;
        a.attach(dataPath() + "TRACEWOOD.GDB", HistoryDatabase::kConnectionParams);
        fb::Transaction tr(a);
        // Six values: crc, dt, item, urllen, then 0 and 1, and no mark, as an older program wrote
        // them.
        fb::Statement s(a, tr, "insert into tracewood values(?, ?, ?, ?, 0, 1)");
        for (int i = 1; i <= 3; ++i) {
            std::string dt = "2025.01.0" + std::to_string(i) + " 10:00:00";
            std::string url = "http://old/" + std::to_string(i);
            s.bind(0, i);
            s.bind(1, dt);
            s.bind(2, ComposeItem(url, "Old", dt));
            s.bind(3, static_cast<int32_t>(url.size()));
            s.execute();
        }
        tr.commit();
    }

    {
        HistoryDatabase db;
        ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
        // The first open upgrades: Lists appears, and startDate is the earliest row's date,
        // 2025.01.01 of the three rows.
        EXPECT_TRUE(db.upgraded());
        EXPECT_TRUE(std::filesystem::is_directory(dir / "Lists"));
        EXPECT_EQ(db.startDate(), QDate(2025, 1, 1));
        EXPECT_EQ(db.stopDate(), QDate::currentDate());
        // Simulate a crash: the upgrade must already be durable.
        db.attachment().detach();
    }
    {
        fb::Attachment a;
        a.attach(dataPath() + "TRACEWOOD.GDB", HistoryDatabase::kConnectionParams);
        fb::Transaction tr(a);
        // Counts all rows and those marked F in one query, read through a separate attachment
        // after the crash.
        fb::Statement s(a, tr, "select count(*), sum(case when mark = 'F' then 1 else 0 end) from tracewood");
        s.execute();
        ASSERT_TRUE(s.fetch());
        EXPECT_EQ(s.asInt(0), 3);
        EXPECT_EQ(s.asInt(1), 3) << "every old row reads F";
    }
    // With Lists removed, a second upgrade would create it again, so its absence below proves the
    // upgrade did not run twice.
    std::filesystem::remove(dir / "Lists");
    HistoryDatabase again;
    ASSERT_TRUE(again.OpenHistoryDatabase(dataPath()));
    EXPECT_FALSE(again.upgraded());
    EXPECT_FALSE(std::filesystem::exists(dir / "Lists")) << "a second start does none of it";
}

TEST_F(HistoryDatabaseTest, EmptyTableStartsAtTheZeroDate)
{
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));  // without the trailing "/"
    EXPECT_FALSE(db.upgraded());
    // An empty table starts at the zero date 1899-12-30, and its latest date text is empty.
    EXPECT_EQ(db.startDate(), QDate(1899, 12, 30));
    EXPECT_EQ(db.CountAllRecords(), 0);
    EXPECT_EQ(db.MaxDateText(), "");
}

TEST_F(HistoryDatabaseTest, InsertFindCountAndMarks)
{
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    // Set by hand to show that each insert adds one and each delete takes one: 10 + 3 = 13, then
    // 13 - 1 = 12.
    db.LiveRecordCount = 10;

    std::string longTitle(500, 'T');
    // A negative crc is accepted as a key; the 500-character title shows the cut at 426.
    insert(db, -5, "http://a.com/long", longTitle, "2026.03.01 12:00:00");
    insert(db, 7, "http://a.com/page", Cp("Страница"), "2026.03.02 12:00:00");
    // withtitle 0 leaves this record out of CountTitledRecords, giving 2 of 3.
    insert(db, 8, "http://a.com/untitled", "", "2026.03.03 12:00:00", 0);
    EXPECT_EQ(db.LiveRecordCount, 13);
    EXPECT_EQ(db.CountAllRecords(), 3);
    EXPECT_EQ(db.CountTitledRecords(), 2);
    EXPECT_EQ(db.MinDateText(), "2026.03.01 12:00:00");
    EXPECT_EQ(db.MaxDateText(), "2026.03.03 12:00:00");

    auto page = db.FindRecordByCrc(-5);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dt, "2026.03.01 12:00:00");
    EXPECT_EQ(ItemUrl(page->item, page->urllen), "http://a.com/long");
    EXPECT_EQ(ItemTitle(page->item, page->urllen), std::string(426, 'T')) << "a title is cut to 426 characters";
    EXPECT_EQ(ItemDt(page->item), page->dt);
    EXPECT_EQ(ItemTitle(db.FindRecordByCrc(7)->item, 17), Cp("Страница")) << "code-page text survives";
    EXPECT_FALSE(db.FindRecordByCrc(999));

    // Only crc 7 is marked, and ClearAllMarks then empties the marked list.
    db.SetMarkTrue(7);
    EXPECT_EQ(db.ListMarkedRecords().size(), 1u);
    EXPECT_EQ(db.ListMarkedRecords()[0].crc, 7);
    db.ClearAllMarks();
    EXPECT_TRUE(db.ListMarkedRecords().empty());

    db.DeleteRecordByCrc(8);
    EXPECT_EQ(db.LiveRecordCount, 12);
    EXPECT_EQ(db.CountAllRecords(), 2);
    db.DeleteAllRecords();
    EXPECT_EQ(db.CountAllRecords(), 0);
}

TEST_F(HistoryDatabaseTest, FindCrcByUrlNeedsAnExactTitledMatch)
{
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    insert(db, 1, "http://site/page-longer", "Long", "2026.01.01 00:00:00");
    insert(db, 2, "http://site/untitled", "", "2026.01.01 00:00:00", 0);
    insert(db, 3, "http://site/a_c", "Underscore", "2026.01.01 00:00:00");
    insert(db, 4, "http://site/Case", "Case", "2026.01.01 00:00:00");

    struct Case {
        const char* url;
        const char* expected;
    };
    // Only an exact, titled URL matches: no prefix, no untitled page, "_" and "%" taken literally,
    // and letter case must agree.
    for (const Case& c : std::vector<Case>{{"http://site/page-longer", "1"},
                                           {"http://site/page", ""},  // a prefix of a longer URL
                                           {"http://site/untitled", ""},
                                           {"http://site/a_c", "3"},
                                           {"http://site/abc", ""},  // "_" matched only as a wildcard
                                           {"http://site/a%", ""},
                                           {"http://site/case", ""}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(db.FindCrcByUrl(c.url), c.expected);
    }
}

TEST_F(HistoryDatabaseTest, ChangesBecomeDurableAtCommitAndAtClose)
{
    test::MakeDatabase(dir);
    {
        HistoryDatabase db;
        ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
        insert(db, 1, "http://kept/", "Kept", "2026.01.01 00:00:00");
        // Row 1 is committed; row 2 is still pending when the detach below simulates the crash, so
        // the reopen finds 1 and not 2.
        db.CommitHistory();
        insert(db, 2, "http://lost/", "Lost", "2026.01.01 00:00:00");
        db.attachment().detach();  // a crash before the next commit point
    }
    {
        HistoryDatabase db;
        ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
        EXPECT_TRUE(db.FindRecordByCrc(1));
        EXPECT_FALSE(db.FindRecordByCrc(2));
        insert(db, 3, "http://closed/", "Closed", "2026.01.01 00:00:00");
        // Closing commits the pending row 3 without an explicit CommitHistory.
        db.CloseHistoryDatabase();
    }
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    EXPECT_TRUE(db.FindRecordByCrc(3)) << "closing commits";
}

// A change that fails half way is undone whole; what was pending before it
// is kept (committed first), and a change that succeeds is durable at once.
TEST_F(HistoryDatabaseTest, OneChangeCommitsWholeOrNotAtAll)
{
    test::MakeDatabase(dir);
    {
        HistoryDatabase db;
        ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
        insert(db, 1, "http://one/", "One", "2026.01.01 00:00:00");
        insert(db, 2, "http://two/", "Two", "2026.01.01 00:00:00");
        // This pending mark is committed before the change begins, so it survives the throw while
        // ClearAllMarks and the mark on 2 are undone.
        db.SetMarkTrue(1);  // pending
        EXPECT_THROW(db.CommitAsOneChange([&] {
            db.ClearAllMarks();
            db.SetMarkTrue(2);
            throw fb::Error("the disk is full", 0);
        }),
                     fb::Error);
        ASSERT_EQ(db.ListMarkedRecords().size(), 1u);
        EXPECT_EQ(db.ListMarkedRecords()[0].crc, 1);

        // A change that succeeds is durable at once: after the detach, the reopen lists both
        // marks.
        db.CommitAsOneChange([&] { db.SetMarkTrue(2); });
        db.attachment().detach();  // a crash right after
    }
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    EXPECT_EQ(db.CountAllRecords(), 2);
    EXPECT_EQ(db.ListMarkedRecords().size(), 2u);
}

TEST_F(HistoryDatabaseTest, InitdbRefusesToOverwrite)
{
    test::MakeDatabase(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Queue"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Lists"));
    auto size = std::filesystem::file_size(dir / "TRACEWOOD.GDB");
    std::string output;
    // The init tool exits with 2 and says "already exists" for an existing database, leaving its
    // size unchanged; with no argument it exits with 1.
    EXPECT_EQ(test::RunCommand((test::BinDir() / "tracewood-initdb").string() + " " + dir.string(), &output), 2);
    EXPECT_NE(output.find("already exists"), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::file_size(dir / "TRACEWOOD.GDB"), size);
    EXPECT_EQ(test::RunCommand((test::BinDir() / "tracewood-initdb").string(), &output), 1) << "usage";
}

TEST(HistoryRecordTest, ParseDateText)
{
    struct Case {
        const char* text;
        QDate expected;
    };
    QDate zero(1899, 12, 30);
    // A date needs yyyy.mm.dd with two-digit month and day and a real calendar day: 2024.02.29
    // passes as a leap day, 2023.02.29, month 13, year 0000 and empty text give the zero date.
    for (const Case& c : std::vector<Case>{{"2026.12.11 10:00:00", QDate(2026, 12, 11)},
                                           {"2024.02.29", QDate(2024, 2, 29)},
                                           {"2023.02.29", zero},
                                           {"2026.13.01", zero},
                                           {"2026.1.01", zero},
                                           {"20x6.01.01", zero},
                                           {"2026.01.0", zero},
                                           {"", zero},
                                           {"0000.01.01", zero}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDateText(c.text), c.expected);
    }
}

}  // namespace
}  // namespace tw

#include "platform/TerminationSignals.h"
#include <QSignalSpy>
#include <csignal>

namespace tw {
namespace {

// The database client installs its own SIGTERM handler when it attaches and
// shuts every connection down from it; the program's handler must win so
// that it can still commit what is pending.
TEST_F(HistoryDatabaseTest, SigtermLeavesTheConnectionToTheProgram)
{
    test::MakeDatabase(dir);
    TerminationSignals termination;
    // The spy counts terminationRequested, so the test can see that the program's handler, not the
    // client's, took the signal.
    QSignalSpy requested(&termination, &TerminationSignals::terminationRequested);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    insert(db, 5, "http://pending/", "Pending", "2026.01.01 00:00:00");
    ::raise(SIGTERM);
    // One request within five seconds shows the handler ran once.
    EXPECT_TRUE(test::WaitUntil([&] { return requested.count() == 1; }, 5000));
    QTest::qWait(300);  // time for a shutdown thread, were there one
    // The commit still succeeds and keeps the pending row, so the signal did not close the
    // connection.
    EXPECT_NO_THROW(db.CommitHistory());
    EXPECT_EQ(db.CountAllRecords(), 1);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The scan's rows go in blocks of one statement each: what they store, and
// what the index learns, must be what rows inserted one by one give.
TEST_F(HistoryDatabaseTest, RowsInBlocksAreStoredAsSingleRowsAre)
{
    test::MakeDatabase(dir);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    // The index is loaded first so that the block rows' journal can be applied to it at the end.
    db.LoadHistoryIndex();
    std::string everyByte;
    for (int byte = 0x20; byte <= 0xFF; ++byte)
        if (byte != 0x98)  // no character in windows-1251
            everyByte += static_cast<char>(byte);
    std::vector<HistoryRecord> rows;
    // Two full blocks plus five, so the last block is partial: both block sizes are stored.
    const size_t count = 2 * HistoryDatabase::kInsertBlock + 5;
    for (size_t i = 0; i < count; ++i) {
        std::string url = "http://a.com/" + std::to_string(i);
        std::string title = i % 3 ? Cp("Страница ") + std::to_string(i) : everyByte;
        std::string dt = "2026.03." + std::to_string(10 + i % 18) + " 12:00:00";
        // Block rows use crc i and single rows crc 1000 + i with the same dt, item and urllen;
        // only the mark differs (i % 2 against 0), so mark is not compared.
        rows.push_back({static_cast<int32_t>(i), dt, ComposeItem(url, title, dt), static_cast<int>(url.size()),
                        static_cast<int>(i % 2), i % 5 ? 1 : 0});
        insert(db, static_cast<int32_t>(1000 + i), url, title, dt, i % 5 ? 1 : 0);
    }
    int before = db.LiveRecordCount;
    db.InsertRecords(rows);
    // A block insert raises the live count by one per row, as single inserts do.
    EXPECT_EQ(db.LiveRecordCount, before + static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        auto block = db.FindRecordByCrc(static_cast<int32_t>(i));
        auto single = db.FindRecordByCrc(static_cast<int32_t>(1000 + i));
        ASSERT_TRUE(block && single) << i;
        EXPECT_EQ(block->dt, single->dt);
        EXPECT_EQ(block->item, single->item) << i;
        EXPECT_EQ(block->urllen, single->urllen);
    }
    db.ApplyJournalToIndex();
    // The index takes rows from both paths, giving 2 × count entries.
    EXPECT_EQ(db.historyIndex()->table().size(), 2 * count);
}

// A row that fails in a block is named, the rows before it stay, and the
// rows after it are not written.
TEST_F(HistoryDatabaseTest, AFailedRowOfABlockIsNamed)
{
    test::MakeDatabase(dir);
    {
        // The engine itself refuses the row with the key 5.
        fb::Attachment attachment;
        attachment.attach(dataPath() + HistoryDatabase::kFileName, HistoryDatabase::kConnectionParams);
        fb::Transaction transaction(attachment);
        // A check constraint makes the engine itself refuse crc 5, so the failure comes from
        // storing, not from the test.
        fb::Statement(attachment, transaction, "alter table tracewood add constraint no_five check (crc <> 5)")
            .execute();
        transaction.commit();
    }
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dataPath()));
    std::vector<HistoryRecord> rows;
    // Keys run from 0 to kInsertBlock + 2, so key 5 lies in the first block and rows follow it in
    // that block and in the next.
    for (size_t i = 0; i < HistoryDatabase::kInsertBlock + 3; ++i)
        rows.push_back({static_cast<int32_t>(i), "2026.03.01 12:00:00", "http://a.com/2026.03.01 12:00:00", 12, 0, 0});
    try {
        db.InsertRecords(rows);
        FAIL() << "the row that cannot be stored was taken";
    } catch (const HistoryDatabase::InsertFailed& e) {
        // The failed row is named by its index, 5; rows 0–4 stay stored, so the count below is 5
        // and nothing after row 5 is written.
        EXPECT_EQ(e.failedRow, 5u);
    }
    EXPECT_EQ(db.CountAllRecords(), 5);
    // An item of 2501 characters and a 20-character date are refused before storing, while an item
    // of 2500 characters fits.
    EXPECT_THROW(db.CheckRecordFits("2026.03.01 12:00:00", std::string(2501, 'x')), fb::ValueTooLong);
    EXPECT_THROW(db.CheckRecordFits(std::string(20, '1'), "x"), fb::ValueTooLong);
    EXPECT_NO_THROW(db.CheckRecordFits("2026.03.01 12:00:00", std::string(2500, 'x')));
}

}  // namespace
}  // namespace tw

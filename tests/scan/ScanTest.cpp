/*
 * Runs whole scans of a temporary cache through CacheScan and checks what lands in the history
 * database and the error log. It then exercises the lower layers directly: StoredDates against the
 * database's own look-up by crc, ScanWalk with the stored dates handed over late, and QueueCheck
 * over a queue folder. Rows are keyed by the URL's crc, so two URLs with one crc meet in a single
 * row, and the newer file decides its content. The tests compare the scan's counters
 * (ScannedFileCount, stats.rowsAdded, rowsReplaced, errors). Several call Run a second time on the
 * same CacheScan to test a rescan.
 */
#include "history/Firebird.h"
#include "ingest/FileDates.h"
#include "ingest/QueueCheck.h"
#include "ingest/ScanWalk.h"
#include "ingest/UrlCrc.h"
#include "platform/FileAttributes.h"
#include "scan/ScanFixture.h"

#include <zlib.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>


namespace tw::test {

// Forwards to UrlCrc, so the fixture header needs only the declaration.
int32_t ScanFixture::UrlCrcOf(const std::string& url) { return UrlCrc(url); }

namespace {

using ScanTest = ScanFixture;

TEST_F(ScanTest, FirstScanRecordsEveryIncludedPage)
{
    page("http://example.com/", "Home");
    page("http://example.com/a/b/c.html", "Deep");
    page("http://example.com/untitled", "");
    page("http://example.com/app.js", "Script");
    CacheScan scan(*context);
    scan.Run();
    // ScannedFileCount counts all four files, including the .js file that the reader's "js,css"
    // list keeps out of the database.
    EXPECT_EQ(scan.ScannedFileCount, 4);
    EXPECT_EQ(scan.stats.rowsAdded, 3);
    EXPECT_EQ(db.CountAllRecords(), 3);
    // Three rows but two titled: the page with an empty title is still recorded.
    EXPECT_EQ(db.CountTitledRecords(), 2);
    EXPECT_EQ(titleOf("http://example.com/a/b/c.html"), "Deep");
    EXPECT_EQ(titleOf("http://example.com/app.js"), "<none>") << "excluded extension";
    auto stored = db.FindRecordByCrc(UrlCrcOf("http://example.com/"));
    ASSERT_TRUE(stored);
    // The stored dt is the file's modification time in FormatFileTime form; page() wrote
    // 1700000000.
    EXPECT_EQ(stored->dt, FormatFileTime(1700000000));
}

// A folder whose entries take several reads, with subfolders listed in
// between (each deeper level reads into a buffer of its own).
TEST_F(ScanTest, AFolderOfManyEntriesAndItsSubfoldersAreListedWhole)
{
    const std::string longName(90, 'n');
    std::set<int32_t> expected;
    // i = 0, 100, ..., 600 each add one deep page, so 700 flat pages plus 7 deep ones give 707
    // expected crcs.
    for (int i = 0; i < 700; ++i) {
        std::string url = "http://example.com/" + longName + std::to_string(i) + ".html";
        page(url, "Page");
        expected.insert(UrlCrcOf(url));
        if (i % 100 == 0) {
            std::string deep = "http://example.com/sub" + std::to_string(i) + "/a/b/page.html";
            page(deep, "Deep");
            expected.insert(UrlCrcOf(deep));
        }
    }
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(scan.stats.errors, 0);
    // The comparison is with the set's size, not 707, so a crc shared by two of these URLs would
    // still be counted once.
    EXPECT_EQ(scan.stats.rowsAdded, static_cast<long long>(expected.size()));
    for (int32_t crc : expected)
        EXPECT_TRUE(db.FindRecordByCrc(crc)) << crc;
}

TEST_F(ScanTest, RescanOfAnUnchangedCacheReadsNothing)
{
    std::string path = page("http://example.com/page", "Original");
    CacheScan scan(*context);
    scan.Run();
    ASSERT_EQ(scan.stats.rowsAdded, 1);
    // Same time stamp, different content: an unchanged page is never read.
    WriteFile(path, "<title>Changed</title>");
    setTimes(path, 1700000000, 1700000000);
    // LiveRecordCount is seeded from the database so the test can show the rescan leaves it at 1.
    db.LiveRecordCount = db.CountTitledRecords();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    scan.Run();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // ctime changes on any metadata write, including restoring times with utime, so an equal value
    // shows the scan did not touch the file.
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "an unread file is not touched at all";
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(scan.stats.rowsAdded + scan.stats.rowsReplaced, 0);
    EXPECT_EQ(db.LiveRecordCount, 1);
    EXPECT_EQ(titleOf("http://example.com/page"), "Original");
}

TEST_F(ScanTest, NewerFileReplacesTheRowAndClearsItsMark)
{
    std::string path = page("http://example.com/page", "Old");
    CacheScan scan(*context);
    scan.Run();
    // The row is marked before the rescan, so the replacement must clear the mark.
    db.SetMarkTrue(UrlCrcOf("http://example.com/page"));
    // 100 seconds later than the stored date, so the file counts as newer and its row is replaced,
    // not added.
    page("http://example.com/page", "New", 1700000100);
    scan.Run();
    EXPECT_EQ(scan.stats.rowsReplaced, 1);
    EXPECT_EQ(titleOf("http://example.com/page"), "New");
    EXPECT_TRUE(db.ListMarkedRecords().empty()) << "the replaced row is unmarked";
    EXPECT_EQ(db.CountAllRecords(), 1);
}

TEST_F(ScanTest, UrlsWithTheSameCrcShareOneRowAndTheNewerWins)
{
    // Two addresses whose keys collide.
    const std::string first = "http://collide.example/p1108";
    const std::string second = "http://collide.example/p10451002";
    // This guards the test's precondition; without a real collision the rest proves nothing.
    ASSERT_EQ(UrlCrc(first), UrlCrc(second));
    page(first, "First", 1700000000);
    // The second file is 500 seconds newer, so its URL must own the shared row.
    page(second, "Second", 1700000500);
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(db.CountAllRecords(), 1);
    auto stored = db.FindRecordByCrc(UrlCrc(first));
    ASSERT_TRUE(stored);
    // ItemUrl takes the URL back out of the stored item, using urllen for its length.
    EXPECT_EQ(ItemUrl(stored->item, stored->urllen), second);
}

// The files of a folder are read by several threads in groups: two files
// of one key far apart in the listing still leave the newer one's row,
// whichever is listed first, in a first scan and when one of them becomes
// newer later.
TEST_F(ScanTest, FilesOfOneKeyReadApartLeaveTheNewerOnesRow)
{
    const std::string first = "http://collide.example/p1108";
    const std::string second = "http://collide.example/p10451002";
    for (int i = 0; i < 400; ++i)
        page("http://collide.example/filler" + std::to_string(i), "Filler");
    struct Case {
        std::time_t firstTime, secondTime;
        const std::string& winner;
    };
    // The two cases swap which file is newer, so the expected winner is second in one case and
    // first in the other.
    for (const Case& c : {Case{1700000000, 1700000500, second}, Case{1700000500, 1700000000, first}}) {
        // Clearing and committing gives each case a first scan over an empty table.
        db.DeleteAllRecords();
        db.CommitHistory();
        page(first, "First", c.firstTime);
        page(second, "Second", c.secondTime);
        CacheScan scan(*context);
        scan.Run();
        EXPECT_EQ(db.CountAllRecords(), 401);
        auto stored = db.FindRecordByCrc(UrlCrc(first));
        ASSERT_TRUE(stored);
        EXPECT_EQ(ItemUrl(stored->item, stored->urllen), c.winner);

        // The address comparison works because winner is bound to the very objects first or
        // second.
        const std::string& loser = &c.winner == &first ? second : first;
        // 1700001000 is newer than both earlier times, so the rescan must replace the shared row
        // exactly once, with the loser's URL.
        page(loser, "Now newest", 1700001000);
        scan.Run();
        EXPECT_EQ(scan.stats.rowsReplaced, 1);
        stored = db.FindRecordByCrc(UrlCrc(first));
        ASSERT_TRUE(stored);
        EXPECT_EQ(ItemUrl(stored->item, stored->urllen), loser);
        EXPECT_EQ(db.CountAllRecords(), 401);
    }
}

// The stored dates a scan compares with answer as the look-up by crc does:
// for keys that share their slots, a crc stored twice, a dt that is not in
// the stored form, and a crc without a row.
TEST_F(ScanTest, StoredDatesAnswerAsTheLookUpByCrc)
{
    std::vector<int32_t> crcs;
    for (int32_t i = 0; i < 3000; ++i)
        crcs.push_back(i * 65536 + (i % 7));  // many land in the same slots
    for (size_t i = 0; i < crcs.size(); ++i)
        db.InsertRecord(crcs[i], FormatFileTime(1700000000 + static_cast<std::time_t>(i)), ComposeItem("u", "t", ""), 1,
                        0, 1);
    // crcs[5] gets a second row dated 1800000000. StoredDates must answer with whichever dt
    // db.StoredDate picks.
    db.InsertRecord(crcs[5], FormatFileTime(1800000000), ComposeItem("u", "t", ""), 1, 0, 1);  // a second row
    // -7 lies outside the non-negative generated keys, and its dt is not in FormatFileTime form.
    db.InsertRecord(-7, "garbage", ComposeItem("u", "t", ""), 1, 0, 1);
    crcs.push_back(-7);
    db.CommitHistory();
    StoredDates dates;
    dates.load(db);
    LocalTimeKeys keys;
    for (int32_t crc : crcs) {
        std::optional<HistoryDatabase::DateText> stored = db.StoredDate(crc);
        std::optional<StoredDates::Row> row = dates.find(crc);
        ASSERT_TRUE(stored && row) << crc;
        for (std::time_t t : {std::time_t(1700000000), std::time_t(1700001000), std::time_t(1800000000)})
            EXPECT_EQ(dates.isNewer(*row, t, keys), FormatFileTime(t) > stored->view()) << crc << " at " << t;
    }
    // 123456789 is 1883*65536 + 52501; the remainder is not 0 to 6, so no row has this crc.
    EXPECT_FALSE(dates.find(123456789));
}

// The walk's readers name the files and take their status while the rows'
// dates are still being read, and let their folders go meanwhile: what
// they decide once the dates come is what they decide when the dates are
// there from the start.
TEST_F(ScanTest, DatesThatComeLateChangeNothingTheWalkDecides)
{
    struct File {
        std::string url;
        std::time_t rowTime;   // 0: no row when the walk begins
        std::time_t fileTime;
        WalkedEntry::Kind kind;
        std::string title;  // when read
    };
    std::vector<File> files;
    // 150 rounds of four kinds give 600 files spread over several folders, d0 to d8.
    for (int i = 0; i < 150; ++i) {
        std::string n = std::to_string(i);
        // No row, so the file is read.
        files.push_back({"http://late.example/d" + std::to_string(i % 9) + "/new" + n, 0, 1700000000,
                         WalkedEntry::Kind::Read, "New " + n});
        // Same time as its row, so it is left unread.
        files.push_back({"http://late.example/d" + std::to_string(i % 7) + "/same" + n, 1700000000, 1700000000,
                         WalkedEntry::Kind::Unchanged, ""});
        // 100 seconds newer than its row, so it is read again.
        files.push_back({"http://late.example/d" + std::to_string(i % 5) + "/newer" + n, 1700000000, 1700000100,
                         WalkedEntry::Kind::Read, "Newer " + n});
        // An excluded .js file stays unread although it has no row.
        files.push_back({"http://late.example/d" + std::to_string(i % 3) + "/s" + n + ".js", 0, 1700000000,
                         WalkedEntry::Kind::Unchanged, ""});
    }
    std::map<std::string, const File*> byPath;
    for (const File& file : files) {
        // Maps each cache path page() returns to its case. "x" fills the title of files that are
        // never read.
        byPath[page(file.url, file.title.empty() ? "x" : file.title, file.fileTime)] = &file;
        if (file.rowTime)
            db.InsertRecord(UrlCrc(file.url), FormatFileTime(file.rowTime), ComposeItem(file.url, "Old", ""),
                            static_cast<int>(file.url.size()), 0, 1);
    }
    db.CommitHistory();
    StoredDates dates;
    dates.load(db);

    // The same decisions must come out whether the dates arrive at once or 300 ms after the walk
    // has started.
    for (auto late : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
        SCOPED_TRACE(late.count());
        ScanWalk walk(*context, cache);
        if (late.count() > 0)
            std::this_thread::sleep_for(late);  // every file named and looked at by now
        walk.datesReady(dates);
        std::vector<WalkedEntry> taken, all;
        // Entries are gathered until take returns false; all 600 must be among them.
        while (walk.take(taken, std::chrono::milliseconds(50)))
            std::move(taken.begin(), taken.end(), std::back_inserter(all));
        ASSERT_EQ(all.size(), files.size());
        for (const WalkedEntry& entry : all) {
            ASSERT_TRUE(byPath.count(entry.path)) << entry.path;
            const File& file = *byPath[entry.path];
            EXPECT_EQ(entry.kind, file.kind) << entry.path;
            // hadRow must follow the dates handed over, even when the file's status was taken
            // before they came.
            EXPECT_EQ(entry.hadRow, file.rowTime != 0) << entry.path;
            if (file.kind == WalkedEntry::Kind::Read) {
                EXPECT_EQ(entry.content.title, file.title) << entry.path;
                EXPECT_EQ(entry.content.dt, FormatFileTime(file.fileTime)) << entry.path;
            }
        }
    }
}

TEST_F(ScanTest, StopInADeepFolderEndsAfterTheCurrentEntry)
{
    for (int i = 0; i < 5; ++i)
        page("http://deep.example/a/b/c/d/p" + std::to_string(i), "Deep " + std::to_string(i));
    for (int i = 0; i < 5; ++i)
        page("http://other.example/p" + std::to_string(i), "Other " + std::to_string(i));
    CacheScan scan(*context);
    long long seenAtStop = -1;
    scan.onProgress = [&](const std::string& caption) {
        // The caption shows the deep folder path with "#" after each folder name. The stop is
        // requested from inside the progress callback.
        if (seenAtStop < 0 && caption.find("/a#/b#/c#/d#/") != std::string::npos) {
            scan.StopRequested = true;
            seenAtStop = scan.ScannedFileCount;
        }
    };
    scan.Run();
    ASSERT_GT(seenAtStop, 0);
    EXPECT_EQ(scan.ScannedFileCount, seenAtStop) << "no entry after the one in hand";
    // Every page is new, so each counted file, including the one in hand at the stop, must have
    // added a row.
    EXPECT_EQ(scan.stats.rowsAdded, seenAtStop) << "the entry in hand is still recorded";
}

TEST_F(ScanTest, HiddenAndSystemFilesAreScannedAndSystemFilesDecompressed)
{
    std::string hidden = page("http://example.com/.hidden", "Hidden page");
    // The path is taken from the naming library, but the file is written gzip-compressed instead
    // of through page().
    std::string zipped = naming->Url2FileName(cache, "http://example.com/zipped");
    {
        std::filesystem::create_directories(std::filesystem::path(zipped).parent_path());
        gzFile gz = gzopen(zipped.c_str(), "wb");
        std::string html = "<html><title>Compressed page</title></html>";
        gzwrite(gz, html.data(), static_cast<unsigned>(html.size()));
        gzclose(gz);
    }
    // On a file system without extended attributes the test is skipped, not failed.
    if (!SetSystemFile(zipped, true))
        GTEST_SKIP() << "no extended attributes on this file system";
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(titleOf("http://example.com/.hidden"), "Hidden page");
    EXPECT_EQ(titleOf("http://example.com/zipped"), "Compressed page");
    (void)hidden;
}

TEST_F(ScanTest, LastAccessTimesAreKept)
{
    std::vector<std::string> paths = {page("http://example.com/1", "One"), page("http://example.com/2", "Two")};
    // The access time is set well before the modification time, so any update by the scan's reads
    // would show.
    for (const auto& p : paths)
        setTimes(p, 1600000000, 1700000000);
    CacheScan scan(*context);
    scan.Run();
    ASSERT_EQ(scan.stats.rowsAdded, 2);
    for (const auto& p : paths) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_atime, 1600000000) << p;
        EXPECT_EQ(st.st_mtime, 1700000000) << p;
    }
}

TEST_F(ScanTest, LinkLoopsAreNotFollowedAndLinkedFilesAreRead)
{
    std::string path = page("http://links.example/target", "Target");
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // Two loops: one folder links to itself, and one link points back to the cache root. The scan
    // must end and record the target once.
    std::filesystem::create_directory_symlink(dir, dir / "loop");
    std::filesystem::create_directory_symlink(cache, std::filesystem::path(cache) / "root-loop");
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(scan.stats.rowsAdded, 1);
    EXPECT_EQ(titleOf("http://links.example/target"), "Target");
}

// Counts occurrences, not lines. Searching again from at + 1 also counts overlapping matches.
size_t linesWith(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A page whose file is a link that leads out of the cache is not the
// cache's: no row, one log line.
TEST_F(ScanTest, ALinkThatLeavesTheCacheIsLoggedOnceAndNotRecorded)
{
    std::filesystem::path outside = MakeTempDir("outside");
    WriteFile(outside / "secret", "<title>Secret</title>");
    page("http://links.example/inside", "Inside");
    std::string linked = naming->Url2FileName(cache, "http://links.example/secret");
    // The link sits at the path naming gives the URL, so it maps to a URL but resolves outside the
    // cache.
    std::filesystem::create_symlink(outside / "secret", linked);
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(titleOf("http://links.example/inside"), "Inside");
    EXPECT_EQ(db.CountAllRecords(), 1);
    EXPECT_EQ(linesWith(log(), "leads out of the cache"), 1u) << log();
    // The log line names the link's own path, not its target.
    EXPECT_NE(log().find(linked), std::string::npos) << log();
}

TEST_F(ScanTest, UnmappableFileIsLoggedAndGetsNoRow)
{
    // This name was not produced by the naming library, so it maps to no URL.
    WriteFile(cache + "stray-file-not-made-by-the-proxy", "<title>Stray</title>");
    CacheScan scan(*context);
    scan.Run();
    EXPECT_EQ(db.CountAllRecords(), 0);
    EXPECT_NE(log().find("004"), std::string::npos) << log();
}

// The rows go to the database in blocks; a row the engine refuses stops
// the scan and its page is named in the log, not another of its block.
TEST_F(ScanTest, ARowTheDatabaseRefusesStopsTheScanAndIsNamed)
{
    std::vector<std::string> urls;
    // Forty pages, so the refused one, index 21, is written in a block with other rows.
    for (int i = 0; i < 40; ++i)
        urls.push_back("http://example.com/page" + std::to_string(i));
    for (const std::string& url : urls)
        page(url, "Title of " + url);
    const std::string refused = urls[21];
    db.EnsureTransaction();
    // The check constraint refuses exactly the crc of the refused URL.
    fb::Statement(db.attachment(), db.transaction(),
                  "alter table tracewood add constraint refused check (crc <> " + std::to_string(UrlCrc(refused)) + ")")
        .execute();
    db.CommitHistory();
    CacheScan scan(*context);
    EXPECT_THROW(scan.Run(), DatabaseWriteFailed);
    EXPECT_NE(log().find("002"), std::string::npos) << log();
    EXPECT_NE(log().find("<" + refused + ">"), std::string::npos) << log();
    // None of the other 39 URLs may appear in angle brackets in the log.
    for (const std::string& url : urls) {
        if (url != refused) {
            EXPECT_EQ(log().find("<" + url + ">"), std::string::npos) << url << " is not the page refused";
        }
    }
}

// ------------------------------------------------------------------ queue

class QueueTest : public ScanFixture {
protected:
    // The queue folder lies inside the data folder.
    std::string queueDir() const { return data.string() + "/Queue/"; }
    std::string enqueue(const std::string& name, const std::string& content, std::time_t mtime)
    {
        std::string path = queueDir() + name;
        WriteFile(path, content);
        setTimes(path, mtime, mtime);
        return path;
    }
};

TEST_F(QueueTest, AgeRuleAndRemoval)
{
    std::time_t now = 1800000000;
    std::string cached = page("http://queue.example/fresh", "Fresh");
    // A queue file's first line is the cache path; text after CRLF is ignored. Its age is 1
    // second.
    std::string young = enqueue("young.que", cached + "\r\nignored second line", now - 1);
    QueueCheck check(*context, queueDir(), false);

    // With a timeout of 3 seconds, a file modified at now-1 is too young; it becomes due at
    // (now-1)+3 = now+2.
    auto first = check.RunQueueCheck(3, now);
    EXPECT_FALSE(first.historyChanged);
    EXPECT_TRUE(std::filesystem::exists(young)) << "younger than the timeout";
    ASSERT_TRUE(first.nextDue);
    EXPECT_EQ(*first.nextDue, now + 2);

    // At now+2 the file's age reaches the timeout, so it is processed and removed.
    auto second = check.RunQueueCheck(3, now + 2);
    EXPECT_TRUE(second.historyChanged);
    EXPECT_FALSE(std::filesystem::exists(young));
    EXPECT_EQ(titleOf("http://queue.example/fresh"), "Fresh");

    enqueue("zero.que", cached, now);
    // A timeout of 0 takes the file at once. Its dt equals the stored one, so the history does not
    // change.
    auto third = check.RunQueueCheck(0, now);
    EXPECT_FALSE(third.historyChanged) << "same dt: nothing changes";
    EXPECT_TRUE(std::filesystem::is_empty(queueDir())) << "but the queue file is removed";
}

TEST_F(QueueTest, MissingCacheFileEmptyQueueFileAndOtherNames)
{
    // A modification time of 0 makes each file old enough for any timeout.
    enqueue("missing.que", cache + "no/such/file", 0);
    enqueue("empty.que", "", 0);
    std::string other = enqueue("notes.txt", "whatever", 0);
    QueueCheck check(*context, queueDir(), false);
    auto result = check.RunQueueCheck(3, 1800000000);
    EXPECT_FALSE(result.historyChanged);
    EXPECT_FALSE(std::filesystem::exists(queueDir() + "missing.que"));
    EXPECT_FALSE(std::filesystem::exists(queueDir() + "empty.que"));
    EXPECT_TRUE(std::filesystem::exists(other)) << "only *.que files are queue files";
    // A missing cache file is not an error (the proxy removed the page); an
    // empty queue file names nothing and says so.
    EXPECT_EQ(log().find("missing.que"), std::string::npos) << log();
    EXPECT_NE(log().find("010 --- it is empty"), std::string::npos) << log();
}

// The queue names a page whose folder is a link out of the cache: it is
// not recorded, the queue file is used up, and one line is logged.
TEST_F(QueueTest, APageBehindALinkThatLeavesIsNotRecorded)
{
    std::string cached = page("http://away.example/page", "Away");
    std::filesystem::path site = std::filesystem::path(cached).parent_path();
    std::filesystem::path outside = MakeTempDir("outside");
    std::filesystem::rename(site, outside / "site");
    std::filesystem::create_directory_symlink(outside / "site", site);
    enqueue("away.que", cached, 0);
    // One file names the path through the link inside the cache, the other names the outside path
    // directly. Both are refused, giving two "lies outside" lines.
    enqueue("outside.que", (outside / "site" / "page").string(), 0);
    QueueCheck check(*context, queueDir(), false);
    auto result = check.RunQueueCheck(3, 1800000000);
    EXPECT_FALSE(result.historyChanged);
    EXPECT_EQ(db.CountAllRecords(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(queueDir()));
    EXPECT_EQ(linesWith(log(), "lies outside the cache"), 2u) << log();
    EXPECT_EQ(linesWith(log(), "away.que"), 1u) << log();
}

TEST_F(QueueTest, RenameSwitchKeepsHandledFilesOutOfTheQueue)
{
    std::filesystem::path bin = MakeTempDir("bin");
    EXPECT_FALSE(QueueCheck::RenameSwitchPresent(bin.string()));
    // The file's presence alone turns renaming on; its content is empty.
    WriteFile(bin / "RenameQueueFiles.txt", "");
    ASSERT_TRUE(QueueCheck::RenameSwitchPresent(bin.string()));

    std::string cached = page("http://queue.example/renamed", "Renamed");
    enqueue("a.que", cached, 0);
    QueueCheck check(*context, queueDir(), true);
    EXPECT_TRUE(check.RunQueueCheck(3, 1800000000).historyChanged);
    // A handled file gets the ".-" suffix, so it no longer matches *.que and the second run finds
    // nothing.
    EXPECT_TRUE(std::filesystem::exists(queueDir() + "a.que.-"));
    EXPECT_FALSE(std::filesystem::exists(queueDir() + "a.que"));
    EXPECT_FALSE(check.RunQueueCheck(3, 1800000000).historyChanged);
    EXPECT_TRUE(std::filesystem::exists(queueDir() + "a.que.-")) << "not read again";
}

TEST_F(QueueTest, MissingQueueFolderIsNoError)
{
    // This folder is never created.
    QueueCheck check(*context, data.string() + "/NoQueue/", false);
    auto result = check.RunQueueCheck(3, 1800000000);
    EXPECT_FALSE(result.historyChanged);
    EXPECT_EQ(result.stats.errors, 0);
}

}  // namespace
}  // namespace tw::test

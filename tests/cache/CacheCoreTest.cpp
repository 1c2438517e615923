// The cache subsystem's logic on real folders, a real database and the
// real archiver: listings, deletions with their mends, archive commands.
#include "cache/CacheArchive.h"
#include "cache/CacheDeletion.h"
#include "cache/CacheListing.h"
#include "cache/CacheRestore.h"
#include "common/Paths.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/CacheScan.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/WriteConfinement.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::WriteFile;

// Passed to RestoreIntoCache as its runner. It calls RunAndWait with the command alone and no stop
// callback, so each restore in these tests runs to the archiver's own end.
int runBlocking(const ArchiverCommand& command) { return RunAndWait(command); }

// Flattens a listing to names and marks folders with a trailing "/", so a single vector comparison
// checks both the order and the kind of each entry. For example, a folder "Foo#" becomes "Foo#/",
// while "link" stays bare because its entry is not flagged as a directory.
std::vector<std::string> names(const std::vector<CacheEntry>& entries)
{
    std::vector<std::string> result;
    for (const CacheEntry& entry : entries)
        result.push_back(entry.name + (entry.directory ? "/" : ""));
    return result;
}

// Sets the access time and the modification time to the same value, so the date-range walker sees
// exactly the instant given. The result of utime is not checked.
void setTime(const fs::path& file, std::time_t time)
{
    struct utimbuf times {time, time};
    ::utime(file.c_str(), &times);
}

// Builds a local wall-clock time rather than UTC, so it matches the local days of a DateRange.
// tm_isdst = -1 leaves it to mktime to decide whether daylight saving applies on that date.
// Example: (2024, 3, 10, 23, 59) gives tm_year 124 and tm_mon 2, one minute before the local
// midnight.
std::time_t localTime(int year, int month, int day, int hour, int minute)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(CacheListing, EveryEntryInCaseFoldedOrderWithoutFollowingLinks)
{
    fs::path dir = MakeTempDir("listing");
    fs::path outside = MakeTempDir("outside");
    fs::create_directories(outside / "deep");
    fs::create_directories(dir / "Foo#");
    fs::create_directories(dir / "foo#");
    WriteFile(dir / "b", "");
    WriteFile(dir / ".hidden", "");
    WriteFile(dir / "A.html", "");
    fs::create_directory_symlink(outside, dir / "link");
    // Case-folded order puts "A.html" before "b". "Foo#" and "foo#" fold to the same name and both
    // are kept, with the upper-case one first. The folder link shows no "/" because it is listed,
    // not followed.
    EXPECT_EQ(names(ListCacheDirectory(dir.string())),
              (std::vector<std::string>{".hidden", "A.html", "b", "Foo#/", "foo#/", "link"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ListCacheDirectory((dir / "gone").string()).empty());
    EXPECT_TRUE(HasSubdirectory(dir.string()));
    EXPECT_FALSE(HasSubdirectory((dir / "Foo#").string()));
    fs::path onlyLink = MakeTempDir("onlylink");
    fs::create_directory_symlink(outside, onlyLink / "link");
    EXPECT_FALSE(HasSubdirectory(onlyLink.string())) << "a link to a folder is no subfolder";
}

TEST(CacheListing, WalkerGoesDepthFirstInBatchesAndKeepsTheRange)
{
    fs::path dir = MakeTempDir("walk");
    fs::create_directories(dir / "a" / "deep");
    WriteFile(dir / "a" / "deep" / "x", "");
    WriteFile(dir / "a" / "y", "");
    WriteFile(dir / "z", std::string(1024, 'z'));
    std::vector<CacheFileInfo> files;
    // The second argument asks for a walk into subfolders, and nullopt means there is no date
    // range.
    CacheFileWalker all(dir.string(), true, std::nullopt);
    // With a batch size of one, true means more files remain. The empty loop then drains the rest
    // into the same vector.
    EXPECT_TRUE(all.next(files, 1));
    while (all.next(files, 1)) {
    }
    ASSERT_EQ(files.size(), 3u);
    // Depth first: the file in a/deep comes before a/y, and both come before z at the top.
    EXPECT_EQ(files[0].path, (dir / "a" / "deep" / "x").string());
    EXPECT_EQ(files[1].name, "y");
    EXPECT_EQ(files[2].size, 1024);
    files.clear();
    // Without descent only "z" qualifies, because "a" is a folder and is never itself returned as
    // a file.
    CacheFileWalker flat(dir.string(), false, std::nullopt);
    flat.next(files, 100);
    EXPECT_EQ(files.size(), 1u) << "only the folder's own files";

    // The stop day counts to its last minute; the next day does not.
    setTime(dir / "a" / "y", localTime(2024, 3, 10, 23, 59));
    setTime(dir / "a" / "deep" / "x", localTime(2024, 3, 11, 0, 0));
    setTime(dir / "z", localTime(2024, 3, 1, 0, 0));
    files.clear();
    // Both end days count. z at 00:00 on the 1st and y at 23:59 on the 10th are inside the range;
    // x at 00:00 on the 11th is outside.
    CacheFileWalker ranged(dir.string(), true, DateRange{QDate(2024, 3, 1), QDate(2024, 3, 10)});
    ranged.next(files, 100);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "y");
    EXPECT_EQ(files[1].name, "z");
}

TEST(CacheListing, SizesAndPaths)
{
    // Sizes are cut down to whole KiB, not rounded. 1023 bytes gives 0K, and 1048575 / 1024 =
    // 1023.99 gives 1023K.
    EXPECT_EQ(FormatCacheFileSize(0), "0K");
    EXPECT_EQ(FormatCacheFileSize(1023), "0K");
    EXPECT_EQ(FormatCacheFileSize(1024), "1K");
    EXPECT_EQ(FormatCacheFileSize(1048575), "1023K");
    EXPECT_EQ(DirectoryOf("/c/site/page"), "/c/site");
    EXPECT_EQ(NameOf("/c/site/page"), "page");
    // The check is lexical. A ".." that climbs above the root, a relative path, and "/cx/" (which
    // shares only the text "/c") are all refused.
    EXPECT_TRUE(LiesInCache("/c/site/page", "/c/"));
    EXPECT_FALSE(LiesInCache("/c/../etc/passwd", "/c/"));
    EXPECT_FALSE(LiesInCache("c/site/page", "/c/"));
    EXPECT_FALSE(LiesInCache("/cx/page", "/c/"));
}

// A database, the shipped naming library and a cache of titled pages.
class CacheWithHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::path data = MakeTempDir("data");
        test::MakeDatabase(data);
        // Errors go to a log in a temporary folder of this test; TearDown detaches it again.
        SetErrorLogFile((MakeTempDir("log") / "errors.log").string());
        ASSERT_TRUE(database.OpenHistoryDatabase(data.string()));
        // The space in the folder name exercises the quoting in archiver commands. The trailing
        // "/" matters because page paths and "cache + name" are built by concatenation.
        cache = MakeTempDir("cache c").string() + "/";
        naming = std::make_unique<CacheNaming>(test::BinDir().string());
        settings.CachePath = cache;
        // BinPath becomes the archiver's working directory, as the check at 286 shows.
        settings.BinPath = test::BinDir().string() + "/";
    }
    void TearDown() override
    {
        database.CloseHistoryDatabase();
        // Resetting the log file keeps later tests from writing into this test's temporary log.
        SetErrorLogFile("");
    }

    // A page with a row in the history.
    std::string page(const std::string& url, const std::string& title)
    {
        // The file's location comes from the naming library, so a URL lands wherever the program
        // itself would store it. The title makes the history row findable by its text.
        std::string path = naming->Url2FileName(cache, url);
        WriteFile(path, "<title>" + title + "</title>");
        record(path);
        return path;
    }
    void record(const std::string& path)
    {
        // The ingest path is used to create the row, so the row matches what a real scan would
        // produce. The stat result is not checked; a missing file leaves the status zeroed.
        PageReader reader("");
        IngestContext context{database, reader, *naming, cache, {}, {}};
        struct stat status {};
        ::stat(path.c_str(), &status);
        RecordCacheFile(context, path, status);
    }
    // FindCrcByUrl gives an empty string when the URL has no row.
    bool hasRow(const std::string& url) { return !database.FindCrcByUrl(url).empty(); }

    HistoryDatabase database;
    std::string cache;
    std::unique_ptr<CacheNaming> naming;
    Settings settings;
};

TEST_F(CacheWithHistory, TreeDeletionRemovesFilesAndRowsButNeverFollowsALink)
{
    std::string a = page("http://a.example/one", "One");
    page("http://a.example/sub/two", "Two");
    fs::path outside = MakeTempDir("outside");
    WriteFile(outside / "keep", "keep");
    // Both links sit in page a's folder. One leads to the outside folder and one to a file in it.
    // The deletion must remove the links and leave their targets alone.
    fs::create_directory_symlink(outside, fs::path(DirectoryOf(a)) / "dirlink");
    fs::create_symlink(outside / "keep", fs::path(DirectoryOf(a)) / "filelink");
    page("http://b.example/", "B");

    CachePageRows rows(database, *naming, cache);
    DeletionFailures failures;
    std::vector<std::string> deleted;
    // The members are the rows, the failure collector, an empty stop check, and a callback that
    // records each deleted path.
    TreeDeletion deletion{rows, failures, {}, [&](const std::string& path, int) { deleted.push_back(path); }};
    DeleteCacheDirectoryTree(DirectoryOf(a), true, deletion);
    EXPECT_FALSE(fs::exists(DirectoryOf(a)));
    // Four means the two pages plus the two links, each counted as an entry of its own. The
    // outside file is not counted.
    EXPECT_EQ(deletion.count, 4) << "two pages and two links";
    EXPECT_EQ(failures.count, 0);
    EXPECT_EQ(test::ReadFile(outside / "keep"), "keep") << "a link's target stays";
    EXPECT_FALSE(hasRow("http://a.example/one"));
    EXPECT_FALSE(hasRow("http://a.example/sub/two"));
    EXPECT_TRUE(hasRow("http://b.example/"));

    // The root is emptied and kept.
    TreeDeletion all{rows, failures, {}, {}};
    // Giving the cache root itself empties it, and the root folder still exists afterwards.
    DeleteCacheDirectoryTree(cache, true, all);
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_FALSE(hasRow("http://b.example/"));
}

TEST_F(CacheWithHistory, AStoppedDeletionLeavesTheRestUntouched)
{
    for (int i = 0; i < 5; ++i)
        page("http://s.example/p" + std::to_string(i), "P");
    CachePageRows rows(database, *naming, cache);
    DeletionFailures failures;
    int asked = 0;
    // The check answers true for its first three calls and false after that. The test expects two
    // pages deleted and the rest, with their files and rows, untouched.
    TreeDeletion deletion{rows, failures, [&] { return ++asked <= 3; }, {}};
    std::string site = DirectoryOf(naming->Url2FileName(cache, "http://s.example/p0"));
    DeleteCacheDirectoryTree(site, true, deletion);
    EXPECT_EQ(deletion.count, 2);
    EXPECT_TRUE(fs::exists(site));
    EXPECT_EQ(ListCacheDirectory(site).size(), 3u);
    // The three pages left keep their titled rows; only the deleted pages lose theirs.
    EXPECT_EQ(database.CountTitledRecords(), 3);
}

TEST_F(CacheWithHistory, AFileThatStaysKeepsItsRowAndIsReportedOnce)
{
    std::string kept = page("http://k.example/", "K");
    std::string other = page("http://k.example/other", "O");
    // A folder where the file should be cannot be unlinked.
    fs::remove(kept);
    // A non-empty folder now stands where the page file was, so removing it as a file fails.
    fs::create_directories(fs::path(kept) / "inner");
    CachePageRows rows(database, *naming, cache);
    DeletionFailures failures;
    bool deleted = true;
    // The out flag is set to true beforehand so the check below proves the call sets it to false.
    rows.DeletePageFile(kept, failures, &deleted);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(hasRow("http://k.example/"));
    EXPECT_EQ(failures.count, 1);
    // The report names the path that stayed, so the user sees what was left behind.
    EXPECT_NE(failures.report().find(kept), std::string::npos);

    // Deleting the last file of a folder removes the folder, never the root.
    std::string removed = rows.DeletePageFile(other, failures, &deleted);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(hasRow("http://k.example/other"));
    EXPECT_TRUE(removed.empty()) << "the folder still holds the blocked entry";
    std::string lone = cache + "lone";
    WriteFile(lone, "");
    // A file directly in the root: deleting it never removes the cache root, even when the root is
    // left empty.
    EXPECT_TRUE(rows.DeletePageFile(lone, failures, &deleted).empty());
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST(ArchiveCommands, TemplatesSplitBeforeTheirPlaceholdersAreFilled)
{
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a  b", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"", {}},
    };
    // Spaces split arguments and runs of spaces collapse. Quotes group text, quotes inside a word
    // join onto it, "" gives one empty argument, and empty text gives none.
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.text;

    Settings s;
    s.CacheArcFileName = "/b k/A.tar";
    s.CachePath = "/c c/";
    s.BinPath = "/bin dir/";
    s.CompressExeFileName = "/usr/bin/tar";
    s.CompressParams = "-f \"%CacheArcFileName%\" %CacheArcFileName% \"%CachePath%\" %FileName%";
    // Splitting happens before filling, so the unquoted %CacheArcFileName% still yields "/b
    // k/A.tar" as one argument. %FileName% has no value in a backup and stays literal.
    ArchiverCommand backup = BackupCommand(s);
    EXPECT_EQ(backup.arguments,
              (std::vector<std::string>{"-f", "/b k/A.tar", "/b k/A.tar", "/c c/", "%FileName%"}))
        << "an unquoted placeholder passes the unquoted path, still one argument";
    s.DecompressParams1 = "x \"%CacheArcFileName%\" \"%FileName%\"";
    s.DecompressParams2 = "x \"%CacheArcFileName%\" \"%FileName%\" \"%CachePath%\"";
    // An empty file name selects DecompressParams1, the whole-archive template.
    EXPECT_EQ(RestoreCommand(s, "").arguments, (std::vector<std::string>{"x", "/b k/A.tar", "%FileName%"}));
    // With a file, DecompressParams2 is used. The path goes in relative to "/" ("c c/site/p;$x"),
    // with its shell characters kept, as one argument. %CachePath% is not filled in a restore.
    ArchiverCommand one = RestoreCommand(s, "/c c/site/p;$x");
    EXPECT_EQ(one.arguments, (std::vector<std::string>{"x", "/b k/A.tar", "c c/site/p;$x", "%CachePath%"}));
    EXPECT_EQ(one.workingDirectory, "/bin dir/");
    s.CacheArcFileName = "x%CacheArcFileName%";
    // Filled values are not scanned again, so a placeholder inside a value stays as written.
    EXPECT_EQ(BackupCommand(s).arguments[1], "x%CacheArcFileName%") << "a value is never expanded again";
}

TEST(ArchiveCommands, AMissingArchiverDoesNotStart)
{
    ArchiverCommand command{"/nonexistent/archiver", {"x"}, {}, {}};
    // -1 means the program could not be started. Otherwise RunAndWait returns the process's exit
    // code, 3 here.
    EXPECT_EQ(RunAndWait(command), -1);
    EXPECT_EQ(RunAndWait({"/bin/sh", {"-c", "exit 3"}, {}, {}}), 3);
    // A stop kills a long archiver run at once.
    QElapsedTimer clock;
    clock.start();
    // A stop check that is true at once ends a 30-second sleep. The 5000 ms bound shows the
    // process is killed, not waited out.
    EXPECT_EQ(RunAndWait({"/bin/sleep", {"30"}, {}, {}}, [] { return true; }), kArchiverStopped);
    EXPECT_LT(clock.elapsed(), 5000);
}

// Real tar with the shipped defaults: the compressed flag and the recorded
// charset survive a round trip, so a restored gzip page gets its title back.
TEST_F(CacheWithHistory, TarRoundTripRebuildsACompressedPage)
{
    // The archive goes in a folder with a space and under "sub", which does not exist yet. The
    // backup succeeding after PrepareBackup is what this relies on.
    settings.CacheArcFileName = MakeTempDir("backup dir").string() + "/sub/Brimstash.tar";
    settings.CompressExeFileName = settings.DecompressExeFileName = "/usr/bin/tar";
    // -u adds or updates members. --xattrs-include=user.* stores the files' user extended
    // attributes with them, and the checks at 328 and 329 depend on those.
    settings.CompressParams = "--xattrs --xattrs-include=user.* -uf \"%CacheArcFileName%\" \"%CachePath%\"";
    SettingsDefaults defaults = SettingsDefaults::forThisMachine(false);
    settings.DecompressParams1 = defaults.DecompressParams1;
    settings.DecompressParams2 = defaults.DecompressParams2;
    std::string url = "http://gz.example/page";
    std::string path = naming->Url2FileName(cache, url);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(test::RunCommand("printf '<title>Packed</title>' | gzip -c > '" + path + "'"), 0);
    // The flag is set before the page is recorded, so the row is built from a page marked as
    // compressed.
    ASSERT_TRUE(SetSystemFile(path, true));
    ASSERT_TRUE(SetRecordedCharset(path, "koi8-r"));
    record(path);
    page("http://plain.example/", "Plain");
    // The CRC is taken from the URL before the file is removed, because the rebuild needs it to
    // find the row.
    int32_t crc = UrlCrc(url);
    ASSERT_TRUE(hasRow(url));

    PrepareBackup(settings);
    ASSERT_EQ(RunAndWait(BackupCommand(settings)), 0);
    fs::remove(path);
    // A single-file restore of the page just removed; status 0 means the archiver succeeded.
    ASSERT_EQ(RestoreIntoCache(settings, path, runBlocking).status, 0);
    EXPECT_TRUE(IsSystemFile(path));
    EXPECT_EQ(RecordedCharset(path), "koi8-r") << "the header's charset comes back too";
    // The rebuild reads the restored page, decompresses it by its flag, and must store the title
    // "Packed".
    EXPECT_TRUE(RebuildRestoredPage(database, *naming, settings, path, crc));
    auto stored = database.FindRecordByCrc(crc);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->item.find("Packed"), std::string::npos) << stored->item;

    // A page the archive lacks: the unpacker fails and the row stays.
    std::string missing = page("http://new.example/", "New");
    fs::remove(missing);
    // A nonzero status for a member the archive does not hold. The failed restore leaves nothing
    // to rebuild, and the row stays.
    EXPECT_NE(RestoreIntoCache(settings, missing, runBlocking).status, 0);
    EXPECT_FALSE(RebuildRestoredPage(database, *naming, settings, missing, UrlCrc("http://new.example/")));
    EXPECT_TRUE(hasRow("http://new.example/"));

    // Everything into an emptied cache.
    for (const CacheEntry& entry : ListCacheDirectory(cache))
        fs::remove_all(cache + entry.name);
    // An empty file name restores the whole archive, both pages included.
    ASSERT_EQ(RestoreIntoCache(settings, "", runBlocking).status, 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(naming->Url2FileName(cache, "http://plain.example/")));
}

// ---- Restoring hostile archives

bool hasLinkBelow(const fs::path& dir)
{
    // recursive_directory_iterator does not follow folder links by default, so a link is seen as
    // an entry and the walk does not enter it.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_symlink())
            return true;
    return false;
}

std::map<std::string, std::string> filesBelow(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_symlink() ? "link" : entry.is_regular_file() ? test::ReadFile(entry) : "";
    return files;
}

bool stagingLeft(const fs::path& dir)
{
    // Only direct children are checked, for the ".tracewood-restore-" prefix of restore staging
    // folders.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(".tracewood-restore-"))
            return true;
    return false;
}

enum class Templates { Default, UserScript };

// A cache with a compressed page in the history, an archive that holds it
// next to every kind of hostile entry, and a folder outside that must not
// change. The hostile entries are made where they claim to be, packed, and
// removed again.
class HostileArchive : public CacheWithHistory, public ::testing::WithParamInterface<Templates> {
protected:
    void SetUp() override
    {
        // The base fixture must run first, because it opens the database and creates the cache and
        // naming used below.
        CacheWithHistory::SetUp();
        outside = MakeTempDir("outside");
        WriteFile(outside / "secret", "secret");
        archive = MakeTempDir("backup") / "hostile.tar";
        settings.CacheArcFileName = archive.string();
        settings.DecompressExeFileName = "/usr/bin/tar";
        SettingsDefaults defaults = SettingsDefaults::forThisMachine(false);
        settings.DecompressParams1 = defaults.DecompressParams1;
        settings.DecompressParams2 = defaults.DecompressParams2;
        if (GetParam() == Templates::UserScript) {
            // The user's own template, and a careless one: it keeps absolute
            // names and "..", so only the kernel keeps it in its folder.
            settings.DecompressExeFileName = "/bin/sh";
            // $0 receives the archive and $1 the file. -P keeps absolute names and "..", so in
            // this mode any confinement has to come from outside tar.
            settings.DecompressParams1 =
                "-c \"IFS=; tar --xattrs --xattrs-include=user.* -P -xf $0\" \"%CacheArcFileName%\"";
            settings.DecompressParams2 = "-c \"IFS=; tar --xattrs --xattrs-include=user.* -P -xf $0 $1\" "
                                         "\"%CacheArcFileName%\" \"%FileName%\"";
        }
        good = naming->Url2FileName(cache, goodUrl);
        fs::create_directories(fs::path(good).parent_path());
        ASSERT_EQ(test::RunCommand("printf '<title>Packed</title>' | gzip -c > '" + good + "'"), 0);
        ASSERT_TRUE(SetSystemFile(good, true));
        record(good);
        victim = page("http://h.example/victim", "Victim");
        site = DirectoryOf(good);
        // The good page goes in with its extended attributes, so its compressed flag can come
        // back.
        pack("--xattrs --xattrs-include=user.* '" + good + "'");
        packOutside("abs-file", [&](const std::string& file) { return "-P '" + file + "'"; });
        packOutside("dotdot-file", [&](const std::string&) {
            // -C site and a path relative to it make an entry that climbs out of the site folder
            // through "..".
            return "-P -C '" + site + "' '" + fs::relative(outside / "dotdot-file", site).string() + "'";
        });
        // Without -P, tar strips the leading "/", so this entry names the outside file's path
        // relative to wherever it is unpacked.
        packOutside("plain-file", [&](const std::string& file) { return "'" + file + "'"; });
        // A link entry, then a file written through it.
        fs::create_directory_symlink(outside, site + "/linkdir");
        // First the link entry alone, then a file packed under the same name once that name is a
        // real folder; an unpacker that keeps the link would write the file through it.
        pack("'" + site + "/linkdir'");
        fs::remove(site + "/linkdir");
        WriteFile(site + "/linkdir/through", "through");
        pack("'" + site + "/linkdir/through'");
        fs::remove_all(site + "/linkdir");
        // A link entry over a cached page.
        fs::rename(victim, victim + ".kept");
        // The victim page is moved aside and a link to the secret file takes its name just long
        // enough to pack it. The real page is then put back.
        fs::create_symlink(outside / "secret", victim);
        pack("'" + victim + "'");
        fs::remove(victim);
        fs::rename(victim + ".kept", victim);
        // The good page is removed so that the restore has to bring it back.
        fs::remove(good);
        outsideBefore = filesBelow(outside);
    }

    void pack(const std::string& members)
    {
        // -r appends to the archive. Tar's stderr is discarded because warnings about stripped
        // names are expected here.
        ASSERT_EQ(test::RunCommand("tar -rf '" + archive.string() + "' " + members + " 2>/dev/null"), 0) << members;
    }
    void packOutside(const std::string& name, const std::function<std::string(const std::string&)>& members)
    {
        std::string file = (outside / name).string();
        WriteFile(file, name);
        // Each outside file exists only while it is packed, so afterwards it is found only in the
        // archive.
        pack(members(file));
        fs::remove(file);
    }
    RestoreOutcome restore(const std::string& file)
    {
        return RestoreIntoCache(settings, file, runBlocking);
    }
    void expectNothingOutsideChanged()
    {
        EXPECT_EQ(filesBelow(outside), outsideBefore);
        EXPECT_FALSE(hasLinkBelow(cache)) << "no link was left in the cache";
        EXPECT_EQ(test::ReadFile(victim), "<title>Victim</title>") << "the cached page stays itself";
        // The cache string ends in "/", so the first parent_path only drops the slash and the
        // second reaches the folder that holds the cache. Staging is checked there and inside the
        // cache.
        EXPECT_FALSE(stagingLeft(fs::path(cache).parent_path().parent_path()));
        EXPECT_FALSE(stagingLeft(cache));
    }

    const std::string goodUrl = "http://h.example/good";
    fs::path outside, archive;
    std::string good, victim, site;
    std::map<std::string, std::string> outsideBefore;
};

TEST_P(HostileArchive, RestoringEverythingPlacesOnlyTheCachesOwnFiles)
{
    // The careless template is only tested where the kernel can confine its writes.
    if (GetParam() == Templates::UserScript && !WriteConfinementAvailable())
        GTEST_SKIP() << "the kernel offers no Landlock to keep a careless unpacker in its folder";
    RestoreOutcome outcome = restore("");
    // Only a non-negative status is required here, unlike the single-page case, which needs 0.
    EXPECT_GE(outcome.status, 0);
    expectNothingOutsideChanged();
    ASSERT_TRUE(fs::exists(good));
    EXPECT_TRUE(IsSystemFile(good)) << "the compressed flag comes back";
    // The folder link and the link over the victim must both be refused.
    EXPECT_GE(outcome.report.refused, 2) << "the link entries at least";
    // The report carries the refusal text in the program's code page.
    EXPECT_NE(outcome.report.text().find(cp("Не восстановлено")), std::string::npos);
}

TEST_P(HostileArchive, RestoringOnePageRebuildsItsRow)
{
    if (GetParam() == Templates::UserScript && !WriteConfinementAvailable())
        GTEST_SKIP() << "the kernel offers no Landlock to keep a careless unpacker in its folder";
    RestoreOutcome outcome = restore(good);
    EXPECT_EQ(outcome.status, 0);
    expectNothingOutsideChanged();
    // The single page has no hostile neighbour in its request, so the report stays empty.
    EXPECT_TRUE(outcome.report.text().empty()) << outcome.report.text();
    ASSERT_TRUE(IsSystemFile(good));
    EXPECT_TRUE(RebuildRestoredPage(database, *naming, settings, good, UrlCrc(goodUrl)));
    auto stored = database.FindRecordByCrc(UrlCrc(goodUrl));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->item.find("Packed"), std::string::npos);
}

// A link already in the cache where the page's folder should be: the
// restore writes through no link, and the page is not rebuilt from outside.
TEST_P(HostileArchive, ALinkAlreadyInTheCacheIsNotWrittenThrough)
{
    if (GetParam() == Templates::UserScript && !WriteConfinementAvailable())
        GTEST_SKIP() << "the kernel offers no Landlock to keep a careless unpacker in its folder";
    // The real site folder is moved aside and a link to the outside folder takes its place.
    fs::rename(site, site + ".real");
    fs::create_directory_symlink(outside, site);
    RestoreOutcome outcome = restore(good);
    EXPECT_EQ(filesBelow(outside), outsideBefore);
    EXPECT_TRUE(fs::is_symlink(site)) << "the link found there stays";
    // Exactly one refusal, for the page that would have to be written through the link.
    EXPECT_EQ(outcome.report.refused, 1);
    // The rebuild must not read a page reached through the link, so it fails and the row keeps its
    // old content.
    EXPECT_FALSE(RebuildRestoredPage(database, *naming, settings, good, UrlCrc(goodUrl)));
    EXPECT_TRUE(hasRow(goodUrl)) << "the row stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Templates, HostileArchive, ::testing::Values(Templates::Default, Templates::UserScript),
                         [](const auto& info) { return info.param == Templates::Default ? "Default" : "UserScript"; });

}  // namespace
}  // namespace tw

// The scan and the queue check against what a hostile tester puts in the
// cache and the queue: named pipes, devices, endless and garbage queue
// files, names that are no text, files that cannot be read for a moment, a
// full temporary folder, a read-only queue folder. Each case says what must
// come of it: skipped with its log line, read again later, or a clear
// error; never a hang, a crash or a lost page.
#include "history/Firebird.h"
#include "history/HistoryQuery.h"
#include "ingest/QueueCheck.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "scan/ScanFixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <functional>
#include <regex>

namespace tw::test {

int32_t ScanFixture::UrlCrcOf(const std::string& url) { return UrlCrc(url); }

namespace {

namespace fs = std::filesystem;

// A case that hangs ends the test program instead of the CI run.
class HangGuard {
public:
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};

// A small tmpfs at `where`, where this machine lets the tests mount one.
class SmallTmpfs {
public:
    SmallTmpfs(const fs::path& where, const std::string& size) : where_(where)
    {
        fs::create_directories(where);
        mounted_ = ::mount("tracewood-test", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() const
    {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path where_;
    bool mounted_ = false;
};

class HostileInputTest : public ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        // A cache root with Cyrillic letters, as a Linux proxy may have.
        cache += Cp("кэш") + "/";
        fs::create_directories(fsPath(cache));
        context->cachePath = cache;
        SetErrorBalloon(&balloons);
    }
    void TearDown() override
    {
        SetErrorBalloon(nullptr);
        ::unsetenv("TMPDIR_OVERRIDE");
        ScanFixture::TearDown();
    }

    // Stores a page where the proxy would; returns its code-page path.
    std::string store(const std::string& url, const std::string& title, bool compressed = false)
    {
        std::string path = naming->Url2FileName(cache, url);
        std::string html = "<html><title>" + title + "</title></html>";
        if (compressed)
            WriteCompressedPage(path, html);
        else
            WriteFile(fsPath(path), html);
        struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ::utimensat(AT_FDCWD, fsPath(path).c_str(), times, 0);
        return path;
    }

    std::string queueDir() const { return data.string() + "/Queue/"; }
    std::string enqueue(const std::string& name, const std::string& content)
    {
        WriteFile(queueDir() + name, content);
        return queueDir() + name;
    }
    // The queue line a Linux proxy writes: the path in UTF-8.
    static std::string utf8Line(const std::string& path) { return CodePage::current().toUtf8(path) + "\r\n"; }

    QueueCheck::Result check()
    {
        HangGuard guard;
        QueueCheck queue(*context, queueDir(), false);
        return queue.RunQueueCheck(-1, QueueCheck::Now());
    }
    void scan()
    {
        HangGuard guard;
        CacheScan walk(*context);
        walk.Run();
    }

    bool stored(const std::string& url) { return db.FindRecordByCrc(UrlCrc(url)).has_value(); }

    // The codes of the log lines so far, in order.
    std::vector<std::string> codes() const
    {
        std::vector<std::string> found;
        static const std::regex code(R"( (\d{3}) --- )");
        std::string text = log();
        for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    }
    size_t logLineCount() const
    {
        std::string text = log();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    struct Balloons : ErrorBalloon {
        void showErrorBalloon(const std::string&, const std::string&) override { ++count; }
        int count = 0;
    } balloons;
};

using Check = std::function<void()>;

// ------------------------------------------------------------ queue cases

TEST_F(HostileInputTest, QueueFilesOfEveryKind)
{
    struct Case {
        std::string name;
        std::function<std::string()> make;  // writes the queue entry, returns its path
        std::vector<std::string> codes;     // logged by the first check
        bool staysInQueue;
        std::string recordedUrl;            // a page that must have its row after the check
    };
    std::string page = store("http://hostile.example/ok", "Fine");
    std::string cyrillic = store("http://hostile.example/" + Cp("страница"), Cp("Привет"));
    std::string pipeAsPage = naming->Url2FileName(cache, "http://hostile.example/pipe");
    fs::create_directories(fsPath(pipeAsPage).parent_path());
    ASSERT_EQ(::mkfifo(fsPath(pipeAsPage).c_str(), 0600), 0);

    const std::vector<Case> cases = {
        {"a named pipe as queue file",
         [&] {
             std::string path = queueDir() + "fifo.que";
             ::mkfifo(path.c_str(), 0600);
             return path;
         },
         {"010"}, true, ""},
        {"a queue file naming a named pipe", [&] { return enqueue("names-pipe.que", utf8Line(pipeAsPage)); }, {"010"},
         false, ""},
        {"a link to /dev/zero",
         [&] {
             fs::create_symlink("/dev/zero", queueDir() + "zero.que");
             return queueDir() + "zero.que";
         },
         {"010"}, true, ""},
        {"a dangling link",
         [&] {
             fs::create_symlink(queueDir() + "nowhere", queueDir() + "dangling.que");
             return queueDir() + "dangling.que";
         },
         {"001"}, true, ""},
        {"a 10 MB line", [&] { return enqueue("long.que", std::string(10u << 20, 'x')); }, {"010"}, false, ""},
        {"garbage", [&] { return enqueue("garbage.que", std::string("\x01\x02\xff\xfe binary", 12)); }, {"010"},
         false, ""},
        {"a relative path", [&] { return enqueue("relative.que", "some/where.html\r\n"); }, {"010"}, false, ""},
        {"empty", [&] { return enqueue("empty.que", ""); }, {"010"}, false, ""},
        {"a folder",
         [&] {
             fs::create_directories(queueDir() + "folder.que");
             return queueDir() + "folder.que";
         },
         {"001"}, true, ""},
        {"a byte-order mark", [&] { return enqueue("bom.que", "\xEF\xBB\xBF" + utf8Line(page)); }, {}, false,
         "http://hostile.example/ok"},
        {"a UTF-8 line from a Linux proxy", [&] { return enqueue("utf8.que", utf8Line(cyrillic)); }, {}, false,
         "http://hostile.example/" + Cp("страница")},
        {"a code-page line from a Windows proxy", [&] { return enqueue("cp.que", cyrillic + "\r\n"); }, {}, false,
         "http://hostile.example/" + Cp("страница")},
        {"an upper-case ending", [&] { return enqueue("UPPER.QUE", utf8Line(page)); }, {}, false,
         "http://hostile.example/ok"},
        {"a missing page (removed by the proxy meanwhile)",
         [&] { return enqueue("gone.que", utf8Line(cache + "gone/page.html")); }, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(queueDir());
        fs::remove(logFile);
        std::string entry = c.make();
        QueueCheck::Result first = check();
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.staysInQueue);
        EXPECT_EQ(first.newFailures, static_cast<long long>(c.codes.size()));
        if (!c.recordedUrl.empty()) {
            EXPECT_TRUE(stored(c.recordedUrl));
        }
        // An entry that stays is retried quietly: no second line.
        QueueCheck::Result second = check();
        EXPECT_EQ(codes(), c.codes) << "logged once per file and time";
        EXPECT_EQ(second.newFailures, 0);
        EXPECT_EQ(second.repeatedFailures, c.staysInQueue ? static_cast<long long>(c.codes.size()) : 0);
        fs::remove_all(queueDir());
    }
}

// A page that cannot be read for a moment keeps its queue file; the next
// check records it with its title.
TEST_F(HostileInputTest, APageThatCannotBeReadForAMomentIsReadLater)
{
    std::string page = store("http://moved.example/a/page", "Moved and back");
    std::string queued = enqueue("1.que", utf8Line(page));
    fs::path folder = fsPath(page).parent_path();
    fs::path away = folder.string() + ".away";
    bool moved = false;
    int steps = 0;
    // After the queue file was read and the page found, before its content
    // is read, the folder goes away.
    context->betweenSteps = [&] {
        if (++steps == 2) {
            fs::rename(folder, away);
            moved = true;
        }
    };
    QueueCheck::Result first = check();
    context->betweenSteps = {};
    ASSERT_TRUE(moved);
    EXPECT_FALSE(stored("http://moved.example/a/page")) << "no untitled row";
    EXPECT_TRUE(fs::exists(queued)) << "the queue file waits";
    EXPECT_GT(first.newFailures, 0);

    fs::rename(away, folder);
    QueueCheck::Result second = check();
    EXPECT_EQ(titleOf("http://moved.example/a/page"), "Moved and back");
    EXPECT_FALSE(fs::exists(queued));
    EXPECT_EQ(second.newFailures, 0);
}

// A compressed page is read in memory: no temporary folder is needed, and
// a large page leaves nothing behind.
TEST_F(HostileInputTest, ACompressedPageNeedsNoTemporaryFolder)
{
    std::string page = store("http://packed.example/", "Packed", true);
    std::string savedTmp = std::getenv("TMPDIR");
    fs::path tiny = MakeTempDir("tiny-tmp");
    ::setenv("TMPDIR", (tiny / "no-such-tmp").c_str(), 1);
    scan();
    EXPECT_EQ(titleOf("http://packed.example/"), "Packed");
    EXPECT_TRUE(codes().empty());

    gzFile gz = gzopen(fsPath(page).c_str(), "wb");
    std::string big = std::string(200000, 'z') + "<title>Packed again</title>";
    gzwrite(gz, big.data(), static_cast<unsigned>(big.size()));
    gzclose(gz);
    struct timespec times[2] = {{1900000000, 0}, {1900000000, 0}};
    ::utimensat(AT_FDCWD, fsPath(page).c_str(), times, 0);
    ::setenv("TMPDIR", tiny.c_str(), 1);
    scan();
    EXPECT_EQ(titleOf("http://packed.example/"), "Packed again");
    EXPECT_TRUE(fs::is_empty(tiny)) << "nothing left behind";
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
}

// ------------------------------------------------------------ scan cases

TEST_F(HostileInputTest, CacheEntriesThatAreNoPagesAreSkippedWithOneLine)
{
    store("http://fine.example/", "Fine");
    std::string root = CodePage::current().toUtf8(cache);
    ASSERT_EQ(::mkfifo((root + "pipe.html").c_str(), 0600), 0);
    WriteFile(root + "bad\xff.html", "<title>Bad</title>");
    WriteFile(root + "caf\xe9.html", "<title>Cafe</title>");
    WriteFile(root + "new\nline.html", "<title>Split</title>");
    // A folder deeper than PATH_MAX is walked relative to its parent like
    // any other, so it costs no log line.
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 25 && folder >= 0; ++i) {
        const std::string name(200, 'd');
        ::mkdirat(folder, name.c_str(), 0700);
        int deeper = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = deeper;
    }
    ASSERT_GE(folder, 0);
    ::close(folder);

    scan();
    EXPECT_EQ(titleOf("http://fine.example/"), "Fine");
    EXPECT_EQ(db.CountAllRecords(), 1);
    std::vector<std::string> found = codes();
    EXPECT_EQ(std::count(found.begin(), found.end(), "003"), 4) << log();
    EXPECT_EQ(std::count(found.begin(), found.end(), "004"), 0) << "no name reaches the naming library";
    EXPECT_EQ(logLineCount(), found.size()) << "one line each, the new line escaped";
    EXPECT_NE(log().find("new\\nline.html"), std::string::npos);
    EXPECT_NE(log().find("bad\\xFF.html"), std::string::npos);
}

// A reference to character 0 is U+FFFD, as a browser shows it: no zero
// byte cuts the stored title.
TEST_F(HostileInputTest, ADecodedZeroByteCannotCutTheTitle)
{
    store("http://zero.example/", "A&#0;B");
    scan();
    EXPECT_EQ(titleOf("http://zero.example/"), "A?B");
}

// ------------------------------------------------------------ whole runs

TEST_F(HostileInputTest, ARepeatedFailureIsLoggedOncePerFileAndTime)
{
    fs::create_directories(queueDir());
    fs::create_symlink(queueDir() + "nowhere", queueDir() + "dangling.que");
    for (int i = 0; i < 5; ++i)
        check();
    EXPECT_EQ(logLineCount(), 1u);
    EXPECT_EQ(balloons.count, 1);
    // A new time stamp is a new event.
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (queueDir() + "dangling.que").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    check();
    EXPECT_EQ(logLineCount(), 2u);
}

// An error log that cannot be written ends the check, as any failure of
// the log does; the same failing entry must not end every later check too.
TEST_F(HostileInputTest, AnUnwritableLogEndsOneCheckNotEveryCheck)
{
    fs::create_directories(queueDir());
    fs::create_symlink(queueDir() + "nowhere", queueDir() + "dangling.que");
    SetErrorLogFile((TestRoot() / "no/such/folder/errors.log").string());
    EXPECT_THROW(check(), std::system_error);
    QueueCheck::Result again;
    EXPECT_NO_THROW(again = check());
    EXPECT_EQ(again.repeatedFailures, 1);
    SetErrorLogFile(logFile);
}

TEST_F(HostileInputTest, ACheckStartedInsideACheckDoesNothing)
{
    store("http://nested.example/", "Nested");
    enqueue("1.que", utf8Line(naming->Url2FileName(cache, "http://nested.example/")));
    std::optional<QueueCheck::Result> inner;
    context->betweenSteps = [&] {
        if (!inner)
            inner = QueueCheck(*context, queueDir(), false).RunQueueCheck(-1, QueueCheck::Now());
    };
    QueueCheck::Result outer = check();
    context->betweenSteps = {};
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->alreadyRunning);
    EXPECT_TRUE(outer.historyChanged);
    EXPECT_TRUE(stored("http://nested.example/"));
}

TEST_F(HostileInputTest, AStopRequestEndsTheCheckAndKeepsTheRest)
{
    for (int i = 0; i < 5; ++i) {
        std::string url = "http://stop.example/" + std::to_string(i);
        enqueue(std::to_string(i) + ".que", utf8Line(store(url, "Page")));
    }
    QueueCheck queue(*context, queueDir(), false);
    int handled = 0;
    context->betweenSteps = [&] {
        if (++handled == 3)
            queue.StopRequested = true;
    };
    QueueCheck::Result result = queue.RunQueueCheck(-1, QueueCheck::Now());
    context->betweenSteps = {};
    EXPECT_TRUE(result.interrupted);
    long long left = std::distance(fs::directory_iterator(queueDir()), fs::directory_iterator());
    EXPECT_GT(left, 0);
    EXPECT_EQ(db.CountAllRecords() + left, 5) << "every queue file gone has its row";
}

TEST_F(HostileInputTest, WithoutTheNamingLibraryNothingIsUsedUp)
{
    std::string page = store("http://nolib.example/", "No library");
    std::string queued = enqueue("1.que", utf8Line(page));
    CacheNaming missing(MakeTempDir("empty-bin").string());
    ASSERT_FALSE(missing.isLoaded());
    IngestContext without{db, *reader, missing, cache, {}, {}};
    QueueCheck::Result result = QueueCheck(without, queueDir(), false).RunQueueCheck(-1, QueueCheck::Now());
    EXPECT_TRUE(result.namingMissing);
    EXPECT_TRUE(fs::exists(queued));
    CacheScan walk(without);
    EXPECT_THROW(walk.Run(), NamingLibraryMissing);
    EXPECT_EQ(db.CountAllRecords(), 0);
    EXPECT_EQ(log(), "") << "no \"004\" for every file";
}

TEST_F(HostileInputTest, AReadOnlyQueueFolderIsReported)
{
    fs::create_directories(queueDir());
    SmallTmpfs queueMount(queueDir(), "1m");
    if (!queueMount.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    std::string page = store("http://readonly.example/", "Read only");
    enqueue("1.que", utf8Line(page));
    ASSERT_TRUE(queueMount.makeReadOnly());
    QueueCheck::Result first = check();
    EXPECT_TRUE(stored("http://readonly.example/"));
    EXPECT_EQ(first.unremovedFiles, 1);
    EXPECT_EQ(codes(), std::vector<std::string>{"010"});
    QueueCheck::Result second = check();
    EXPECT_EQ(second.unremovedFiles, 1);
    EXPECT_EQ(codes(), std::vector<std::string>{"010"}) << "said once";
}

TEST_F(HostileInputTest, SearchPatternsLongerThanTheStatementTakesAreAClearError)
{
    store("http://pattern.example/", "Pattern");
    scan();
    HistoryQuery query(db);
    query.method = HistoryQuery::Method::Statement;
    query.startDate = QDate(1990, 1, 1);
    query.stopDate = QDate(2100, 1, 1);
    for (size_t length : {2500u, 32766u, 65534u, 65536u}) {
        query.FilterPattern = HistoryQuery::patternFor(std::string(length, 'a'));
        try {
            query.RunHistoryQuery();
            ADD_FAILURE() << length << " bytes were accepted";
        } catch (const fb::ValueTooLong& e) {
            EXPECT_EQ(e.length(), length + 2);
            EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos);
        }
        EXPECT_EQ(query.rows().size(), 0u) << "never everything";
    }
    query.FilterPattern = HistoryQuery::patternFor("pattern");
    query.RunHistoryQuery();
    EXPECT_EQ(query.rows().size(), 1u);

    // The in-memory index refuses the same patterns the same way, so that
    // the answer never depends on which of the two gives it.
    query.method = HistoryQuery::Method::Index;
    query.FilterPattern = HistoryQuery::patternFor(std::string(65536, 'a'));
    EXPECT_THROW(query.RunHistoryQuery(), fb::ValueTooLong);
    EXPECT_EQ(query.rows().size(), 0u);
}

// The history database on a small file system that fills up: the scan
// stops at the first failed write, keeps what was committed, says it once.
TEST_F(HostileInputTest, AFullDiskUnderTheDatabaseStopsTheScan)
{
    db.CloseHistoryDatabase();
    fs::path small = MakeTempDir("small-data");
    SmallTmpfs tmpfs(small, "3m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    MakeDatabase(small);
    ASSERT_TRUE(db.OpenHistoryDatabase(small.string()));
    // All but a little of the space goes to another file.
    struct statvfs space {};
    ASSERT_EQ(::statvfs(small.c_str(), &space), 0);
    WriteFile(small / "filler", std::string(space.f_bavail * space.f_frsize - (192u << 10), 'x'));
    const std::string title(400, 't');
    for (int i = 0; i < 2000; ++i)
        store("http://full.example/" + std::to_string(i), title + std::to_string(i));
    CacheScan walk(*context);
    {
        HangGuard guard;
        EXPECT_THROW(walk.Run(), DatabaseWriteFailed);
    }
    EXPECT_LT(walk.ScannedFileCount, 2000) << "the walk stopped";
    std::vector<std::string> found = codes();
    EXPECT_EQ(std::count(found.begin(), found.end(), "002"), 1) << log();
    db.CloseHistoryDatabase();
}

}  // namespace
}  // namespace tw::test

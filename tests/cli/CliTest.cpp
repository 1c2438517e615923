// tracewood-cli as a user or a script runs it: the real program in its own
// folder (so that its error log lands there), on real history databases and
// cache trees in temporary folders, with the settings in the emulated
// registry of this test process.
#include "common/Paths.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/UrlCrc.h"
#include "list/MarkList.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <zlib.h>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// status stays -1 when the program did not exit normally, e.g. it crashed or was killed.
struct Outcome {
    int status = -1;
    std::string out;  // UTF-8
    std::string err;
};

// "yyyy.mm.dd hh:mm:ss" in local time, as the history stores file times.
std::time_t LocalTime(const std::string& text)
{
    struct tm t {};
    // -1 lets mktime decide whether daylight saving applies to that moment. tm counts years from
    // 1900 and months from 0, hence the two adjustments.
    t.tm_isdst = -1;
    std::sscanf(text.c_str(), "%d.%d.%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return std::mktime(&t);
}

void SetModified(const std::string& path, std::time_t time)
{
    // Sets both the access and the modification time to the whole second given.
    struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fsPath(path).c_str(), times, 0), 0) << path;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last '\n' is dropped, so "a\nb\nc" gives {"a", "b"}; every output line has to
    // end with a newline to be counted.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class CliTest : public ::testing::Test {
protected:
    // The program and the naming library in a folder of their own.
    static void SetUpTestSuite() { bin = CopyCliToOwnFolder("cli-bin"); }

    void SetUp() override
    {
        // The registry file is removed so each test starts with no stored settings.
        registryFile = Registry::defaultFile();
        fs::remove(registryFile);
        cache = fromFsPath(MakeTempDir("cache")) + "/";
        data = MakeTempDir("data");
        MakeDatabase(data);
        Registry registry(registryFile);
        registry.writeString(SettingsStore::kKey, "CachePath", cache);
        registry.writeString(SettingsStore::kKey, "DataPath", data.string());
        // Removed so that ErrorLog shows only what this test caused.
        fs::remove(bin / "___errors___.log");
    }

    // Waits up to 120 s. Output is read after the process has ended, so it is complete.
    static Outcome Cli(const std::vector<std::string>& arguments)
    {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess process;
        process.start(QString::fromStdString((bin / "tracewood-cli").string()), list);
        EXPECT_TRUE(process.waitForFinished(120000));
        Outcome outcome;
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput().toStdString();
        outcome.err = process.readAllStandardError().toStdString();
        return outcome;
    }

    // Stores a page where the proxy would, with the given time; `content`
    // is code-page bytes. A compressed page is gzipped and marked a system
    // file, as the proxy does.
    std::string AddPage(const std::string& url, const std::string& content, const std::string& modified,
                        bool compressed = false)
    {
        // The file name comes from the same naming library the proxy and the program use, so the
        // scan maps it back to `url`.
        std::string path = naming.Url2FileName(cache, url);
        if (compressed)
            WriteCompressedPage(path, content);
        else
            WriteFile(fsPath(path), content);
        SetModified(path, LocalTime(modified));
        return path;
    }

    static std::string Page(const std::string& title) { return "<html><title>" + title + "</title></html>"; }

    // The summary line without its seconds.
    static std::string Summary(const Outcome& outcome)
    {
        std::smatch match;
        // Seconds vary from run to run, so they are cut off. The whole output has to be this
        // single line, or the mismatch is reported with the text.
        static const std::regex line(R"(^(files seen: \d+, rows added: \d+, rows replaced: \d+, errors: \d+), )"
                                     R"(seconds: \d+\.\d\d\n$)");
        return std::regex_match(outcome.out, match, line) ? match[1].str() : "unexpected: " + outcome.out;
    }

    std::string ErrorLog() const { return ReadFile(bin / "___errors___.log"); }

    static inline fs::path bin;
    CacheNaming naming{bin.string()};
    fs::path registryFile;
    std::string cache;  // code-page text ending in "/"
    fs::path data;
};

TEST_F(CliTest, UsageErrorsExitWithOne)
{
    // Unknown commands, extra or missing arguments, malformed or out-of-range dates, conflicting
    // filters, and crc values that are missing, not numbers, or out of range.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"scan", "--now"},
        {"scan", "extra"},
        {"title"},
        {"crc", "a", "b"},
        {"search", "--from", "2024.13.01"},
        {"search", "--to=24.01.01"},
        {"search", "--from=-0001.01.01"},
        {"search", "--from=+2024.01.01"},
        {"search", "--from= 2024.1.01"},
        {"search", "--sort", "title"},
        {"search", "--marked", "--unmarked"},
        {"search", "a", "b"},
        {"search", "--from"},
        {"--cache"},
        {"queue", "--now=yes"},
        {"search", "-x"},
        {"marks", "save"},
        {"marks", "print", "list.lst"},
        {"marks", "load", "a.lst", "b.lst"},
        {"mark", "on"},
        {"mark", "up", "5"},
        {"mark", "on", "5x"},
        {"mark", "off", "4294967295"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments)
            shown += argument + " ";
        Outcome outcome = Cli(arguments);
        EXPECT_EQ(outcome.status, 1) << shown;
        EXPECT_EQ(outcome.out, "") << shown;
        // Each usage error names the program on stderr and points to --help, while stdout stays
        // empty.
        EXPECT_NE(outcome.err.find("tracewood-cli: "), std::string::npos) << shown;
        EXPECT_NE(outcome.err.find("--help"), std::string::npos) << shown;
    }
    Outcome help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tracewood-cli"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// The address run.sh starts the caching proxy on, and moves with
// TRACEWOOD_PROXY_PORT, so that the window's browser finds it there.
TEST_F(CliTest, ProxyShowsAndSetsTheAddressTheWindowAndTheProxyShare)
{
    EXPECT_EQ(Cli({"proxy"}).out, "127.0.0.1:8080\n");
    EXPECT_EQ(Cli({"proxy", "127.0.0.1:9123"}).status, 0);
    EXPECT_EQ(Cli({"proxy"}).out, "127.0.0.1:9123\n");
    // A missing port, port 0, an empty host, a port above 65535 and a port with trailing
    // characters are rejected, and the stored address stays as it was.
    for (const char* bad : {"nonsense", "127.0.0.1:0", ":80", "host:99999", "host:80x"}) {
        EXPECT_EQ(Cli({"proxy", bad}).status, 1) << bad;
        EXPECT_EQ(Cli({"proxy"}).out, "127.0.0.1:9123\n") << bad;
    }
}

TEST_F(CliTest, SettingsAndDatabaseFailuresExitWithTwo)
{
    std::string missing = (TestRoot() / "no-such-cache").string();
    Outcome noCache = Cli({"--cache", missing, "search"});
    EXPECT_EQ(noCache.status, 2);
    // The expected message is quoted exactly as the program prints it, folder path included.
    EXPECT_NE(noCache.err.find("Каталог <" + missing + "/> не найден ."), std::string::npos) << noCache.err;

    fs::path empty = MakeTempDir("no-database");
    Outcome noDatabase = Cli({"--data", empty.string(), "scan"});
    EXPECT_EQ(noDatabase.status, 2);
    EXPECT_NE(noDatabase.err.find("<" + empty.string() + "/TRACEWOOD.GDB>"), std::string::npos) << noDatabase.err;

    fs::path damaged = MakeTempDir("damaged");
    // 8192 bytes of 'x' in the database file's place, so opening has to fail and the search never
    // prints.
    WriteFile(damaged / "TRACEWOOD.GDB", std::string(8192, 'x'));
    Outcome notADatabase = Cli({"--data", damaged.string(), "search", "--count"});
    EXPECT_EQ(notADatabase.status, 2);
    EXPECT_EQ(notADatabase.out, "");
    EXPECT_NE(notADatabase.err.find(damaged.string() + "/TRACEWOOD.GDB"), std::string::npos) << notADatabase.err;

    // An empty bin folder has no naming library, so the scan cannot start.
    Outcome noLibrary = Cli({"--bin", MakeTempDir("empty-bin").string(), "scan"});
    EXPECT_EQ(noLibrary.status, 2);
    EXPECT_NE(noLibrary.err.find("libUrlCvt.so"), std::string::npos) << noLibrary.err;

    // The overrides were for those runs only.
    Registry after(registryFile);
    EXPECT_EQ(after.readString(SettingsStore::kKey, "CachePath"), cache);
    EXPECT_EQ(after.readString(SettingsStore::kKey, "DataPath"), data.string());
    // BinPath was never stored, and --bin did not store it either.
    EXPECT_FALSE(after.readString(SettingsStore::kKey, "BinPath"));
}

TEST_F(CliTest, ScanAddsThenReplacesAndSummarises)
{
    AddPage("http://example.com/", Page("Home"), "2024.03.05 10:00:00");
    std::string news = AddPage("http://example.com/news/today.html", Page("News"), "2024.03.06 11:00:00");
    AddPage("http://example.com/packed.html", Page("Packed"), "2024.03.07 12:00:00", true);
    AddPage("http://example.com/app.js", "var x;", "2024.03.07 12:00:00");
    // Lies directly in the cache root, so no URL can be derived from its name.
    WriteFile(fsPath(cache + "stray.html"), Page("Stray"));  // no site: no URL

    Outcome first = Cli({"scan"});
    EXPECT_EQ(first.status, 0) << first.err;
    // All five files are seen. The three pages with titles are added; app.js adds no row and is no
    // error; the stray file is the one error.
    EXPECT_EQ(Summary(first), "files seen: 5, rows added: 3, rows replaced: 0, errors: 1");
    // The stray file's error is reported on stderr and in the error log under code "004".
    EXPECT_NE(first.err.find("004"), std::string::npos) << first.err;  // not a terminal: no progress
    EXPECT_NE(ErrorLog().find("004"), std::string::npos);

    Outcome again = Cli({"scan"});
    // Times unchanged, so the second scan adds and replaces nothing.
    EXPECT_EQ(Summary(again), "files seen: 5, rows added: 0, rows replaced: 0, errors: 1");

    SetModified(news, LocalTime("2024.03.08 09:30:00"));
    Outcome newer = Cli({"scan"});
    // A newer file time replaces the row instead of adding one.
    EXPECT_EQ(Summary(newer), "files seen: 5, rows added: 0, rows replaced: 1, errors: 1");

    Outcome rows = Cli({"search", "--sort", "url", "--asc"});
    EXPECT_EQ(rows.status, 0) << rows.err;
    // Sorted by URL; the news row shows its new time, and app.js has no row.
    EXPECT_EQ(Lines(rows.out), (std::vector<std::string>{
                                   "2024.03.05 10:00:00\thttp://example.com/\tHome",
                                   "2024.03.08 09:30:00\thttp://example.com/news/today.html\tNews",
                                   "2024.03.07 12:00:00\thttp://example.com/packed.html\tPacked",
                               }));
}

// Whether the process has a regular file under `folder` open: a scan in
// the middle of reading a page.
bool ReadsAFileUnder(pid_t pid, const std::string& folder)
{
    std::error_code ec;
    // The ec overloads keep going when a descriptor closes between listing it and reading its
    // link.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(folder, 0) == 0 && fs::is_regular_file(target, ec))
            return true;
    }
    return false;
}

// The interrupt arrives while the scan reads a page: what was recorded must
// be committed (the database engine must not close the connection on the
// signal first), and the page in hand is still recorded.
TEST_F(CliTest, InterruptedScanKeepsWhatItRecorded)
{
    // 3000 pages make the scan long enough for it to be caught in the middle of reading one.
    for (int i = 0; i < 3000; ++i)
        AddPage("http://example.com/" + std::to_string(i), Page("Page " + std::to_string(i)), "2024.01.01 10:00:00");

    QProcess process;
    process.start(QString::fromStdString((bin / "tracewood-cli").string()), {"scan"});
    ASSERT_TRUE(process.waitForStarted());
    auto pid = static_cast<pid_t>(process.processId());
    bool reading = false;
    // Busy-polls the descriptors, up to 200000 times and only while the program runs; the folder
    // is compared as UTF-8 text.
    for (int tries = 0; !reading && tries < 200000 && process.state() == QProcess::Running; ++tries)
        reading = ReadsAFileUnder(pid, CodePage::current().toUtf8(cache));
    ASSERT_TRUE(reading) << "the scan was never seen reading a page";
    ::kill(pid, SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 128 + SIGINT is 130, the usual status for a run ended by that signal.
    EXPECT_EQ(process.exitCode(), 128 + SIGINT);
    std::string out = process.readAllStandardOutput().toStdString();
    std::string err = process.readAllStandardError().toStdString();
    std::smatch added;
    ASSERT_TRUE(std::regex_search(out, added, std::regex("rows added: (\\d+),"))) << out << err;
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    // An error mentioning "shutdown" would show the database connection closing before the commit.
    EXPECT_EQ(err.find("shutdown"), std::string::npos) << err;

    HistoryDatabase database;
    ASSERT_TRUE(database.OpenHistoryDatabase(data.string()));
    // The count printed is exactly what the database holds: at least the page in hand, and fewer
    // than all 3000.
    EXPECT_EQ(database.CountAllRecords(), std::stoi(added[1].str()));
    EXPECT_GE(database.CountAllRecords(), 1);  // the page in hand at least
    EXPECT_LT(database.CountAllRecords(), 3000) << "the scan stopped early";
    database.CloseHistoryDatabase();
}

TEST_F(CliTest, SearchPatternsTooLongAreAUsageError)
{
    for (const char* method : {"--asc", "--index"})
        for (size_t length : {2500u, 40000u, 70000u}) {
            Outcome outcome = Cli({"search", method, std::string(length, 'a')});
            EXPECT_EQ(outcome.status, 1) << method << " " << length;
            EXPECT_EQ(outcome.out, "");
            EXPECT_NE(outcome.err.find("the search pattern is too long: " + std::to_string(length) +
                                       " bytes, at most 2498 are accepted"),
                      std::string::npos)
                << outcome.err;
        }
}

TEST_F(CliTest, ADatabaseTheWindowHoldsIsNamedAsHeld)
{
    HistoryDatabase window;
    // The test process holds the database open the way the window does while the program runs.
    ASSERT_TRUE(window.OpenHistoryDatabase(data.string()));
    Outcome held = Cli({"search", "--count"});
    window.CloseHistoryDatabase();
    EXPECT_EQ(held.status, 2);
    EXPECT_NE(held.err.find("is held by another Tracewood process"), std::string::npos) << held.err;
}

// Files the user names are read only when they are regular files of a sane
// size; anything else is refused at once with the reason.
TEST_F(CliTest, MarkListsThatAreNoPlainFileAreRefusedAtOnce)
{
    fs::path lists = MakeTempDir("lists");
    WriteFile(lists / "empty.lst", "");
    // Returns the run's wall time in seconds and fills `outcome`.
    auto timed = [](const fs::path& list, Outcome& outcome) {
        auto start = std::chrono::steady_clock::now();
        outcome = Cli({"marks", "load", list.string()});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Outcome plain;
    // The time to load an empty list is the baseline; each refusal must come within one second of
    // it, so no attempt is made to read a pipe that never ends or an endless device.
    double baseline = timed(lists / "empty.lst", plain);
    ASSERT_EQ(plain.status, 0) << plain.err;

    ASSERT_EQ(::mkfifo((lists / "fifo.lst").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", lists / "zero.lst");
    fs::create_directory(lists / "folder.lst");
    std::ofstream(lists / "huge.lst").close();
    // One byte over the limit; the file is sparse, so no disk space is used.
    fs::resize_file(lists / "huge.lst", kMaxMarkListSize + 1);  // sparse: no disk is used
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {{"fifo.lst", "a named pipe"}, {"zero.lst", "a device"}, {"folder.lst", "a folder"},
                 {"huge.lst", "is larger than 256 MB"}};
    for (const Case& c : cases) {
        Outcome outcome;
        double seconds = timed(lists / c.name, outcome);
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        EXPECT_LT(seconds, baseline + 1.0) << c.name;
    }
}

// SIGTERM ends a long load at once, and the load is undone whole.
TEST_F(CliTest, SigtermEndsAMarkListLoad)
{
    AddPage("http://example.com/1", Page("One"), "2024.01.01 10:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    std::string crc = std::to_string(UrlCrc("http://example.com/1"));
    ASSERT_EQ(Cli({"mark", "on", crc}).status, 0);
    fs::path list = MakeTempDir("biglist") / "big.lst";
    {
        std::ofstream out(list, std::ios::binary);
        // Three million lines of numbers from 7 upward, enough to keep the load running for a long
        // time.
        for (int i = 0; i < 3000000; ++i)
            out << (i + 7) << "\r\n";
    }
    QProcess process;
    process.start(QString::fromStdString((bin / "tracewood-cli").string()), {"marks", "load", QString::fromStdString(list.string())});
    ASSERT_TRUE(process.waitForStarted());
    // After 1.5 s the load must still be running, so the signal lands in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(process.state(), QProcess::Running) << "the load ended before the signal";
    auto signalled = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    // The whole load takes minutes; ending it is undoing what was done so
    // far, a few seconds on a busy machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 10.0);
    // 128 + SIGTERM, i.e. 143.
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM) << process.readAllStandardError().toStdString();
    // Page 1 is still marked, so whatever the load had changed was undone.
    EXPECT_NE(Cli({"search", "--marked"}).out.find("http://example.com/1"), std::string::npos)
        << "the marks stay as they were";
}

TEST_F(CliTest, OverriddenFoldersAreScannedAndSearched)
{
    std::string otherCache = fromFsPath(MakeTempDir("other-cache")) + "/";
    fs::path otherData = MakeTempDir("other-data");
    MakeDatabase(otherData);
    std::string path = naming.Url2FileName(otherCache, "http://other.org/");
    WriteFile(fsPath(path), Page("Other"));

    Outcome scan = Cli({"--cache", otherCache, "--data", otherData.string(), "scan"});
    EXPECT_EQ(Summary(scan), "files seen: 1, rows added: 1, rows replaced: 0, errors: 0");
    // The "--data=" form works too; the default database stays empty, as the next count shows.
    EXPECT_EQ(Cli({"--data=" + otherData.string(), "search", "--count"}).out, "1\n");
    EXPECT_EQ(Cli({"search", "--count"}).out, "0\n");
}

TEST_F(CliTest, SearchFiltersLikeTheGrid)
{
    AddPage("http://ru.example/a", Page(Cp("Новости СПОРТА")), "2024.01.31 23:59:58");
    AddPage("http://ru.example/b", Page(Cp("спортивный клуб")), "2024.02.01 00:00:00");
    AddPage("http://example.com/c", Page("Weather"), "2024.02.15 08:00:00");
    AddPage("http://example.com/untitled", "<html>no title</html>", "2024.02.16 08:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);

    auto count = [this](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "search");
        arguments.push_back("--count");
        Outcome outcome = Cli(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.out;
    };
    // Four pages, but the untitled one never shows, so the count is 3.
    EXPECT_EQ(count({}), "3\n");
    // Matches both Cyrillic titles regardless of case.
    EXPECT_EQ(count({"спорт"}), "2\n");
    EXPECT_EQ(count({"СПОРТИВНЫЙ"}), "1\n");
    // The pattern is matched against the date text too, so the two February pages match.
    EXPECT_EQ(count({"2024.02"}), "2\n");
    // "%" spans any text, here between the host and the title.
    EXPECT_EQ(count({"ru.example%клуб"}), "1\n");
    EXPECT_EQ(count({"--from", "2024.02.01"}), "2\n");
    // The page stored two seconds before midnight of the --to day is counted, so the whole end day
    // is included.
    EXPECT_EQ(count({"--to", "2024.01.31"}), "1\n");  // the whole end day
    EXPECT_EQ(count({"--from", "2024.03.01", "--to", "2024.01.01"}), "0\n");
    EXPECT_EQ(count({"untitled"}), "0\n");  // rows without a title never show

    // Newest first by default; --asc reverses the order.
    Outcome listed = Cli({"search", "спорт"});
    EXPECT_EQ(Lines(listed.out), (std::vector<std::string>{
                                     "2024.02.01 00:00:00\thttp://ru.example/b\tспортивный клуб",
                                     "2024.01.31 23:59:58\thttp://ru.example/a\tНовости СПОРТА",
                                 }));
    Outcome oldestFirst = Cli({"search", "спорт", "--asc"});
    EXPECT_EQ(Lines(oldestFirst.out).front(), "2024.01.31 23:59:58\thttp://ru.example/a\tНовости СПОРТА");
}

// The in-memory index answers every search as the statement does (rows
// that tie on the sort key may come in another order, so none tie here).
TEST_F(CliTest, SearchThroughTheIndexGivesTheSameListing)
{
    AddPage("http://ru.example/a", Page(Cp("Новости СПОРТА")), "2024.01.31 23:59:58");
    AddPage("http://ru.example/b", Page(Cp("спортивный клуб")), "2024.02.01 00:00:00");
    AddPage("http://example.com/c", Page("Weather"), "2024.02.15 08:00:00");
    // Same title as c but a different time, so no two rows tie on the time.
    AddPage("http://example.com/d", Page("Weather"), "2024.02.15 09:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {}, {"спорт"}, {"WEATHER", "--asc"}, {"--sort", "url"}, {"--sort", "url", "--asc", "--unmarked"},
             {"--marked"}, {"--from", "2024.02.01", "--to", "2024.02.15"}, {"2024.0_.%1"}, {"--count"}}) {
        arguments.insert(arguments.begin(), "search");
        Outcome byStatement = Cli(arguments);
        arguments.push_back("--index");
        Outcome byIndex = Cli(arguments);
        EXPECT_EQ(byIndex.status, 0) << byIndex.err;
        // arguments[1] names the case that differed; it is the first argument after "search".
        EXPECT_EQ(byIndex.out, byStatement.out) << arguments[1];
    }
}

TEST_F(CliTest, SearchByMark)
{
    AddPage("http://example.com/1", Page("One"), "2024.01.01 10:00:00");
    AddPage("http://example.com/2", Page("Two"), "2024.01.02 10:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    {
        HistoryDatabase database;
        ASSERT_TRUE(database.OpenHistoryDatabase(data.string()));
        // Marked straight in the database by the URL's CRC, without the program.
        database.SetMarkTrue(UrlCrc("http://example.com/2"));
        database.CloseHistoryDatabase();
    }
    EXPECT_EQ(Cli({"search", "--marked"}).out, "2024.01.02 10:00:00\thttp://example.com/2\tTwo\n");
    EXPECT_EQ(Cli({"search", "--unmarked"}).out, "2024.01.01 10:00:00\thttp://example.com/1\tOne\n");
}

// Rows stored by an older reader keep their wrong titles through scans
// (the files are not newer); retitle reads every title again and changes
// only the title, keeping dates and marks, and a second run changes nothing.
TEST_F(CliTest, RetitleMendsOldTitlesKeepingDatesAndMarks)
{
    // The attributed title tag, and below it a character reference in a page declaring its
    // charset, are what the old reader got wrong.
    AddPage("http://example.com/attr", "<title lang=en>With attributes</title>", "2024.01.01 10:00:00");
    AddPage("http://example.com/entity", "<meta charset=utf-8><title>About &#8212; docs</title>",
            "2024.01.02 10:00:00");
    AddPage("http://example.com/same", Page("Same"), "2024.01.03 10:00:00");
    std::string gone = AddPage("http://example.com/gone", Page("Gone"), "2024.01.04 10:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    // The row stays but its file is gone, so retitle counts it missing and keeps its title.
    fs::remove(fsPath(gone));
    {
        // What the old reader stored: no title for the first, an empty one
        // for the second; the second is marked.
        HistoryDatabase database;
        ASSERT_TRUE(database.OpenHistoryDatabase(data.string()));
        for (HistoryRecord record : database.ListAllRecords()) {
            std::string url = record.item.substr(0, static_cast<size_t>(record.urllen));
            if (url == "http://example.com/attr" || url == "http://example.com/entity") {
                // Rewrites the row as if it had no title, keeping its URL and time.
                record.item = ComposeItem(url, "", record.dt);
                record.withtitle = 0;
                database.UpdateRecordTitle(record);
            }
        }
        database.SetMarkTrue(UrlCrc("http://example.com/entity"));
        database.CloseHistoryDatabase();
    }
    // The two rows without titles are hidden, so 2 of the 4 rows show.
    EXPECT_EQ(Lines(Cli({"search", "--sort", "url", "--asc"}).out).size(), 2u) << "untitled rows are hidden";

    Outcome first = Cli({"retitle"});
    EXPECT_EQ(first.status, 0) << first.err;
    // Four rows, two titles changed, one file missing and none unreadable.
    EXPECT_EQ(first.out.substr(0, first.out.find(", seconds")),
              "rows: 4, titles changed: 2, files missing: 1, unreadable: 0");
    EXPECT_EQ(Lines(Cli({"search", "--sort", "url", "--asc"}).out),
              (std::vector<std::string>{
                  "2024.01.01 10:00:00\thttp://example.com/attr\tWith attributes",
                  "2024.01.02 10:00:00\thttp://example.com/entity\t" + CodePage::current().toUtf8(Cp("About — docs")),
                  "2024.01.04 10:00:00\thttp://example.com/gone\tGone",
                  "2024.01.03 10:00:00\thttp://example.com/same\tSame",
              }));
    EXPECT_EQ(Lines(Cli({"search", "--marked"}).out).size(), 1u) << "the mark stays";

    Outcome again = Cli({"retitle"});
    // Nothing is left to change on the second run.
    EXPECT_EQ(again.out.substr(0, again.out.find(", seconds")),
              "rows: 4, titles changed: 0, files missing: 1, unreadable: 0");
}

TEST_F(CliTest, MarksSaveLoadAndMarkOnOff)
{
    AddPage("http://example.com/1", Page("One"), "2024.01.01 10:00:00");
    AddPage("http://example.com/2", Page("Two"), "2024.01.02 10:00:00");
    AddPage("http://example.com/3", Page("Three"), "2024.01.03 10:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    // CRCs of the test's URLs, as text for the command line.
    auto crc = [](int page) { return std::to_string(UrlCrc("http://example.com/" + std::to_string(page))); };
    auto markedPages = [this] { return Cli({"search", "--marked", "--asc"}).out; };
    const std::string oneAndTwo = "2024.01.01 10:00:00\thttp://example.com/1\tOne\n"
                                  "2024.01.02 10:00:00\thttp://example.com/2\tTwo\n";

    Outcome on = Cli({"mark", "on", crc(1), crc(2)});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "pages marked: 2\n");
    EXPECT_EQ(markedPages(), oneAndTwo);

    fs::path lists = data / "Lists";
    Outcome save = Cli({"marks", "save", (lists / "mine.lst").string()});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, "marks saved: 2\n");
    std::string saved = ReadFile(lists / "mine.lst");
    EXPECT_NE(saved.find(MarkListLine(std::stoi(crc(1)), "http://example.com/1")), std::string::npos) << saved;

    // Page 1 is unmarked and page 3 marked, so the load below has to restore exactly the saved
    // set.
    EXPECT_EQ(Cli({"mark", "off", crc(1)}).out, "pages unmarked: 1\n");
    EXPECT_EQ(Cli({"mark", "on", crc(3)}).status, 0);
    Outcome load = Cli({"marks", "load", (lists / "mine.lst").string()});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, "pages listed: 2, pages marked: 2\n");
    // The load left pages 1 and 2 marked and page 3 unmarked.
    EXPECT_EQ(markedPages(), oneAndTwo);

    // Refused whole: a bad line, a missing file, an unknown crc.
    WriteFile(lists / "bad.lst", crc(3) + "\r\nnot-a-crc\r\n");
    Outcome bad = Cli({"marks", "load", (lists / "bad.lst").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find((lists / "bad.lst").string() + ">, line 2: \"not-a-crc\""), std::string::npos) << bad.err;
    EXPECT_EQ(Cli({"marks", "load", (lists / "missing.lst").string()}).status, 1);
    Outcome unknown = Cli({"mark", "on", crc(3), "12345", "-5"});
    EXPECT_EQ(unknown.status, 1);
    // Every unknown crc is named, and none of the given pages are marked.
    EXPECT_NE(unknown.err.find("the crc 12345, -5;"), std::string::npos) << unknown.err;
    EXPECT_EQ(Cli({"marks", "save", (data / "no-folder" / "x.lst").string()}).status, 1);
    // None of the refused commands changed the marks.
    EXPECT_EQ(markedPages(), oneAndTwo);
}

TEST_F(CliTest, AnswersForOneInput)
{
    std::string plain = AddPage("http://example.com/" + Cp("страница"), Page(Cp("Привет")), "2024.01.01 10:00:00");
    std::string packed = AddPage("http://example.com/z", Page("Packed"), "2024.01.01 10:00:00", true);

    // The path is given as UTF-8; the stored name is code-page text.
    Outcome title = Cli({"title", CodePage::current().toUtf8(plain)});
    EXPECT_EQ(title.status, 0) << title.err;
    EXPECT_EQ(title.out, "Привет\n");
    EXPECT_EQ(Cli({"title", packed}).out, "Packed\n");  // known by its system attribute
    // Once the attribute is cleared, the page is read as compressed only when --gzip asks for it.
    SetSystemFile(packed, false);
    EXPECT_EQ(Cli({"title", packed, "--gzip"}).out, "Packed\n");
    EXPECT_EQ(Cli({"title", (TestRoot() / "missing.html").string()}).status, 1);

    Outcome url = Cli({"url", CodePage::current().toUtf8(plain)});
    EXPECT_EQ(url.status, 0) << url.err;
    EXPECT_EQ(url.out, "http://example.com/страница\n");
    Outcome file = Cli({"file", "http://example.com/страница"});
    EXPECT_EQ(file.out, CodePage::current().toUtf8(plain) + "\n");
    EXPECT_EQ(Cli({"url", "/etc/hostname"}).status, 1);

    // The URL is given as UTF-8 on the command line, but its CRC is taken over the code-page
    // bytes.
    EXPECT_EQ(Cli({"crc", "http://example.com/страница"}).out,
              std::to_string(UrlCrc("http://example.com/" + Cp("страница"))) + "\n");
}

// Where the parts are looked for: the program's own folder unless BinPath
// says otherwise, also while the cache folder is still missing.
TEST_F(CliTest, PathsTellWhereLanguagesAndTheNamingLibraryAreFound)
{
    std::string own = fromFsPath(bin) + "/";
    // A folder with a Cyrillic name, so path conversion is exercised.
    fs::path other = fsPath(fromFsPath(MakeTempDir("bin")) + Cp("/программа"));
    fs::create_directories(other);
    fs::copy_file(bin / CacheNaming::kLibraryName, other / CacheNaming::kLibraryName);
    WriteFile(other / "russian.lng", "");
    WriteFile(other / "English.lng", "");
    std::string otherUtf8 = CodePage::current().toUtf8(fromFsPath(other)) + "/";
    fs::path empty = MakeTempDir("no-library");
    // The cache folder does not exist, and "paths" still answers.
    Registry(registryFile).writeString(SettingsStore::kKey, "CachePath", cache + "missing/");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string binPathSetting;  // code-page text; empty: not stored
        int status;
        std::string out;
    } cases[] = {
        {"the program's folder", {"paths"}, "", 0,
         "BinPath: " + own + "\nlanguages: none\nnaming library: loaded from " + own + "libUrlCvt.so\n"},
        {"BinPath of the settings", {"paths"}, fromFsPath(other), 0,
         "BinPath: " + otherUtf8 + "\nlanguages: English, russian\nnaming library: loaded from " + otherUtf8 +
             "libUrlCvt.so\n"},
        {"--bin without the library", {"--bin", empty.string(), "paths"}, fromFsPath(other), 2,
         "BinPath: " + empty.string() + "/\nlanguages: none\nnaming library: not loaded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Registry registry(registryFile);
        if (c.binPathSetting.empty())
            registry.deleteValue(SettingsStore::kKey, "BinPath");
        else
            registry.writeString(SettingsStore::kKey, "BinPath", c.binPathSetting);
        Outcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // The program's own folder always comes first, whatever BinPath says.
        EXPECT_EQ(outcome.out, "program directory: " + own + "\n" + c.out);
        // stderr names the library exactly when the run failed.
        EXPECT_EQ(outcome.err.find("libUrlCvt.so") == std::string::npos, c.status == 0) << outcome.err;
    }
}

TEST_F(CliTest, QueueWaitsForTheTimeoutUnlessNow)
{
    std::string page = AddPage("http://example.com/queued", Page("Queued"), "2024.05.01 10:00:00");
    fs::path queued = data / "Queue" / "1.que";
    // The first line is the page's path; any later lines are ignored.
    WriteFile(queued, page + "\r\nignored\r\n");

    // The queue file is younger than the timeout, so a run without --now leaves it alone.
    Outcome young = Cli({"queue"});  // CheckQueueTimeOut is 3 s by default
    EXPECT_EQ(young.status, 0) << young.err;
    EXPECT_EQ(Summary(young), "files seen: 0, rows added: 0, rows replaced: 0, errors: 0");
    EXPECT_TRUE(fs::exists(queued));

    Outcome now = Cli({"queue", "--now"});
    EXPECT_EQ(Summary(now), "files seen: 1, rows added: 1, rows replaced: 0, errors: 0");
    // Processed with --now, the queue file is removed.
    EXPECT_FALSE(fs::exists(queued));
    EXPECT_EQ(Cli({"search", "queued"}).out, "2024.05.01 10:00:00\thttp://example.com/queued\tQueued\n");
}

TEST_F(CliTest, QueueFollowsTheSettings)
{
    std::string page = AddPage("http://example.com/queued", Page("Queued"), "2024.05.01 10:00:00");
    // A timeout of 0 processes a queue file at once.
    Registry(registryFile).writeInteger(SettingsStore::kKey, "CheckQueueTimeOut", 0);
    WriteFile(bin / "RenameQueueFiles.txt", "");
    fs::path queued = data / "Queue" / "1.que";
    WriteFile(queued, page + "\r\n");

    Outcome outcome = Cli({"queue"});
    // bin is shared by the whole suite, so the switch file is removed right after the run.
    fs::remove(bin / "RenameQueueFiles.txt");
    EXPECT_EQ(Summary(outcome), "files seen: 1, rows added: 1, rows replaced: 0, errors: 0");
    EXPECT_FALSE(fs::exists(queued));
    // With the switch file present, the processed queue file is renamed with "-" appended to its
    // name instead of being removed.
    EXPECT_TRUE(fs::exists(data / "Queue" / "1.que.-"));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// The default templates with the real tar: a nightly backup, then one page
// restored and read into the history again with its compressed flag.
TEST_F(CliTest, BackupAndRestoreRunTheArchiverAndRebuildThePage)
{
    std::string packed = AddPage("http://gz.example/a", Page("Packed"), "2024.05.01 10:00:00", true);
    AddPage("http://plain.example/", Page("Plain"), "2024.05.01 11:00:00");
    ASSERT_EQ(Cli({"scan"}).status, 0);
    Outcome backup = Cli({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    // The backup archive is looked for under HOME, where the default templates place it.
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("HOME")) / "brimstash.backup" / "Brimstash.tar"));

    fs::remove(packed);
    Outcome restored = Cli({"restore", "http://gz.example/a"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    // The restored page is a system file again, the flag a compressed page carries.
    EXPECT_TRUE(IsSystemFile(packed));
    Outcome found = Cli({"search", "Packed"});
    EXPECT_NE(found.out.find("http://gz.example/a\tPacked"), std::string::npos) << found.out;

    // A page the archive lacks did not come back.
    EXPECT_NE(Cli({"restore", "http://absent.example/"}).status, 0);
    fs::remove(packed);
    // Restoring with no URL also brings the removed page back.
    EXPECT_EQ(Cli({"restore"}).status, 0);
    EXPECT_TRUE(fs::exists(packed));

    // An archiver that cannot be started makes backup fail with status 2.
    Registry(registryFile).writeString(SettingsStore::kKey, "CompressExeFileName", "/nonexistent/tar");
    Outcome missing = Cli({"backup"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("could not be started"), std::string::npos);
}

}  // namespace
}  // namespace tw::test

// tracewood-cli killed with SIGKILL at random moments of a queue check and
// of a scan, over a cache of 20,000 pages and 5,000 queue files. After every
// kill no page whose queue file is gone may lack its row; after the last
// run the history equals the one a clean scan gives, row for row, without
// duplicates, and the database file verifies clean.
#include "common/Paths.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPages = 20000;
constexpr int kQueueFiles = 5000;

// One row as the history keeps it.
struct Row {
    std::string dt;
    std::string item;
    int urllen = 0;
    bool operator==(const Row&) const = default;
};
using Rows = std::map<int32_t, Row>;

class CrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bin = CopyCliToOwnFolder("crash-bin");
        cache = MakeTempDir("crash-cache");
        std::string output;
        ASSERT_EQ(RunCommand((BinDir() / "tracewood-democache").string() + " " + cache.string() + " " +
                                 std::to_string(kPages) + " --seed 9",
                             &output),
                  0)
            << output;
        fs::path clean = MakeTempDir("crash-clean");
        MakeDatabase(clean);
        ASSERT_EQ(Cli(clean, {"scan"}).exitCode, 0);
        reference = ReadRows(clean);
        ASSERT_GT(reference.size(), kPages / 2u);
    }

    struct Run {
        int exitCode = -1;  // -1: killed
        double seconds = 0;
    };

    static QStringList Arguments(const fs::path& data, const std::vector<std::string>& command)
    {
        QStringList list = {"--cache", QString::fromStdString(cache.string()), "--data",
                            QString::fromStdString(data.string())};
        for (const std::string& word : command)
            list << QString::fromStdString(word);
        return list;
    }

    static Run Cli(const fs::path& data, const std::vector<std::string>& command)
    {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QString::fromStdString((bin / "tracewood-cli").string()), Arguments(data, command));
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, timer.elapsed() / 1000.0};
    }

    // Starts the command and kills it with SIGKILL `ms` milliseconds after
    // `working` first holds (or lets it end, when it is faster). Waiting for
    // the work to show keeps the kills inside the work on a busy machine,
    // where the start alone may take longer than any fixed delay.
    static bool KilledAfter(const fs::path& data, const std::vector<std::string>& command, int ms,
                            const std::function<bool(pid_t)>& working)
    {
        QProcess process;
        process.start(QString::fromStdString((bin / "tracewood-cli").string()), Arguments(data, command));
        EXPECT_TRUE(process.waitForStarted());
        auto pid = static_cast<pid_t>(process.processId());
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && !working(pid) && waited.elapsed() < 60000)
            process.waitForFinished(2);
        if (process.state() != QProcess::Running || process.waitForFinished(ms))
            return false;
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(process.waitForFinished(30000));
        return true;
    }

    // The process reads a file of the cache: a scan at work.
    static bool ReadsTheCache(pid_t pid)
    {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            fs::path target = fs::read_symlink(fd.path(), ec);
            if (!ec && target.string().rfind(cache.string() + "/", 0) == 0 && fs::is_regular_file(target, ec))
                return true;
        }
        return false;
    }

    static size_t Count(const fs::path& folder)
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    static Rows ReadRows(const fs::path& data)
    {
        Rows rows;
        HistoryDatabase database;
        EXPECT_TRUE(database.OpenHistoryDatabase(data.string()));
        fb::Statement all(database.attachment(), database.transaction(), "select crc, dt, item, urllen from tracewood");
        all.execute();
        while (all.fetch()) {
            auto [_, inserted] = rows.emplace(static_cast<int32_t>(all.asInt(0)),
                                              Row{all.asText(1), all.asText(2), static_cast<int>(all.asInt(3))});
            EXPECT_TRUE(inserted) << "duplicate row for crc " << all.asInt(0);
        }
        all.close();
        database.CloseHistoryDatabase();
        return rows;
    }

    // The database file passes the engine's full validation. Warnings are
    // allowed: a killed process leaves pages it had allocated but not yet
    // used (orphans), which the engine reclaims and which hold no data.
    static void ExpectValid(const fs::path& data)
    {
        std::string output;
        int status = RunCommand("gfix -v -full -no_update -user SYSDBA '" + (data / "TRACEWOOD.GDB").string() + "'",
                                &output);
        EXPECT_EQ(status, 0) << output;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            bool harmless = line.empty() || line == "Summary of validation errors" ||
                            line.find(" warnings\t:") != std::string::npos;
            EXPECT_TRUE(harmless) << "validation found a fault: " << line;
        }
    }

    // Every page of the cache that has a row in the clean history, by its
    // code-page path.
    static std::vector<std::pair<std::string, int32_t>> RecordedPages()
    {
        CacheNaming naming(bin.string());
        std::string root = fromFsPath(cache) + "/";
        std::vector<std::pair<std::string, int32_t>> pages;
        for (const auto& entry : fs::recursive_directory_iterator(cache)) {
            if (!entry.is_regular_file())
                continue;
            std::string path = fromFsPath(entry.path());
            std::string url = naming.FileName2Url(root, path);
            int32_t crc = UrlCrc(url);
            if (!url.empty() && reference.count(crc))
                pages.emplace_back(path, crc);
        }
        return pages;
    }

    static void KilledQueueChecksLoseNoPage(std::mt19937& random);
    static void KilledScansEndAtTheCleanResult(std::mt19937& random);

    static inline fs::path bin;
    static inline fs::path cache;
    static inline Rows reference;
    std::mt19937 random{20240611};
};

// No page whose queue file is gone lacks its row, after any kill.
void CrashTest::KilledQueueChecksLoseNoPage(std::mt19937& random)
{
    fs::path data = MakeTempDir("crash-queue");
    MakeDatabase(data);
    auto pages = RecordedPages();
    std::shuffle(pages.begin(), pages.end(), random);
    pages.resize(std::min<size_t>(pages.size(), kQueueFiles));
    std::map<std::string, int32_t> queued;  // queue file name -> crc of its page
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = std::to_string(i) + ".que";
        WriteFile(data / "Queue" / name, CodePage::current().toUtf8(pages[i].first) + "\r\n");
        queued[name] = pages[i].second;
    }

    int kills = 0;
    std::string progress;
    for (int round = 0; round < 16 && !fs::is_empty(data / "Queue"); ++round) {
        // Some kills come before the first commit, most once queue files
        // have started to go (their batch committed), in the next batches.
        size_t waiting = Count(data / "Queue");
        bool early = std::uniform_int_distribution<int>(0, 3)(random) == 0;
        int ms = std::uniform_int_distribution<int>(0, 400)(random);
        kills += KilledAfter(data, {"queue", "--now"}, ms,
                             [&](pid_t) { return early || Count(data / "Queue") < waiting; });
        Rows rows = ReadRows(data);
        progress += " " + std::to_string(rows.size());
        for (const auto& [name, crc] : queued) {
            if (!fs::exists(data / "Queue" / name)) {
                ASSERT_TRUE(rows.count(crc)) << "round " << round << ": " << name << " is gone without its row";
            }
        }
    }
    EXPECT_GT(kills, 0) << "no run was killed: the test proves nothing";
    Run last = Cli(data, {"queue", "--now"});
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(data / "Queue"));
    Rows rows = ReadRows(data);
    for (const auto& [name, crc] : queued) {
        ASSERT_TRUE(rows.count(crc)) << name;
        EXPECT_EQ(rows[crc], reference[crc]) << name;
    }
    ExpectValid(data);
    std::printf("[ queue    ] %d runs killed; rows after each:%s of %zu; the last run took %.2f s\n", kills,
                progress.c_str(), queued.size(), last.seconds);
}

// Each killed scan keeps what it committed, and the next goes on from there
// to exactly the rows of a clean scan.
void CrashTest::KilledScansEndAtTheCleanResult(std::mt19937& random)
{
    fs::path data = MakeTempDir("crash-scan");
    MakeDatabase(data);
    int kills = 0;
    size_t previous = 0;
    std::string progress;
    for (int round = 0; round < 8; ++round) {
        int ms = std::uniform_int_distribution<int>(0, 600)(random);
        kills += KilledAfter(data, {"scan"}, ms, ReadsTheCache);
        Rows rows = ReadRows(data);
        EXPECT_GE(rows.size(), previous) << "committed rows are kept";
        previous = rows.size();
        progress += " " + std::to_string(rows.size());
        for (const auto& [crc, row] : rows)
            ASSERT_EQ(row, reference[crc]) << "round " << round << ": a row differs from the clean scan's";
    }
    EXPECT_GT(kills, 0);
    Run last = Cli(data, {"scan"});
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_EQ(ReadRows(data), reference);
    ExpectValid(data);
    std::printf("[ scan     ] %d of 8 runs killed; rows after each:%s of %zu; the last run took %.2f s\n", kills,
                progress.c_str(), reference.size(), last.seconds);
}

// One test, so that the 20,000-page cache and its clean history are made
// once.
TEST_F(CrashTest, KilledQueueChecksAndScansLoseNothing)
{
    KilledQueueChecksLoseNoPage(random);
    KilledScansEndAtTheCleanResult(random);
}

}  // namespace
}  // namespace tw::test

// tracewood-bench-ingest: the window while the history is built beside it.
//
//   tracewood-bench-ingest [--rows N] [--pages N] [--queue N] [--low-priority 0|1]
//                          [--typing 0|1] [--dir DIR]
//
// Over a history of --rows rows (100,000), the main window scans a cache of
// --pages new pages (20,000) and then checks a queue of --queue files
// (5,000), while a timer measures the longest stall of its event loop and a
// letter is typed into the filter box 50 ms after the last one was shown,
// each timed until its result is shown. The same scan then runs without a
// window, on a copy of the history as it was, once before and once after the
// window's scan (the baseline is their mean, so that a machine busy with
// other work weighs on both sides alike); the disks are synced before each
// scan, so that no scan pays for writing back what came before it.
// --typing 0 leaves the filter box alone (to tell the typing's share of the
// scan's time). --low-priority is the setting
// AutoLowPriority (1, the default, lowers the scan's thread alone; the scan
// without the window then runs on a thread lowered alike). The last line:
//   longest stall: N ms; keystroke during scan: N ms; scan: N s; scan without the window: N s
// Goals: a stall and a keystroke of at most 50 ms, and the scan at most 1.1
// times the scan without the window. Not a test.
#include "app/AppContext.h"
#include "app/TMain.h"
#include "history/DatabaseCreator.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "ingest/CacheNaming.h"
#include "ingest/CacheScan.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "ingest/QueueCheck.h"
#include "ingest/UrlCrc.h"
#include "list/ui/FilterBarController.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Options {
    long rows = 100000;
    long pages = 20000;
    long queue = 5000;
    int lowPriority = 1;
    int typing = 1;
    fs::path dir;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tracewood-bench-ingest";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--rows")
            options.rows = std::atol(argv[i + 1]);
        else if (arg == "--pages")
            options.pages = std::atol(argv[i + 1]);
        else if (arg == "--queue")
            options.queue = std::atol(argv[i + 1]);
        else if (arg == "--low-priority")
            options.lowPriority = std::atoi(argv[i + 1]);
        else if (arg == "--typing")
            options.typing = std::atoi(argv[i + 1]);
        else if (arg == "--dir")
            options.dir = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: tracewood-bench-ingest [--rows N] [--pages N] [--queue N] "
                                 "[--low-priority 0|1] [--typing 0|1] [--dir DIR]\n");
            std::exit(1);
        }
    }
    return options;
}

// A history of `rows` pages that are not in the cache.
void fillHistory(const fs::path& data, long rows)
{
    tw::CreateHistoryDatabase(tw::fromFsPath(data));
    tw::HistoryDatabase database;
    if (!database.OpenHistoryDatabase(tw::fromFsPath(data)))
        throw std::runtime_error(database.openingError());
    database.EnsureTransaction();
    for (long i = 0; i < rows; ++i) {
        std::string url = "http://old" + std::to_string(i % 300) + ".example/page" + std::to_string(i) + ".html";
        std::string dt = tw::FormatFileTime(1700000000 + i);
        database.InsertRecord(tw::UrlCrc(url), dt, tw::ComposeItem(url, "old page " + std::to_string(i), dt),
                              static_cast<int>(url.size()), 0, 1);
    }
    database.CommitHistory();
}

// `count` pages under `cache`, named by the proxy's library; their paths.
std::vector<std::string> writePages(const tw::CacheNaming& naming, const std::string& cache, const std::string& site,
                                    long first, long count)
{
    std::vector<std::string> paths;
    for (long i = first; i < first + count; ++i) {
        std::string url = "http://" + site + std::to_string(i % 200) + ".example/news/" + std::to_string(i) + ".html";
        std::string path = naming.Url2FileName(cache, url);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "<html><head><title>News item " << i << " about the weather</title></head><body>"
                            << std::string(2000, 'x') << "</body></html>";
        struct utimbuf times {1750000000, 1750000000};
        ::utime(path.c_str(), &times);
        paths.push_back(path);
    }
    return paths;
}

// Reads every file once, so both scans find the page cache warm.
void readAll(const fs::path& root)
{
    std::vector<char> buffer(1 << 16);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
                ;
        }
}

// How a thread of this process has spent its time so far, in seconds, as
// the scheduler counts it: running (what the scan costs whatever else the
// machine runs), and runnable but waiting for a processor (what other work
// on the machine took from it). The rest of a scan's time it was blocked:
// on the disk or on a lock.
struct ThreadTimes {
    double running = 0;
    double waitingForProcessor = 0;
    ThreadTimes operator-(const ThreadTimes& start) const
    {
        return {running - start.running, waitingForProcessor - start.waitingForProcessor};
    }
};

ThreadTimes threadTimes(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long running = 0, waiting = 0;
    stat >> running >> waiting;
    return {running / 1e9, waiting / 1e9};
}

struct ScanTimes {
    double seconds = 0;
    ThreadTimes thread;
};

std::string describe(double seconds, const ThreadTimes& thread)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.3f s (running %.3f s, waiting for a processor %.3f s, blocked %.3f s)",
                  seconds, thread.running, thread.waitingForProcessor,
                  seconds - thread.running - thread.waitingForProcessor);
    return text;
}

ScanTimes timedScan(const fs::path& data, const std::string& cache, const std::string& binPath);

// On a thread of its own, lowered as the window lowers its worker's for a
// scan when `lowPriority` is set, so that both scans run at one priority.
ScanTimes scanWithoutWindow(const fs::path& data, const std::string& cache, const std::string& binPath, int lowPriority)
{
    ScanTimes seconds;
    std::exception_ptr failure;
    std::thread scanner([&] {
        try {
            if (lowPriority)
                tw::ProcessPriority::instance().LowerWorkThread(::gettid());
            seconds = timedScan(data, cache, binPath);
        } catch (...) {
            failure = std::current_exception();
        }
        tw::ProcessPriority::instance().RestoreWorkThread();
    });
    scanner.join();
    if (failure)
        std::rethrow_exception(failure);
    return seconds;
}

ScanTimes timedScan(const fs::path& data, const std::string& cache, const std::string& binPath)
{
    tw::HistoryDatabase database;
    if (!database.OpenHistoryDatabase(tw::fromFsPath(data)))
        throw std::runtime_error(database.openingError());
    tw::PageReader reader("");
    tw::CacheNaming naming(binPath);
    tw::IngestContext context{database, reader, naming, cache, {}, {}};
    context.scanReaders = tw::ScanReadersBesideWindow();  // the same scan as the window's
    tw::CacheScan scan(context);
    ::sync();
    QElapsedTimer clock;
    clock.start();
    ThreadTimes atStart = threadTimes(::gettid());
    database.EnsureTransaction();
    database.LiveRecordCount = database.CountTitledRecords();
    scan.Run();
    database.CommitHistory();
    return {clock.nsecsElapsed() / 1e9, threadTimes(::gettid()) - atStart};
}

// The window's event loop and the filter box watched while work runs; each
// wait over the goal is named on stderr with its time since the work started.
class Watch {
public:
    static constexpr qint64 kGoalMs = 50;
    static constexpr int kTickMs = 5;
    static constexpr int kTypingPauseMs = 50;

    Watch(tw::TMain& window, QComboBox* filter, bool typing) : window_(window), filter_(filter), typing_(typing)
    {
        // A stall is how much later than due a tick comes. The ticks are
        // a few milliseconds apart, not back to back: a timer that never
        // lets the thread sleep would take a processor from the scan.
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            qint64 now = clock_.elapsed();
            qint64 late = now - lastTick_ - kTickMs;
            if (late > kGoalMs)
                std::fprintf(stderr, "  stall of %lld ms at %.2f s\n", late, now / 1000.0);
            stall_ = std::max(stall_, late);
            lastTick_ = now;
        });
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(kTickMs);
        QObject::connect(&typist_, &QTimer::timeout, [this] { typeLetter(); });
        QObject::connect(&window_.context(), &tw::AppContext::queryCountShown, [this] { keyMaybeShown(); });
        QObject::connect(&window_.context(), &tw::AppContext::historyIndexReady, [this] {
            std::fprintf(stderr, "  the history index is ready at %.2f s\n", clock_.elapsed() / 1000.0);
        });
        // The next letter follows the last one's result after a typist's
        // pause, so that a short scan still gives dozens of keystrokes.
        typist_.setInterval(kTypingPauseMs);
        typist_.setSingleShot(true);
    }

    // Runs the event loop until the window's work has ended.
    double measure(const std::function<void()>& start)
    {
        ::sync();
        keys_.clear();
        stall_ = 0;
        clock_.start();
        lastTick_ = 0;
        ticker_.start();
        if (typing_)
            typist_.start();
        start();
        // Sleeps until the next event (the ticks wake it every few
        // milliseconds): the overload with a time limit drops
        // WaitForMoreEvents and would spin a processor away from the scan.
        while (window_.context().busy())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        double seconds = clock_.nsecsElapsed() / 1e9;
        typist_.stop();
        ticker_.stop();
        keyPending_ = false;
        return seconds;
    }

    qint64 longestStall() const { return stall_; }
    qint64 slowestKeystroke() const { return keys_.empty() ? 0 : *std::max_element(keys_.begin(), keys_.end()); }
    // The keystrokes of the last measure, and the median and the 95th
    // percentile of their times.
    size_t keystrokes() const { return keys_.size(); }
    qint64 keystrokePercentile(double fraction) const
    {
        if (keys_.empty())
            return 0;
        std::vector<qint64> sorted = keys_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()))];
    }

private:
    void typeLetter()
    {
        if (keyPending_)
            return;  // the last one is not shown yet
        static const char letters[] = "weather";
        QString text = filter_->currentText();
        if (text.size() >= 7)
            text.clear();
        filter_->setEditText(text);
        keyClock_.start();
        keyPending_ = true;
        QTest::keyClick(filter_, letters[text.size()]);
        keyMaybeShown();
    }

    // A keystroke's result is shown once the search it started has been
    // taken (the count beside the grid follows every result shown).
    void keyMaybeShown()
    {
        if (!keyPending_ || (window_.query() && window_.query()->pendingSearch() != 0))
            return;
        keyPending_ = false;
        qint64 elapsed = keyClock_.elapsed();
        if (elapsed > kGoalMs)
            std::fprintf(stderr, "  keystroke of %lld ms at %.2f s\n", elapsed, clock_.elapsed() / 1000.0);
        keys_.push_back(elapsed);
        if (ticker_.isActive())
            typist_.start();
    }

    tw::TMain& window_;
    QComboBox* filter_;
    bool typing_;
    QElapsedTimer clock_;
    QTimer ticker_;
    QTimer typist_;
    QElapsedTimer keyClock_;
    bool keyPending_ = false;
    qint64 lastTick_ = 0;
    qint64 stall_ = 0;
    std::vector<qint64> keys_;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    fs::remove_all(options.dir);
    fs::path home = options.dir / "home";
    for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
        fs::create_directories(home / sub);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    QApplication app(argc, argv);

    fs::path data = options.dir / "data";
    fs::path baseline = options.dir / "baseline";
    fs::path baselineAfter = options.dir / "baseline-after";
    std::string cache = (options.dir / "cache").string() + "/";
    fs::create_directories(data / "Queue");
    fs::create_directories(baseline);
    fs::create_directories(baselineAfter);
    fs::create_directories(cache);
    std::string binPath = tw::ProgramDirectory();
    tw::SetErrorLogFile((options.dir / "errors.log").string());
    tw::CacheNaming naming(binPath);

    std::fprintf(stderr, "filling %ld rows and %ld pages...\n", options.rows, options.pages);
    fillHistory(data, options.rows);
    fs::copy_file(data / tw::HistoryDatabase::kFileName, baseline / tw::HistoryDatabase::kFileName);
    fs::copy_file(data / tw::HistoryDatabase::kFileName, baselineAfter / tw::HistoryDatabase::kFileName);
    writePages(naming, cache, "fresh", 0, options.pages);
    readAll(cache);
    ScanTimes bareBefore = scanWithoutWindow(baseline, cache, binPath, options.lowPriority);
    readAll(cache);

    tw::Registry& r = tw::Registry::user();
    const char* key = tw::SettingsStore::kKey;
    r.writeString(key, "BinPath", binPath);
    r.writeString(key, "CachePath", cache);
    r.writeString(key, "DataPath", data.string());
    r.writeInteger(key, "CheckQueue", 1);
    r.writeInteger(key, "CheckQueueTimeOut", 0);
    r.writeInteger(key, "EmbeddedWebBrowser", 0);
    r.writeInteger(key, "AutoLowPriority", options.lowPriority);
    r.writeString(key, "Proxy", "127.0.0.1:9");
    tw::TMain window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not shown\n");
    auto* filter = window.findChild<QComboBox*>(QStringLiteral("eFilter"));
    Watch watch(window, filter, options.typing != 0);
    auto trigger = [&window](const char* name) {
        return [&window, name] { window.findChild<QAction*>(QString::fromLatin1(name))->trigger(); };
    };
    auto worker = static_cast<pid_t>(window.context().work().threadId());
    auto windowThread = static_cast<pid_t>(::gettid());
    ThreadTimes workerAtStart = threadTimes(worker), windowAtStart = threadTimes(windowThread);
    double scan = watch.measure(trigger("bRescan"));
    ThreadTimes scanThread = threadTimes(worker) - workerAtStart;
    ThreadTimes windowDuringScan = threadTimes(windowThread) - windowAtStart;
    qint64 scanStall = watch.longestStall();
    qint64 scanKey = watch.slowestKeystroke();
    std::printf("scan with the window: %zu keystrokes, median %lld ms, 95th percentile %lld ms, slowest %lld ms\n",
                watch.keystrokes(), static_cast<long long>(watch.keystrokePercentile(0.5)),
                static_cast<long long>(watch.keystrokePercentile(0.95)), static_cast<long long>(scanKey));
    readAll(cache);
    ScanTimes bareAfter = scanWithoutWindow(baselineAfter, cache, binPath, options.lowPriority);
    double bare = (bareBefore.seconds + bareAfter.seconds) / 2;
    double bareRunning = (bareBefore.thread.running + bareAfter.thread.running) / 2;
    std::printf("scan with the window: %s\n", describe(scan, scanThread).c_str());
    std::printf("scan without, before: %s\n", describe(bareBefore.seconds, bareBefore.thread).c_str());
    std::printf("scan without, after:  %s\n", describe(bareAfter.seconds, bareAfter.thread).c_str());
    std::printf("running time of the scan's thread with the window against without: ratio %.3f\n",
                scanThread.running / bareRunning);
    std::printf("the window's thread meanwhile: running %.3f s, waiting for a processor %.3f s\n",
                windowDuringScan.running, windowDuringScan.waitingForProcessor);

    std::vector<std::string> queued = writePages(naming, cache, "queued", 0, options.queue);
    for (size_t i = 0; i < queued.size(); ++i)
        std::ofstream(data / "Queue" / (std::to_string(i) + ".que")) << queued[i] << "\r\n";
    double check = watch.measure(trigger("bCheckQueue"));
    std::printf("queue check: %zu keystrokes, median %lld ms, slowest %lld ms\n", watch.keystrokes(),
                static_cast<long long>(watch.keystrokePercentile(0.5)),
                static_cast<long long>(watch.slowestKeystroke()));

    std::printf("rows %ld, pages scanned %ld, queue files %ld, AutoLowPriority %d; scans without the window: %.3f s "
                "before, %.3f s after; queue check: %.3f s, rows after: %d; scan ratio %.3f (goal at most 1.1)\n",
                options.rows, options.pages, options.queue, options.lowPriority, bareBefore.seconds, bareAfter.seconds, check,
                window.database().CountAllRecords(), scan / bare);
    std::printf("longest stall: %lld ms; keystroke during scan: %lld ms; scan: %.3f s; scan without the window: %.3f s\n",
                static_cast<long long>(std::max(scanStall, watch.longestStall())),
                static_cast<long long>(std::max(scanKey, watch.slowestKeystroke())), scan, bare);
    window.EndSession();
    return 0;
}

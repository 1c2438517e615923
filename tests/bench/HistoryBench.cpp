// tracewood-bench-history: how fast the history is built and filtered, each
// figure next to a baseline measured in the same run on the same files.
//
//   tracewood-bench-history [--dir DIR] [--pages N,N...] [--rows N,N...]
//                           [--repeat R] [--keep]
//
// A count of 0 leaves that part out.
//
// For each page count: a cache made by tracewood-democache (beside this
// program), then
//   - reading every byte of every cache file once, against the first full
//     scan into a new database made by tracewood-initdb (pages/s);
//   - a bare recursive directory listing, against a rescan of the unchanged
//     cache (files/s), with the same listing taking one stat per file
//     between them (what no rescan can do without); then the same rescan
//     as the window makes it, with the history's index loaded.
// For each row count: a database filled with that many rows directly; the
// first query at opening by the statement against loading the in-memory
// index, with the memory the index takes; then ApplyFilter for a selective,
// a broad and the empty pattern, by the statement and through the index,
// with the grid's model (and an offscreen grid) attached: milliseconds from
// the call until the model is ready, and until the grid has laid out and
// painted; and a phrase typed letter by letter through the index, on the
// calling thread and through the worker as the filter box does, one key
// after the other's result and all keys at once.
// Every file operation runs on a warm page cache: the baselines read the
// same files just before.
#include "bench/FillHistory.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRecord.h"
#include "history/ui/HistoryModel.h"
#include "ingest/CacheNaming.h"
#include "ingest/CacheScan.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
    fs::path dir;
    std::vector<long> pages = {10000, 100000};
    std::vector<long> rows = {100000, 1000000};
    int repeat = 5;
    bool keep = false;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tracewood-bench-history";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s wants a value\n", arg.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (arg == "--dir")
            options.dir = value();
        else if (arg == "--pages")
            options.pages = tw::bench::NumberList(value());
        else if (arg == "--rows")
            options.rows = tw::bench::NumberList(value());
        else if (arg == "--repeat")
            options.repeat = std::max(1, std::stoi(value()));
        else if (arg == "--keep")
            options.keep = true;
        else {
            std::fprintf(stderr,
                         "usage: tracewood-bench-history [--dir DIR] [--pages N,N...] [--rows N,N...] "
                         "[--repeat R] [--keep]\n");
            std::exit(1);
        }
    }
    return options;
}

// --- baselines --------------------------------------------------------------

// Every entry below `dir`, as readdir gives it: without a stat, the least a
// walk of the tree can do; with the status of every file, as any walk that
// compares dates must take it, the least a rescan can cost.
long long listTree(const std::string& dir, bool withStatus = false)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing)
        return 0;
    long long files = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        if (entry->d_type == DT_DIR) {
            files += listTree(dir + "/" + entry->d_name, withStatus);
            continue;
        }
        struct stat status {};
        if (!withStatus || ::fstatat(::dirfd(listing.get()), entry->d_name, &status, 0) == 0)
            ++files;
    }
    return files;
}

// Every byte of every file below `dir`, read once through one buffer.
void readTree(const std::string& dir, std::vector<char>& buffer, long long& files, long long& bytes)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        std::string path = dir + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) {
            readTree(path, buffer, files, bytes);
            continue;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            bytes += n;
        ::close(fd);
        ++files;
    }
}

// --- the scan ----------------------------------------------------------------

// A new history database, made as an installation makes it: by
// tracewood-initdb in a process of its own. The engine of the process that
// created a database keeps writing it differently (about three times the
// page writes for the same rows), a state that the program, which never
// creates its database, does not know.
void createDatabase(const fs::path& data)
{
    std::string command = (fs::path(tw::ProgramDirectory()) / "tracewood-initdb").string() + " '" + data.string() +
                          "' >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("tracewood-initdb could not create a database in " + data.string());
}

struct ScanResult {
    double seconds = 0;
    tw::IngestStats stats;
    int titled = 0;  // rows with a title after the run
};

class ScanBench {
public:
    ScanBench(const fs::path& cache, const fs::path& data)
        : naming_(tw::ProgramDirectory()), reader_("js,ico,exe,rar,zip,bmp,png,jpg,css,class,java,gif,com")
    {
        if (!naming_.isLoaded())
            throw std::runtime_error(naming_.loadError());
        createDatabase(data);
        if (!database_.OpenHistoryDatabase(tw::fromFsPath(data)))
            throw std::runtime_error("cannot open the database in " + data.string());
        context_ = std::make_unique<tw::IngestContext>(
            tw::IngestContext{database_, reader_, naming_, tw::fromFsPath(cache) + "/", {}, {}});
    }

    // The window has the history's index, which it keeps up with every
    // write before the next work (the scan then takes the rows' dates from
    // it instead of a statement).
    void useIndexAsTheWindowDoes()
    {
        database_.LoadHistoryIndex();
        database_.ApplyJournalToIndex();
    }

    ScanResult run()
    {
        tw::CacheScan scan(*context_);
        ScanResult result;
        result.seconds = secondsOf([&] {
            database_.EnsureTransaction();
            scan.Run();
            database_.CommitHistory();
        });
        result.stats = scan.stats;
        result.titled = database_.CountTitledRecords();
        return result;
    }

private:
    tw::CacheNaming naming_;
    tw::PageReader reader_;
    tw::HistoryDatabase database_;
    std::unique_ptr<tw::IngestContext> context_;
};

constexpr int kScanRepeat = 3;

// The middle one of `values` ordered by `key` (the value itself by default).
template <class T, class Key = std::identity>
T median(std::vector<T> values, Key key = {})
{
    std::sort(values.begin(), values.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return values[values.size() / 2];
}

// --- the query -------------------------------------------------------------

// Resident memory of this process in bytes, after freed memory went back.
long long residentBytes()
{
    ::malloc_trim(0);
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct FilterTiming {
    double modelMs = 0;  // median, ApplyFilter until the model has reset
    double gridMs = 0;   // median, ApplyFilter until the grid has painted
    size_t rows = 0;
};

FilterTiming timeFilter(tw::HistoryQuery& query, QTableView& grid, const std::string& pattern, int repeat)
{
    std::vector<double> model, painted;
    FilterTiming timing;
    for (int i = 0; i < repeat; ++i) {
        // Start from another result, as a user who types does.
        query.ApplyFilter(pattern.empty() ? "Tracewood" : "");
        QApplication::processEvents();
        auto start = Clock::now();
        query.ApplyFilter(pattern);
        model.push_back(msSince(start));
        grid.viewport()->repaint();
        QApplication::processEvents();
        painted.push_back(msSince(start));
    }
    timing.modelMs = median(model);
    timing.gridMs = median(painted);
    timing.rows = query.rows().size();
    return timing;
}

// Typing `word` letter by letter into an empty filter box, as-you-type:
// milliseconds from each keystroke until the grid has painted its result.
std::vector<double> typingTimes(tw::HistoryQuery& query, QTableView& grid, const std::string& word)
{
    std::vector<double> times;
    query.ApplyFilter("");
    QApplication::processEvents();
    for (size_t length = 1; length <= word.size(); ++length) {
        auto start = Clock::now();
        query.ApplyFilter(word.substr(0, length));
        grid.viewport()->repaint();
        QApplication::processEvents();
        times.push_back(msSince(start));
    }
    return times;
}

// A search of `text` whose result is shown from the event loop, as the
// filter box has it.
uint64_t startThroughWorker(tw::HistoryQuery& query, const std::string& text)
{
    return query.startApplyFilter(text, [&query](uint64_t generation) {
        QMetaObject::invokeMethod(
            qApp, [&query, generation] { query.finishApplyFilter(generation); }, Qt::QueuedConnection);
    });
}

// The same through the worker, as the filter box types: each keystroke
// starts a search whose result comes back through the event loop, and the
// next keystroke comes once the grid has painted.
std::vector<double> typingTimesThroughWorker(tw::HistoryQuery& query, QTableView& grid, const std::string& word)
{
    std::vector<double> times;
    query.ApplyFilter("");
    QApplication::processEvents();
    for (size_t length = 1; length <= word.size(); ++length) {
        auto start = Clock::now();
        startThroughWorker(query, word.substr(0, length));
        while (query.pendingSearch() != 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        grid.viewport()->repaint();
        QApplication::processEvents();
        times.push_back(msSince(start));
    }
    return times;
}

// Every keystroke of `word` at once through the worker: milliseconds from
// the last one until the grid has painted the whole word's result.
double quickTypingTime(tw::HistoryQuery& query, QTableView& grid, const std::string& word)
{
    query.ApplyFilter("");
    QApplication::processEvents();
    uint64_t last = 0;
    Clock::time_point lastKey;
    for (size_t length = 1; length <= word.size(); ++length) {
        lastKey = Clock::now();
        last = startThroughWorker(query, word.substr(0, length));
    }
    while (query.pendingSearch() != 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    grid.viewport()->repaint();
    QApplication::processEvents();
    double ms = msSince(lastKey);
    query.waitForSearch(last);
    return ms;
}

struct LoadFigures {
    double firstStatementMs = 0;  // the first query at opening, by the statement
    double loadIndexMs = 0;
    double itemBytesPerRow = 0;
    double indexBytesPerRow = 0;     // what the index holds by its own count
    double residentBytesPerRow = 0;  // what loading it added to the process
};

LoadFigures measureLoad(const fs::path& data, long rows)
{
    LoadFigures figures;
    tw::HistoryDatabase database;
    if (!database.OpenHistoryDatabase(tw::fromFsPath(data)))
        throw std::runtime_error("cannot open the database in " + data.string());
    {
        tw::HistoryQuery query(database);
        query.method = tw::HistoryQuery::Method::Statement;
        query.startDate = database.startDate();
        query.stopDate = database.stopDate();
        auto start = Clock::now();
        query.RunHistoryQuery();
        figures.firstStatementMs = msSince(start);
    }
    long long before = residentBytes();
    auto start = Clock::now();
    database.LoadHistoryIndex();
    figures.loadIndexMs = msSince(start);
    figures.residentBytesPerRow = double(residentBytes() - before) / rows;
    auto index = database.historyIndex();
    figures.itemBytesPerRow = double(index->table().itemBytes()) / rows;
    figures.indexBytesPerRow = double(index->bytesHeld()) / rows;
    return figures;
}


}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    fs::create_directories(options.dir);
    tw::SetErrorLogFile((options.dir / "errors.log").string());
    fs::path democache = fs::path(tw::ProgramDirectory()) / "tracewood-democache";

    std::printf("## Scan (warm page cache, median of %d)\n\n", kScanRepeat);
    std::printf("| pages | files | what | seconds | per second | time / baseline |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (long pages : options.pages) {
        if (pages <= 0)
            continue;
        fs::path cache = options.dir / ("cache-" + std::to_string(pages));
        fs::path data = options.dir / ("data-" + std::to_string(pages));
        fs::remove_all(data);
        if (!fs::exists(cache)) {
            std::string command = democache.string() + " '" + cache.string() + "' " + std::to_string(pages) + " >&2";
            std::fprintf(stderr, "generating %ld pages...\n", pages);
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "tracewood-democache failed\n");
                return 2;
            }
        }
        std::vector<char> buffer(512000);
        long long files = 0, bytes = 0;
        listTree(cache.string());  // warms the directory entries
        readTree(cache.string(), buffer, files, bytes);  // and the pages
        std::vector<double> readTimes, listTimes, statTimes;
        std::vector<ScanResult> firstScans, rescans, windowRescans;
        long long listed = 0;
        for (int i = 0; i < kScanRepeat; ++i) {
            files = bytes = 0;
            readTimes.push_back(secondsOf([&] { readTree(cache.string(), buffer, files, bytes); }));
            fs::remove_all(data);
            ScanBench bench(cache, data);
            firstScans.push_back(bench.run());
            listTimes.push_back(secondsOf([&] { listed = listTree(cache.string()); }));
            statTimes.push_back(secondsOf([&] { listTree(cache.string(), true); }));
            rescans.push_back(bench.run());
            // The window rescans again and again with its index loaded.
            bench.useIndexAsTheWindowDoes();
            for (int again = 0; again < kScanRepeat; ++again)
                windowRescans.push_back(bench.run());
        }
        double readAll = median(readTimes), listing = median(listTimes), statted = median(statTimes);
        auto seconds = [](const ScanResult& run) { return run.seconds; };
        ScanResult first = median(firstScans, seconds), again = median(rescans, seconds),
                   window = median(windowRescans, seconds);

        std::printf("| %ld | %lld | read every byte once (%.0f MB) | %.3f | %.0f files | 1 |\n", pages, files,
                    bytes / 1e6, readAll, files / readAll);
        std::printf("| %ld | %lld | first full scan (%lld rows, %d with a title) | %.3f | %.0f pages | %.2f |\n", pages,
                    first.stats.filesSeen, first.stats.rowsAdded, first.titled, first.seconds,
                    first.stats.filesSeen / first.seconds, first.seconds / readAll);
        std::printf("| %ld | %lld | bare recursive listing | %.3f | %.0f files | 1 |\n", pages, listed, listing,
                    listed / listing);
        std::printf("| %ld | %lld | listing with one stat per file | %.3f | %.0f files | %.2f |\n", pages, listed,
                    statted, listed / statted, statted / listing);
        std::printf("| %ld | %lld | rescan, unchanged (%lld rows added) | %.3f | %.0f files | %.2f |\n", pages,
                    again.stats.filesSeen, again.stats.rowsAdded + again.stats.rowsReplaced, again.seconds,
                    again.stats.filesSeen / again.seconds, again.seconds / listing);
        std::printf("| %ld | %lld | the same with the rows' dates from the index, as the window takes them | %.3f | %.0f files | "
                    "%.2f |\n",
                    pages, window.stats.filesSeen, window.seconds, window.stats.filesSeen / window.seconds,
                    window.seconds / listing);
        std::fflush(stdout);
        if (!options.keep)
            fs::remove_all(data);
    }

    const std::vector<std::pair<const char*, std::string>> patterns = {
        {"selective", "погода"}, {"broad", "site1"}, {"empty", ""}};
    std::string loadTable, filterTable, typingTable;
    for (long count : options.rows) {
        if (count <= 0)
            continue;
        fs::path data = options.dir / ("rows-" + std::to_string(count));
        fs::remove_all(data);
        long titled = 0;
        double filling = tw::bench::FillHistory(data, count, titled);
        std::fprintf(stderr, "%ld rows inserted in %.1f s\n", count, filling);

        LoadFigures load = measureLoad(data, count);
        char line[512];
        std::snprintf(line, sizeof line, "| %ld | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f |\n", count,
                      load.firstStatementMs, load.loadIndexMs, load.itemBytesPerRow, load.indexBytesPerRow,
                      load.residentBytesPerRow, 2.5 * load.itemBytesPerRow + 64);
        loadTable += line;
        std::fputs(line, stderr);

        tw::HistoryDatabase database;
        if (!database.OpenHistoryDatabase(tw::fromFsPath(data)))
            return 2;
        tw::HistoryQuery query(database);
        query.startDate = database.startDate();
        query.stopDate = database.stopDate();
        tw::HistoryModel model(query);
        model.attach();
        QTableView grid;
        grid.setSelectionBehavior(QAbstractItemView::SelectRows);
        grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid.verticalHeader()->hide();
        grid.setModel(&model);
        grid.resize(900, 600);
        grid.show();
        query.RunHistoryQuery();
        QApplication::processEvents();

        for (const auto& [kind, pattern] : patterns) {
            FilterTiming timing[2];
            for (auto method : {tw::HistoryQuery::Method::Statement, tw::HistoryQuery::Method::Index}) {
                query.method = method;
                timing[method == tw::HistoryQuery::Method::Index] = timeFilter(query, grid, tw::cp(pattern), options.repeat);
            }
            if (timing[0].rows != timing[1].rows)
                std::fprintf(stderr, "the two ways disagree on \"%s\": %zu and %zu rows\n", pattern.c_str(),
                             timing[0].rows, timing[1].rows);
            std::snprintf(line, sizeof line, "| %ld | %s \"%s\" | %zu | %.0f | %.1f | %.0f | %.1f |\n", count, kind,
                          pattern.c_str(), timing[1].rows, timing[0].modelMs, timing[1].modelMs, timing[0].gridMs,
                          timing[1].gridMs);
            filterTable += line;
            std::fputs(line, stderr);
        }
        query.method = tw::HistoryQuery::Method::Index;
        std::string phrase = tw::cp("погода в москве");
        std::vector<double> typed = typingTimes(query, grid, phrase);
        std::vector<double> worker = typingTimesThroughWorker(query, grid, phrase);
        double quick = quickTypingTime(query, grid, phrase);
        std::snprintf(line, sizeof line, "| %ld | \"погода в москве\" | %.1f | %.1f | %.1f | %.1f | %.1f |\n", count,
                      median(typed), *std::max_element(typed.begin(), typed.end()), median(worker),
                      *std::max_element(worker.begin(), worker.end()), quick);
        typingTable += line;
        std::fputs(line, stderr);

        grid.setModel(nullptr);
        query.onAboutToReset = nullptr;
        query.onReset = nullptr;
        query.close();
        database.CloseHistoryDatabase();
        if (!options.keep)
            fs::remove_all(data);
    }
    if (!loadTable.empty()) {
        std::printf("\n## Opening: the first query against loading the index\n\n");
        std::printf("| rows in table | first query by statement ms | loading the index ms | item bytes/row | "
                    "index bytes/row | resident bytes/row | goal: 2.5 x item + 64 |\n|---|---|---|---|---|---|---|\n%s",
                    loadTable.c_str());
        std::printf("\n## ApplyFilter until the model is ready and the grid painted (median of %d)\n\n",
                    options.repeat);
        std::printf("| rows in table | pattern | rows shown | statement: model ms | index: model ms | "
                    "statement: grid ms | index: grid ms |\n|---|---|---|---|---|---|---|\n%s",
                    filterTable.c_str());
        std::printf("\n## Typing as-you-type through the index: keystroke until the grid painted\n\n");
        std::printf("| rows in table | typed | on the window's thread: median ms | slowest ms | through the worker: "
                    "median ms | slowest ms | all keys at once: last key to grid ms |\n|---|---|---|---|---|---|---|\n%s",
                    typingTable.c_str());
    }
    tw::fb::ShutdownEngine();
    return 0;
}

// tracewood-bench-startup: how soon the program's window is there, at
// several history sizes, next to a bare Qt Widgets window started in the
// same run. Not a test.
//
//   tracewood-bench-startup [--rows N,N...] [--runs R] [--dir DIR] [--compare-load] [--platform P]
//
// For each row count (default 0,100000,1000000): a history of that many
// rows, made once and kept under DIR (default $TMPDIR/tracewood-bench-startup)
// so that a later run reuses it; then R starts (default 5) of the real
// program on the offscreen platform (--platform xcb: on the X display,
// e.g. under xvfb-run, where OpenGL is there to start), each followed by a start of a bare
// window (tracewood-bench-bare beside it, which links Qt Widgets alone).
// Each start is a process of its own (the program `tracewood` beside this
// one, asked for its start-up report: app/StartUpReport.h), timed from just
// before it is started: its first paint, the grid painted with the newest
// rows, the history index ready, and the program's resident memory then. The first start of each size
// finds no snapshot of the index and reads every row (its index figure is
// reported apart); the later ones take the snapshot it wrote. With
// --compare-load the index is first loaded in this process next to
// fetching every row alone (the least a load through the engine takes).
// One line per size, of medians over the starts with a snapshot:
//   rows N: first paint A ms; bare window B ms; newest rows C ms; index ready D ms; resident E MB
//   (H MB with the browser); without snapshot F ms, G MB; first paint / bare window R
//   (R the median of each start's paint over the bare window's started right after it)
#include "bench/FillHistory.h"
#include "history/DatabaseCreator.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryIndexSnapshot.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// --- the driver ------------------------------------------------------------

struct Options {
    std::vector<long> rows = {0, 100000, 1000000};
    int runs = 5;
    fs::path dir;
    bool compareLoad = false;
    std::string platform = "offscreen";
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tracewood-bench-startup";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--rows" && hasValue)
            options.rows = tw::bench::NumberList(argv[++i]);
        else if (arg == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--dir" && hasValue)
            options.dir = argv[++i];
        else if (arg == "--compare-load")
            options.compareLoad = true;
        else if (arg == "--platform" && hasValue)
            options.platform = argv[++i];
        else {
            std::fprintf(stderr, "usage: tracewood-bench-startup [--rows N,N...] [--runs R] [--dir DIR] [--compare-load] "
                                 "[--platform P]\n");
            std::exit(1);
        }
    }
    return options;
}

// The folders a start of the program uses, under its own HOME.
struct Home {
    fs::path root;
    fs::path data() const { return root / ".local/share/tracewood"; }
    fs::path cache() const { return root / ".cache/brimstash"; }
    fs::path runtime() const { return root / "runtime"; }
};

// A history of `rows` rows under `home`, made unless it is there already.
void prepareHome(const Home& home, long rows)
{
    fs::path marker = home.root / "rows";
    std::ifstream in(marker);
    long made = -1;
    if (in >> made && made == rows)
        return;
    fs::remove_all(home.root);
    fs::create_directories(home.cache());
    fs::create_directories(home.runtime());
    fs::permissions(home.runtime(), fs::perms::owner_all);
    std::fprintf(stderr, "making a history of %ld rows in %s...\n", rows, home.root.c_str());
    if (rows > 0) {
        long titled = 0;
        double seconds = tw::bench::FillHistory(home.data(), rows, titled);
        std::fprintf(stderr, "%ld rows (%ld titled) in %.0f s\n", rows, titled, seconds);
    } else {
        tw::CreateHistoryDatabase(tw::fromFsPath(home.data()));
    }
    std::ofstream(marker) << rows << "\n";
}

void useHome(const Home& home, const std::string& platform)
{
    ::setenv("HOME", home.root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.root / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.root / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.root / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

// Loading the index in this process, next to only fetching every row.
void timeIndexLoad(const Home& home, long rows)
{
    tw::HistoryDatabase database;
    if (!database.OpenHistoryDatabase(tw::fromFsPath(home.data())))
        return;
    auto start = std::chrono::steady_clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    {
        tw::fb::Statement all(database.attachment(), database.transaction(),
                              "select crc, dt, item, urllen, gzip, withtitle, mark from tracewood");
        all.execute();
        while (all.fetch()) {
        }
    }
    double fetching = ms();
    start = std::chrono::steady_clock::now();
    database.LoadHistoryIndex();
    double loading = ms();
    std::fprintf(stderr, "rows %ld: loading the index in this process %.0f ms; fetching every row alone %.0f ms\n", rows,
                 loading, fetching);
}

// Starts `program` and answers what it reported.
std::map<std::string, double> start(const std::string& program)
{
    std::string command = "'" + program + "' 2>/dev/null";
    ::setenv("TRACEWOOD_T0_NS", std::to_string(nowNs()).c_str(), 1);
    std::map<std::string, double> figures;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return figures;
    char name[32];
    double value = 0;
    while (std::fscanf(out, "%31s %lf", name, &value) == 2)
        figures[name] = value;
    ::pclose(out);
    return figures;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runDriver(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    fs::path self = fs::canonical("/proc/self/exe");
    std::string bare = (self.parent_path() / "tracewood-bench-bare").string();
    std::string programFile = (self.parent_path() / "tracewood").string();
    ::setenv("TRACEWOOD_STARTUP_REPORT", "1", 1);
    auto homeOf = [&](long rows) { return Home{fs::absolute(options.dir) / ("home-" + std::to_string(rows))}; };
    for (long rows : options.rows) {
        prepareHome(homeOf(rows), rows);
        if (options.compareLoad)
            timeIndexLoad(homeOf(rows), rows);
    }
    // The engine of this process lets go of the files before the starts.
    tw::fb::ShutdownEngine();
    std::vector<std::string> lines;
    for (long rows : options.rows) {
        Home home = homeOf(rows);
        useHome(home, options.platform);
        std::map<std::string, std::vector<double>> figures;
        fs::remove(home.data() / tw::HistoryIndexSnapshot::kFileName);
        double withoutSnapshot = -1, residentWithout = -1;
        for (int run = 0; run < options.runs; ++run) {
            std::map<std::string, double> program = start(programFile);
            std::map<std::string, double> bareWindow = start(bare);
            bool first = run == 0 && options.runs > 1;
            if (first) {
                withoutSnapshot = program["index"];
                residentWithout = program["rss"];
            }
            for (const auto& [name, value] : program)
                if (!first || (name != "index" && name != "rss"))
                    figures[name].push_back(value);
            if (bareWindow.count("paint")) {
                figures["bare"].push_back(bareWindow["paint"]);
                if (program.count("paint") && bareWindow["paint"] > 0)
                    figures["ratio"].push_back(program["paint"] / bareWindow["paint"]);
            }
            std::fprintf(stderr, "rows %ld, run %d: paint %.1f, bare %.1f, rows %.0f, index %.0f ms, %.0f MB, %.0f MB with the browser\n",
                         rows, run + 1, program["paint"], bareWindow["paint"], program["rows"], program["index"], program["rss"],
                         program["rssStarted"]);
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "rows %ld: first paint %.1f ms; bare window %.1f ms; newest rows %.0f ms; index ready %.0f ms; "
                      "resident %.0f MB (%.0f MB with the browser); without snapshot %.0f ms, %.0f MB; "
                      "first paint / bare window %.2f",
                      rows, median(figures["paint"]), median(figures["bare"]), median(figures["rows"]),
                      median(figures["index"]), median(figures["rss"]), median(figures["rssStarted"]), withoutSnapshot,
                      residentWithout, median(figures["ratio"]));
        lines.push_back(line);
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return runDriver(argc, argv); }

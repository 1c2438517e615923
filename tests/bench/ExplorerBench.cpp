// tracewood-bench-explorer: lists one site of N files (100,000 by default,
// in 100 folders) in the cache explorer grouped by site, and prints the
// milliseconds to the first entries shown, to the complete list, and the
// longest time the event loop waited meanwhile. Not a test.
#include "app/AppContext.h"
#include "app/HistoryTabLayout.h"
#include "cache/ui/CacheExplorerController.h"
#include "cache/ui/CacheFileModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    // Keeps a platform the caller set in QT_QPA_PLATFORM and otherwise uses offscreen, so the
    // bench can run without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // argv[1] replaces the default of 100,000 files; std::atoi gives 0 for text that is not a
    // number, which leaves the site empty.
    int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    std::string cache = dir.path().toStdString() + "/";
    std::filesystem::path site = std::filesystem::path(cache) / "big.example";
    // Files go round-robin into folders f0 to f99, so each folder is first used when i is below
    // 100 and is created then; file 250, for example, lands in f50, made at i = 50.
    for (int i = 0; i < files; ++i) {
        std::filesystem::path folder = site / ("f" + std::to_string(i % 100));
        if (i < 100)
            std::filesystem::create_directories(folder);
        std::ofstream(folder / ("page" + std::to_string(i))) << "<title>x</title>";
    }

    tw::AppContext context;
    context.settings().CachePath = cache;
    context.settings().GroupBySite = 1;
    QWidget window;
    auto* layout = new tw::HistoryTabLayout(&window);
    auto* statusBar = new QLabel(layout->pageTextPanel());
    tw::CacheExplorerController explorer(context, &window, layout->explorerPanel(), statusBar);
    window.show();
    explorer.setExplorerVisible(true);
    explorer.BuildCacheTree();

    QElapsedTimer clock;
    qint64 firstShown = -1;
    qint64 longestWait = 0;
    qint64 lastTick = 0;
    // A zero-interval timer fires on each pass of the event loop, so the gap between two ticks is
    // how long the loop was kept busy; the first gap counts from clock start.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        longestWait = std::max(longestWait, now - lastTick);
        lastTick = now;
    });
    // firstShown stays -1 in the output if the first entries are never reported.
    explorer.onFirstFilesShown = [&] { firstShown = clock.elapsed(); };
    QEventLoop loop;
    explorer.onFileListFilled = [&] { loop.quit(); };
    clock.start();
    ticker.start();
    explorer.SelectCacheDirectory(site.string());
    // A fill may already have ended inside SelectCacheDirectory; a quit() before exec() has no
    // effect, so the loop would never return.
    if (explorer.fillRunning())
        loop.exec();
    qint64 complete = clock.elapsed();
    std::printf("explorer, site of %d files grouped by site: first entries %lld ms, complete %lld ms, "
                "entries %d, longest event-loop wait %lld ms\n",
                files, static_cast<long long>(firstShown), static_cast<long long>(complete),
                explorer.files().rowCount(), static_cast<long long>(longestWait));
    return 0;
}

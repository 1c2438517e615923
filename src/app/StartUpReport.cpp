/*
 * Prints start-up times and memory figures at milestones when TRACEWOOD_STARTUP_REPORT is set.
 * ReportStartUpIfAsked fixes the start time and attaches a StartWatch to the window, which owns
 * it. StartWatch uses one-shot NextPaint filters for the window's first paint and for the grid's
 * first paint after the first query reset. It also listens for the history index and for the
 * completed start. Once all three have come in, in any order, it ends the session. A two-minute
 * timer ends the process with code 3 if that never happens.
 */
#include "app/StartUpReport.h"

#include "app/AppContext.h"
#include "app/TMain.h"
#include "history/ui/HistoryGridController.h"

#include <QEvent>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace tw {
namespace {

constexpr const char* kVariable = "TRACEWOOD_STARTUP_REPORT";

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long startNs()
{
    // Worked out on the first call only. An unparsable TRACEWOOD_T0_NS gives atoll's 0.
    static const long long start = [] {
        const char* t0 = std::getenv("TRACEWOOD_T0_NS");
        return t0 ? std::atoll(t0) : nowNs();
    }();
    return start;
}

double msSinceStart() { return (nowNs() - startNs()) / 1e6; }

void report(const char* what, double value)
{
    std::printf("%s %.1f\n", what, value);
    std::fflush(stdout);
}

double residentMb()
{
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // The second field of statm is resident pages, so 25600 pages of 4096 bytes give 100.0 MB. A
    // failed open or read reports 0.
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Calls `then` once, at the next paint of `widget`.
class NextPaint : public QObject {
public:
    NextPaint(QWidget* widget, std::function<void()> then) : QObject(widget), then_(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && then_) {
            // The callback is moved out and cleared before it runs, so a paint it causes does not
            // fire it again. Returning false lets the paint itself go on.
            auto then = std::move(then_);
            then_ = nullptr;
            watched->removeEventFilter(this);
            then();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

class StartWatch : public QObject {
public:
    StartWatch(TMain& window, bool paintOnly) : QObject(&window), window_(window)
    {
        new NextPaint(&window, [paintOnly] {
            report("paint", msSinceStart());
            // _Exit ends right after the flushed figure, skipping destructors and Qt's shutdown.
            if (paintOnly)
                std::_Exit(0);
        });
        AppContext& context = window.context();
        connect(&context, &AppContext::queryReset, this, [this] {
            // Only the first query reset adds a filter on the grid's viewport.
            if (rowsWatched_)
                return;
            rowsWatched_ = true;
            new NextPaint(window_.grid().grid()->viewport(), [this] {
                report("rows", msSinceStart());
                rowsShown_ = true;
                endWhenDone();
            });
        });
        connect(&context, &AppContext::historyIndexReady, this, [this] {
            report("index", msSinceStart());
            report("rss", residentMb());
            indexReady_ = true;
            endWhenDone();
        });
        connect(&window, &TMain::startCompleted, this, [this] {
            report("rssStarted", residentMb());
            started_ = true;
            endWhenDone();
        });
        QTimer::singleShot(120000, this, [] {
            std::fprintf(stderr, "the program did not come up within 2 minutes\n");
            std::_Exit(3);
        });
    }

private:
    void endWhenDone()
    {
        // Each of the three handlers calls this, and only the last to arrive ends the session.
        // EndSession is queued, so it runs from the event loop rather than inside the paint filter
        // or signal that completed the set.
        if (rowsShown_ && indexReady_ && started_)
            QTimer::singleShot(0, &window_, [this] { window_.EndSession(); });
    }

    TMain& window_;
    bool rowsWatched_ = false, rowsShown_ = false, indexReady_ = false, started_ = false;
};

}  // namespace

void ReportStartUpIfAsked(TMain& window)
{
    const char* asked = std::getenv(kVariable);
    if (!asked || !*asked)
        return;
    // Fixes the start time now, so that without TRACEWOOD_T0_NS times count from this call.
    startNs();
    new StartWatch(window, std::strcmp(asked, "paint") == 0);
}

}  // namespace tw

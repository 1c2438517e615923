// tracewood-bench-startup: the program's start as main() runs it, up to the
// first paint of the main window; prints the milliseconds since the moment
// given in TRACEWOOD_T0_NS (CLOCK_REALTIME nanoseconds, set by whoever
// started it just before the start), then ends as at the end of a session.
// scripts/bench-startup.sh prepares the settings, cache and database and
// runs it several times. Not a test.
#include "app/RunProgram.h"
#include "app/TMain.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Reports the first paint of the watched window once, then ends the program
// as the end of the user's session would (closing alone may hide the window
// into the tray).
class FirstPaint : public QObject {
public:
    FirstPaint(tw::TMain& window, long long startNs) : QObject(&window), window_(window), startNs_(startNs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!reported_ && event->type() == QEvent::Paint) {
            reported_ = true;
            std::printf("%.1f\n", (nowNs() - startNs_) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, &window_, [this] { window_.EndSession(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    tw::TMain& window_;
    long long startNs_;
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* t0 = std::getenv("TRACEWOOD_T0_NS");
    const long long startNs = t0 ? std::atoll(t0) : nowNs();
    return tw::RunProgram(argc, argv, [startNs](tw::TMain& window) { window.installEventFilter(new FirstPaint(window, startNs)); });
}

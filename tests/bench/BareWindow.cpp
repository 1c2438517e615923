// tracewood-bench-bare: the least a Qt Widgets window of the program's size
// takes to paint, for tracewood-bench-startup to compare with. It links Qt
// Widgets alone and prints the milliseconds from the moment given in
// TRACEWOOD_T0_NS (CLOCK_REALTIME nanoseconds) to its first paint.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            const char* t0 = std::getenv("TRACEWOOD_T0_NS");
            long long start = t0 ? std::atoll(t0) : nowNs();
            std::printf("paint %.1f\n", (nowNs() - start) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (const char* t0 = std::getenv("TRACEWOOD_T0_NS"))
        std::printf("main %.1f\n", (nowNs() - std::atoll(t0)) / 1e6);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1000, 700);
    FirstPaint watch;
    window.installEventFilter(&watch);
    window.show();
    return app.exec();
}

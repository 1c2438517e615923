#include "app/RunProgram.h"

#include "app/StartUpPreload.h"
#include "app/StartUpReport.h"
#include "app/QtDialogs.h"
#include "app/TMain.h"
#include "history/Firebird.h"
#include "lang/ui/TConfirm.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdlib>
#include <unistd.h>

namespace tw {

int RunProgram(int argc, char** argv, void (*waitForFonts)())
{
    // The embedded browser's engine cannot run its sandbox for root (it
    // would end the program). Its shared OpenGL context comes with the
    // browser, not here (viewer/ui/SharedGlContext.h).
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    StartUpPreload preload(waitForFonts == nullptr);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tracewood"));
    // Ties the windows to the menu entry tracewood.desktop (its icon and
    // name in task bars; the window's app id on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("tracewood"));
    // The window hides into the tray, and a box closed while it is hidden
    // must not end the program: only closing the main window does.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.tryBecomePrimary())
        return 0;

    // Installed before the window exists: a request to terminate that comes
    // while it is being created is handled as soon as the event loop runs.
    TerminationSignals termination;

    SetDialogs(std::make_unique<QtDialogs>());
    int exitCode;
    {
        // Connected before start-up runs: a start-up message box must not
        // keep the program from ending or from being brought to the front.
        auto wire = [&](TMain& window) {
            QObject::connect(&window, &TMain::formClosed, &app, [] { QCoreApplication::exit(0); },
                             Qt::QueuedConnection);
            QObject::connect(&instance, &SingleInstance::activationRequested, &window, &TMain::BringToFront);
            QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, &TMain::EndSession);
            QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                             [&window](QSessionManager&) { window.EndSession(); });
        };
        preload.wait();
        if (waitForFonts)
            waitForFonts();
        TMain window(wire, nullptr, TMain::StartUp::AfterFirstPaint);
        SetConfirmations(std::make_unique<WindowConfirmations>(window.confirmWindow()));
        if (window.sessionEnded()) {
            exitCode = 0;
        } else {
            ReportStartUpIfAsked(window);
            window.show();
            exitCode = app.exec();
        }
    }
    fb::ShutdownEngine();
    return exitCode;
}

}  // namespace tw

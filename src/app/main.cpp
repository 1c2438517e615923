// Tracewood: a searchable history of the pages in a caching proxy's cache.
// The program reads no arguments of its own.
#include "app/QtDialogs.h"
#include "app/TMain.h"
#include "lang/ui/TConfirm.h"
#include "history/Firebird.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tracewood"));
    // The window hides into the tray, and a box closed while it is hidden
    // must not end the program: only closing the main window does.
    QApplication::setQuitOnLastWindowClosed(false);

    tw::SingleInstance instance;
    if (!instance.tryBecomePrimary())
        return 0;

    // Installed before the window exists: a request to terminate that comes
    // while it is being created is handled as soon as the event loop runs.
    tw::TerminationSignals termination;

    tw::SetDialogs(std::make_unique<tw::QtDialogs>());
    int exitCode;
    {
        tw::TMain window;
        tw::SetConfirmations(std::make_unique<tw::WindowConfirmations>(window.confirmWindow()));
        QObject::connect(&window, &tw::TMain::formClosed, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        QObject::connect(&instance, &tw::SingleInstance::activationRequested, &window, &tw::TMain::BringToFront);
        QObject::connect(&termination, &tw::TerminationSignals::terminationRequested, &window,
                         &tw::TMain::EndSession);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                         [&window](QSessionManager&) { window.EndSession(); });
        window.show();
        exitCode = app.exec();
    }
    tw::fb::ShutdownEngine();
    return exitCode;
}

/*
 * Runs the two helper processes behind TrayHost: an Xvfb server that picks its own display and a
 * wmdocker tray host connected to it. It also builds the environment that points Qt programs at
 * that display. start must succeed before environment is useful, since display_ stays empty until
 * Xvfb reports its number. The destructor stops the tray host before the server it runs on.
 */
#include "TrayHost.h"

#include <QStandardPaths>

namespace tw::test {
namespace {

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // A polite stop first; a process still running after 5 seconds is killed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

TrayHost::~TrayHost()
{
    stop(tray_);
    stop(server_);
}

bool TrayHost::start(std::string& failure)
{
    for (const char* program : {"Xvfb", "wmdocker"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            failure = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
            return false;
        }
    }
    // -displayfd makes the server choose a free display and print its number.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) {
        failure = "Xvfb did not start";
        return false;
    }
    // With -displayfd 1 the number arrives on standard output as one line. The loop waits for a
    // whole line, or for the server to exit.
    while (!server_.canReadLine() && server_.state() == QProcess::Running)
        server_.waitForReadyRead(10000);
    QString number = QString::fromLatin1(server_.readLine()).trimmed();
    // Empty when the server exited before writing a number; its error output then gives the
    // reason.
    if (number.isEmpty()) {
        failure = "Xvfb reported no display: " + server_.readAllStandardError().toStdString();
        return false;
    }
    display_ = QLatin1Char(':') + number;

    tray_.setProcessEnvironment(environment());
    // wmdocker's output is merged because nothing reads it separately.
    tray_.setProcessChannelMode(QProcess::MergedChannels);
    tray_.start(QStringLiteral("wmdocker"), {});
    if (!tray_.waitForStarted(10000)) {
        failure = "wmdocker did not start";
        return false;
    }
    return true;
}

QProcessEnvironment TrayHost::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

}  // namespace tw::test

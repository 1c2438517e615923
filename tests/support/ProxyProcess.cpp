/*
 * Runs the caching proxy as a child process on a loopback port found free just before. start()
 * waits until the proxy logs that it listens, stop() sends SIGTERM and escalates to a kill, and
 * the destructor calls stop(). Everything the child writes is appended to log_ whenever log() is
 * called, so counts and searches see the whole run.
 */
#include "support/ProxyProcess.h"

#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <csignal>
#include <sys/prctl.h>

namespace tw::test {

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, freeing the port for the proxy.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

ProxyProcess::~ProxyProcess() { stop(); }

bool ProxyProcess::start(const std::string& cache, const std::string& data, std::string& failure,
                         int originTimeoutSeconds, const QStringList& extraArguments)
{
    port_ = FreeLoopbackPort();
    // Output and error output merged, so the log holds both.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec: the kernel kills the proxy with SIGKILL if the test program
    // dies.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList arguments{QStringLiteral("--listen"), QString::fromStdString(address()), QStringLiteral("--cache"),
                          QString::fromStdString(cache), QStringLiteral("--data"), QString::fromStdString(data),
                          QStringLiteral("--origin-timeout"), QString::number(originTimeoutSeconds)};
    process_.start(QString::fromStdString((BinDir() / "tracewood-cacheproxy").string()),
                   arguments + extraArguments);
    QElapsedTimer clock;
    clock.start();
    // Waits up to 10 seconds in steps of 200 ms, stopping early if the proxy exits.
    while (!log().contains("listening on") && process_.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        process_.waitForReadyRead(200);
    if (!log().contains("listening on")) {
        failure = "the proxy did not start: " + log_.toStdString();
        return false;
    }
    return true;
}

int ProxyProcess::stop()
{
    // Already ended: the code of that run, or -1 after a crash.
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate();
    // Five seconds for a clean exit, then a kill and -1.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    // Collects the last output, so log() after stop() still has it.
    log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::string ProxyProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

const QByteArray& ProxyProcess::log()
{
    log_ += process_.readAll();
    return log_;
}

// Counts occurrences across the whole log collected so far.
int ProxyProcess::countInLog(const QByteArray& text) { return static_cast<int>(log().count(text)); }

}  // namespace tw::test

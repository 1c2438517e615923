#pragma once
// The caching proxy as its own process on a free loopback port, for the
// tests that browse through it. It dies with the test program.
#include <QByteArray>
#include <QProcess>

#include <string>

namespace tw::test {

class ProxyProcess {
public:
    ProxyProcess() = default;
    ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    // Starts it on `cache` and `data` (with `extraArguments` after the
    // usual ones) and waits until it listens; false with a reason when it
    // does not.
    bool start(const std::string& cache, const std::string& data, std::string& failure,
               int originTimeoutSeconds = 2, const QStringList& extraArguments = {});
    // SIGTERM; the exit code, or -1 when it did not end normally.
    int stop();

    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    // "127.0.0.1:PORT", the Proxy setting that leads to it.
    std::string address() const;
    // Everything it logged so far (one line per request).
    const QByteArray& log();
    int countInLog(const QByteArray& text);

private:
    QProcess process_;
    QByteArray log_;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on just now.
quint16 FreeLoopbackPort();

}  // namespace tw::test

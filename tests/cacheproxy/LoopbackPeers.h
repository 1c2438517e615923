#pragma once
// The two ends around the proxy in its bounds tests, on 127.0.0.1 with
// plain blocking sockets and threads, so that an origin can drip, stall or
// never end without any event loop: an origin whose answer depends on the
// request's path, and a client that reads answers within a time limit.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tw::test {

class ScriptedOrigin {
public:
    // Answers one request: writes to `socket` whatever the path asks for.
    using Behaviour = std::function<void(ScriptedOrigin& origin, int socket, const std::string& path)>;

    explicit ScriptedOrigin(Behaviour behaviour);
    ~ScriptedOrigin();
    ScriptedOrigin(const ScriptedOrigin&) = delete;
    ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    int requests() const { return requests_; }
    bool stopping() const { return stopping_; }

    // All of `bytes`; false once the peer is gone or the origin stops.
    bool send(int socket, std::string_view bytes);
    // Waits until the peer closes or the origin stops.
    void holdUntilClosed(int socket);

private:
    void acceptLoop();
    void serve(int socket);

    Behaviour behaviour_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

// One connection to the proxy on 127.0.0.1.
class ProxyClient {
public:
    explicit ProxyClient(int port);
    ~ProxyClient();
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    bool send(std::string_view bytes);

    struct Response {
        int status = 0;  // 0 when no head came
        std::string head;
        std::string body;
        bool complete = false;  // the whole body its Content-Length names
    };
    // One answer: the head, then as much body as its Content-Length names
    // (none with `headOnly`), waiting at most `timeoutMs` in all.
    Response read(int timeoutMs, bool headOnly = false);
    // Whether the proxy ends the connection within `timeoutMs`.
    bool closedByPeer(int timeoutMs);

private:
    // More bytes into buffer_; false at the end, on failure or timeout.
    bool fill(int timeoutMs);

    int socket_ = -1;
    std::string buffer_;
};

// The proxy's peak resident memory in kB (VmHWM of /proc/PID/status).
long PeakResidentKb(long long pid);

}  // namespace tw::test

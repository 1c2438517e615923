#pragma once
// Takes client connections on the listening socket and serves each on a
// thread of its own with blocking waits, up to a fixed number at once: a
// slow origin or a slow client holds up only its own connection. Bodies
// pass through files, never through memory, so what the proxy holds in all
// is bounded by the connections times a few small buffers each (at most
// about 200 KB a connection).
#include "ProxySession.h"
#include "common/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tw::proxy {

class ProxyServer {
public:
    static constexpr int kDefaultMaxConnections = 256;

    ProxyServer(const ProxyContext& context, UniqueFd listener, int maxConnections = kDefaultMaxConnections);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    void start();
    // Stops taking connections and ends the open ones; false when some were
    // still busy after `grace`.
    bool stop(std::chrono::milliseconds grace);

private:
    void acceptLoop();
    bool waitForFreeSlot();
    void serve(int socket);
    void forget(int socket);

    const ProxyContext& context_;
    UniqueFd listener_;
    UniqueFd wake_;
    const int maxConnections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> clients_;
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace tw::proxy

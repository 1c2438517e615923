#include "ProxyServer.h"

#include "SocketStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace tw::proxy {

ProxyServer::ProxyServer(const ProxyContext& context, UniqueFd listener, int maxConnections)
    : context_(context),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      maxConnections_(maxConnections)
{
}

ProxyServer::~ProxyServer() { stop(std::chrono::milliseconds(0)); }

void ProxyServer::start() { acceptor_ = std::thread([this] { acceptLoop(); }); }

bool ProxyServer::stop(std::chrono::milliseconds grace)
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes every session out of its wait on the client.
        for (int socket : clients_)
            ::shutdown(socket, SHUT_RDWR);
    }
    changed_.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    if (acceptor_.joinable())
        acceptor_.join();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, grace, [this] { return clients_.empty(); });
}

// When every slot is taken, new clients wait in the listening queue.
bool ProxyServer::waitForFreeSlot()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || static_cast<int>(clients_.size()) < maxConnections_; });
    return !stopping_;
}

void ProxyServer::acceptLoop()
{
    while (waitForFreeSlot()) {
        pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        int socket = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors: give the open connections a moment.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            clients_.insert(socket);
        }
        try {
            std::thread([this, socket] { serve(socket); }).detach();
        } catch (const std::system_error& failure) {
            context_.log.write(std::string("tracewood-cacheproxy: no thread for a connection: ") + failure.what());
            forget(socket);
            ::close(socket);
        }
    }
}

void ProxyServer::serve(int socket)
{
    SocketStream stream{UniqueFd(socket)};
    ProxySession(context_, stream).run();
    // Forgotten before the stream closes it, so a shutdown never reaches a
    // number that has been given to another connection.
    forget(socket);
}

void ProxyServer::forget(int socket)
{
    std::lock_guard lock(mutex_);
    clients_.erase(socket);
    changed_.notify_all();
}

}  // namespace tw::proxy

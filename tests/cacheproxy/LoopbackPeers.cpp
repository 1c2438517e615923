#include "LoopbackPeers.h"

#include <chrono>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {
namespace {

using Clock = std::chrono::steady_clock;

// Turns an absolute deadline into a poll timeout, clamped to 0 once the deadline has passed. Poll
// with 0 only checks readiness, while a negative timeout would make it wait forever.
int msLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The path of a request head, or empty.
std::string pathOf(const std::string& head)
{
    // The path is the text between the first two spaces: for "GET /a HTTP/1.1" start is 3 and end
    // is 6, giving substr(4, 2) = "/a". A head with fewer than two spaces gives an empty path.
    size_t start = head.find(' ');
    size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

}  // namespace

ScriptedOrigin::ScriptedOrigin(Behaviour behaviour) : behaviour_(std::move(behaviour))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so sin_port stays 0 and bind lets the kernel choose a free port, which
    // getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because the acceptor reads listener_ and stopping_, and url() depends on port_
    // being set first.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters. Setting stopping_ first ends every loop that polls in 100 ms steps. Shutdown
// wakes the listener. The acceptor is joined before connections_ is walked, so no thread is added
// during the walk. Each join then waits until that connection's behaviour returns.
ScriptedOrigin::~ScriptedOrigin()
{
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    // Holding the lock while joining cannot deadlock, since serve never takes mutex_.
    std::lock_guard lock(mutex_);
    for (std::thread& connection : connections_)
        connection.join();
}

std::string ScriptedOrigin::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedOrigin::acceptLoop()
{
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        // Polls instead of blocking in accept, so a set stopping_ is seen within 100 ms; a timeout
        // or a failed accept simply retries.
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Threads are never reaped while the origin lives; each one stays in connections_ until
        // the destructor joins it.
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

// Reads until the blank line ending a head, the peer closing, or stopping_. Body bytes that arrive
// with the head are read along with it and dropped. The behaviour runs only for a whole head, and
// requests_ counts only those, so a connection closed early counts nothing. The socket is closed
// once the behaviour returns, which ends the answer for the proxy.
void ScriptedOrigin::serve(int socket)
{
    std::string head;
    char block[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd wait{socket, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        ssize_t got = ::recv(socket, block, sizeof block, 0);
        if (got <= 0)
            break;
        head.append(block, static_cast<size_t>(got));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        ++requests_;
        behaviour_(*this, socket, pathOf(head));
    }
    ::close(socket);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process. The result is true only when every
// byte was taken.
bool ScriptedOrigin::send(int socket, std::string_view bytes)
{
    while (!bytes.empty() && !stopping_) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return bytes.empty();
}

// Bytes the peer sends while the origin waits are read and dropped, so the peer never blocks on a
// full socket. The wait ends at end of stream or at a read error.
void ScriptedOrigin::holdUntilClosed(int socket)
{
    char block[256];
    while (!stopping_) {
        pollfd wait{socket, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0 && ::recv(socket, block, sizeof block, 0) <= 0)
            return;
    }
}

// Connects at once on a blocking socket. A failed connect is not reported here and shows later as
// send or read failing.
ProxyClient::ProxyClient(int port)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

ProxyClient::~ProxyClient() { ::close(socket_); }

// The same partial-write loop as the origin's, but only an error ends it early.
bool ProxyClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// One poll, then one recv of at most 64 KiB appended to buffer_. A timeout, end of stream and an
// error all give false alike.
bool ProxyClient::fill(int timeoutMs)
{
    pollfd wait{socket_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char block[64 * 1024];
    ssize_t got = ::recv(socket_, block, sizeof block, 0);
    if (got <= 0)
        return false;
    buffer_.append(block, static_cast<size_t>(got));
    return true;
}

// Bytes past one answer stay in buffer_ for the next call, which is what lets pipelined answers
// come one per read. A single deadline covers both the wait for the head and the wait for the
// body.
ProxyClient::Response ProxyClient::read(int timeoutMs, bool headOnly)
{
    Response response;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(msLeft(end)))
            return response;
    response.head = buffer_.substr(0, headEnd + 4);
    buffer_.erase(0, headEnd + 4);
    // The number after the first space of the status line: "HTTP/1.1 200 OK" gives 200.
    response.status = std::atoi(response.head.c_str() + response.head.find(' ') + 1);
    // Matches only the first field written exactly as "Content-Length: " (16 characters); stoull
    // reads digits up to the first other character. With headOnly the length is taken as 0, as for
    // a HEAD answer that names a body it never sends.
    size_t field = response.head.find("Content-Length: ");
    size_t length = field == std::string::npos || headOnly ? 0 : std::stoull(response.head.substr(field + 16));
    // Waits until buffer_ holds the named length or fill fails; a body cut short keeps what came.
    while (buffer_.size() < length && fill(msLeft(end))) {
    }
    size_t taken = std::min(length, buffer_.size());
    response.body = buffer_.substr(0, taken);
    buffer_.erase(0, taken);
    // A head naming 1000 bytes followed by 400 bytes and a close gives a 400-byte body and
    // complete false.
    response.complete = taken == length;
    return response;
}

// Drains and drops data until recv reports end or an error, which returns true. A poll that times
// out with nothing more returns false. Poll rewrites only revents, so the same pollfd can be
// reused.
bool ProxyClient::closedByPeer(int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd wait{socket_, POLLIN, 0};
    char block[64 * 1024];
    while (::poll(&wait, 1, msLeft(end)) > 0) {
        ssize_t got = ::recv(socket_, block, sizeof block, 0);
        if (got <= 0)
            return true;
    }
    return false;
}

// Takes the number after "VmHWM:"; atol skips the padding and stops at the " kB" unit. Returns -1
// when the file cannot be opened or has no such field, as when the process is gone.
long PeakResidentKb(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace tw::test

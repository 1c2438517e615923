/*
 * Socket plumbing for the proxy: non-blocking reads and writes bounded by a deadline, name
 * resolution, outgoing connects, a listening socket, and a test of whether an address is the
 * proxy's own listener. SocketStream sets its socket non-blocking, then each read or write retries
 * on EINTR and, when the socket would block, waits in WaitFor until the deadline. ConnectTo
 * resolves the host, skips addresses the filter refuses, and tries the rest in order under one
 * shared deadline. IsSameListener matches port first, then address, and treats a wildcard listener
 * as every address of this machine.
 */
#include "SocketStream.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>

namespace tw::proxy {
namespace {

// Blocks of a file sent by the generic sendFile(); also what sendfile() is
// asked for at once, so a slow client never pins a huge request.
constexpr size_t kFileBlock = 256 * 1024;

// EAGAIN and EWOULDBLOCK may be distinct values, so both are checked.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The current flags are read and kept; only O_NONBLOCK is added.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Disabling Nagle's delay lets a short write, such as a response head, leave at once.
void setNoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Returns every address getaddrinfo gives, in its order, or an empty list with `error` set.
// AI_NUMERICSERV holds because the service is the port as digits (8080 becomes "8080"); a passive
// lookup with an empty host yields wildcard addresses.
std::vector<Endpoint> resolve(const std::string& host, int port, bool passive, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(status);
        return {};
    }
    std::vector<Endpoint> endpoints;
    for (addrinfo* at = found; at; at = at->ai_next) {
        Endpoint endpoint;
        // The copy keeps the address usable after freeaddrinfo releases the list.
        std::memcpy(&endpoint.address, at->ai_addr, at->ai_addrlen);
        endpoint.length = at->ai_addrlen;
        endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(found);
    return endpoints;
}

// A non-blocking connect that waits for its outcome until the deadline.
UniqueFd connectOne(const Endpoint& endpoint, const Deadline& deadline, std::string& error)
{
    // A non-blocking socket makes connect return EINPROGRESS instead of waiting past the deadline.
    UniqueFd socket(::socket(endpoint.get()->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        error = std::strerror(errno);
        return {};
    }
    if (::connect(socket.get(), endpoint.get(), endpoint.length) != 0 && errno != EINPROGRESS) {
        error = std::strerror(errno);
        return {};
    }
    // Writability means the connect has finished, well or badly; SO_ERROR below tells which.
    if (!WaitFor(socket.get(), POLLOUT, deadline)) {
        error = "no connection in time";
        return {};
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &size);
    if (failure != 0) {
        error = std::strerror(failure);
        return {};
    }
    setNoDelay(socket.get());
    return socket;
}

bool isAnyAddress(const Endpoint& endpoint)
{
    if (endpoint.get()->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(endpoint.get())->sin_addr.s_addr == htonl(INADDR_ANY);
    if (endpoint.get()->sa_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(endpoint.get())->sin6_addr);
    return false;
}

int portOf(const Endpoint& endpoint)
{
    if (endpoint.get()->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(endpoint.get())->sin_port);
    if (endpoint.get()->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(endpoint.get())->sin6_port);
    return -1;
}

// Compares addresses only; IsSameListener checks the ports separately.
bool sameAddress(const Endpoint& a, const Endpoint& b)
{
    if (a.get()->sa_family != b.get()->sa_family)
        return false;
    if (a.get()->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a.get())->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(b.get())->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a.get())->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b.get())->sin6_addr, sizeof(in6_addr)) == 0;
}

// An address belongs to this machine when a socket can be bound to it.
bool isLocalAddress(const Endpoint& endpoint)
{
    UniqueFd probe(::socket(endpoint.get()->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe)
        return false;
    // The port is zeroed so the probe tests the address alone and is not turned down because a
    // port, such as the proxy's own, is already in use.
    Endpoint unported = endpoint;
    if (unported.get()->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&unported.address)->sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6*>(&unported.address)->sin6_port = 0;
    return ::bind(probe.get(), unported.get(), unported.length) == 0;
}

}  // namespace

bool WaitFor(int fd, short events, const Deadline& deadline)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        // Each retry after EINTR asks the deadline again, so the wait never runs past it; poll
        // also wakes on error or hang-up, which counts as ready.
        int ready = ::poll(&entry, 1, deadline.pollTimeoutMs());
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Reads with pread at explicit offsets, so the file's position is untouched, through a buffer of
// at most kFileBlock bytes: 600 KiB goes as 256, 256 and 88 KiB. A file that ends early makes
// pread return 0 and the call fail.
bool ByteStream::sendFile(int fd, off_t offset, size_t count, const Deadline& deadline)
{
    std::vector<char> block(std::min(count, kFileBlock));
    while (count > 0) {
        ssize_t got = ::pread(fd, block.data(), std::min(count, block.size()), offset);
        if (got <= 0 || !writeAll(block.data(), static_cast<size_t>(got), deadline))
            return false;
        offset += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

SocketStream::SocketStream(UniqueFd socket) : socket_(std::move(socket))
{
    setNonBlocking(socket_.get());
    setNoDelay(socket_.get());
}

ssize_t SocketStream::readSome(char* data, size_t size, const Deadline& deadline)
{
    for (;;) {
        // A zero return is the peer's end of stream and goes back as is; -1 means a real error or
        // a passed deadline.
        ssize_t got = ::recv(socket_.get(), data, size, 0);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (!wouldBlock(errno) || !WaitFor(socket_.get(), POLLIN, deadline))
            return -1;
    }
}

bool SocketStream::writeAll(const char* data, size_t size, const Deadline& deadline, bool moreFollows)
{
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE rather than SIGPIPE; MSG_MORE lets
    // the kernel hold a head back until its body follows.
    int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
    return sendAll(size, deadline, [&](size_t left) { return ::send(socket_.get(), data + size - left, left, flags); });
}

bool SocketStream::sendFile(int fd, off_t offset, size_t count, const Deadline& deadline)
{
    // sendfile advances `offset` itself, and no call asks for more than kFileBlock.
    return sendAll(count, deadline,
                   [&](size_t left) { return ::sendfile(socket_.get(), fd, &offset, std::min(left, kFileBlock)); });
}

// Repeats `attempt` (given the bytes still to go, it sends some of them)
// until all have gone, waiting while the socket is full. A zero return is
// a file that ended early.
template <typename Attempt>
bool SocketStream::sendAll(size_t count, const Deadline& deadline, Attempt attempt)
{
    while (count > 0) {
        ssize_t sent = attempt(count);
        if (sent > 0)
            count -= static_cast<size_t>(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else if (sent < 0 && wouldBlock(errno) && WaitFor(socket_.get(), POLLOUT, deadline))
            continue;
        else
            return false;
    }
    return true;
}

// Only the write half closes: the peer sees end of stream while this side can still read, as
// relaying needs.
void SocketStream::closeWrite() { ::shutdown(socket_.get(), SHUT_WR); }

bool SplitHostPort(const std::string& text, std::string& host, int& port)
{
    // The last colon is taken so "[::1]:443" splits before the port. More than five characters
    // after the colon fail early, which also keeps stoi from throwing or overflowing once the
    // digit check passes.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size() || colon + 6 < text.size())
        return false;
    std::string digits = text.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return port > 0 && port <= 65535 && !host.empty();
}

UniqueFd ListenOn(const std::string& host, int port, std::string& error)
{
    // The first address that binds and listens wins; `error` keeps the last failure. SO_REUSEADDR
    // lets a restarted proxy rebind while old connections linger.
    for (const Endpoint& endpoint : resolve(host, port, true, error)) {
        UniqueFd socket(::socket(endpoint.get()->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (socket && ::bind(socket.get(), endpoint.get(), endpoint.length) == 0 && ::listen(socket.get(), 512) == 0)
            return socket;
        error = std::strerror(errno);
    }
    return {};
}

Endpoint LocalEndpoint(int socket)
{
    Endpoint endpoint;
    // getsockname needs the buffer size in and writes the real length back.
    endpoint.length = sizeof endpoint.address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&endpoint.address), &endpoint.length);
    return endpoint;
}

UniqueFd ConnectTo(const std::string& host, int port, const Deadline& deadline, const EndpointFilter& refused,
                   std::string& error, bool& refusedAll)
{
    // A failed lookup leaves the list empty and `error` set, so refusedAll stays false and the
    // caller reports it as unreachable.
    std::vector<Endpoint> endpoints = resolve(host, port, false, error);
    bool anyAllowed = false;
    for (const Endpoint& endpoint : endpoints) {
        if (refused && refused(endpoint))
            continue;
        anyAllowed = true;
        if (UniqueFd socket = connectOne(endpoint, deadline, error))
            return socket;
        // All addresses share one deadline; once it has passed, the remaining addresses are not
        // tried.
        if (deadline.passed())
            break;
    }
    // True only when the name resolved and the filter refused every address; one refused address
    // plus one unreachable one is a plain failure.
    refusedAll = !endpoints.empty() && !anyAllowed;
    if (refusedAll)
        error = "the address is this proxy's own";
    return {};
}

bool IsSameListener(const Endpoint& listener, const Endpoint& candidate)
{
    if (portOf(listener) != portOf(candidate))
        return false;
    // A wildcard listener answers on every local address, so any address that can be bound here,
    // with the same port, counts as the listener.
    if (isAnyAddress(listener))
        return isLocalAddress(candidate);
    return sameAddress(listener, candidate);
}

}  // namespace tw::proxy

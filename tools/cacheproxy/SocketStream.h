#pragma once
// TCP for the proxy: the plain-socket byte stream, listening, and
// connecting to an origin within a deadline.
#include "ByteStream.h"
#include "common/UniqueFd.h"

#include <functional>
#include <string>

#include <sys/socket.h>

namespace tw::proxy {

// A connected, non-blocking TCP socket as a byte stream; files go out with
// sendfile(), without passing through the process.
class SocketStream : public ByteStream {
public:
    explicit SocketStream(UniqueFd socket);

    ssize_t readSome(char* data, size_t size, const Deadline& deadline) override;
    bool writeAll(const char* data, size_t size, const Deadline& deadline, bool moreFollows = false) override;
    bool sendFile(int fd, off_t offset, size_t count, const Deadline& deadline) override;
    void closeWrite() override;
    int socket() const override { return socket_.get(); }

private:
    template <typename Attempt>
    bool sendAll(size_t count, const Deadline& deadline, Attempt attempt);

    UniqueFd socket_;
};

// One resolved socket address.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// "HOST:PORT" (IPv6 literals in brackets) split into its parts; false when
// the port is missing or out of range.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

// A listening socket on `host`:`port`, or an invalid one with `error`.
UniqueFd ListenOn(const std::string& host, int port, std::string& error);

// The address a socket is bound to.
Endpoint LocalEndpoint(int socket);

// Connects to `host`:`port` (the name is resolved first), trying each
// address in turn until the deadline. Addresses that `refused` rejects are
// never connected to; `refusedAll` tells when that left none to try.
using EndpointFilter = std::function<bool(const Endpoint&)>;
UniqueFd ConnectTo(const std::string& host, int port, const Deadline& deadline, const EndpointFilter& refused,
                   std::string& error, bool& refusedAll);

// Whether `candidate` is the proxy's own listening address: the same
// address and port, or the same port on an address of this machine when
// the proxy listens on all of them.
bool IsSameListener(const Endpoint& listener, const Endpoint& candidate);

}  // namespace tw::proxy

#pragma once
// The byte stream of one connection, as the request handling sees it: a
// plain socket here, a TLS session over the same socket elsewhere. Every
// call waits at most until its deadline; the request handling never touches
// the socket itself, so any stream that keeps these promises can carry it.
#include "Deadline.h"

#include <cstddef>
#include <sys/types.h>

namespace tw::proxy {

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Up to `size` bytes into `data`: how many were read, 0 at the end of
    // the stream, -1 on a failure or when the deadline passed first.
    virtual ssize_t readSome(char* data, size_t size, const Deadline& deadline) = 0;
    // All of `data`, or false. `moreFollows` tells that another write comes
    // at once (a head before its body), so both can leave in one packet.
    virtual bool writeAll(const char* data, size_t size, const Deadline& deadline, bool moreFollows = false) = 0;
    // `count` bytes of the open file `fd` from `offset`. This default reads
    // the file in blocks and writes them; a plain socket hands the file to
    // the kernel instead.
    virtual bool sendFile(int fd, off_t offset, size_t count, const Deadline& deadline);
    // Bytes read off the wire that readSome() has not handed out yet (a TLS
    // record): the caller must not wait on the socket while there are any.
    virtual bool hasPending() const { return false; }
    // Ends what this side sends (the peer reads the end of the stream).
    virtual void closeWrite() = 0;
    // The socket underneath, for waiting on several streams at once.
    virtual int socket() const = 0;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); false when the
// deadline passed first or poll failed.
bool WaitFor(int fd, short events, const Deadline& deadline);

}  // namespace tw::proxy

#pragma once
// Fetching one page from its origin server: connect, send the request, read
// the answer's head and its body into a spool file in the cache, all within
// one deadline. Only a body that arrived whole comes back; everything else
// is a failure with the page the client gets instead.
#include "ByteStream.h"
#include "HttpMessage.h"
#include "SpoolFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw::proxy {

class CacheStore;

struct ProxyOptions {
    // The whole fetch (connection, request, head and body) must fit in it.
    int originTimeoutMs = 30000;
    // Larger bodies are refused: the cache keeps pages, not downloads.
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    // How long a kept-alive client connection may wait for its next request.
    int idleTimeoutMs = 15000;
    // How long a tunnel may stay silent in both directions.
    int tunnelIdleMs = 300000;
};

// Opens the byte stream to an origin ("http" for now). Null with `error`
// when it cannot; `refusedAddress` tells that the address was the proxy's
// own.
struct OriginTarget {
    std::string scheme;
    std::string host;
    int port = 0;
};
using OriginConnector = std::function<std::unique_ptr<ByteStream>(const OriginTarget& target, const Deadline& deadline,
                                                                  std::string& error, bool& refusedAddress)>;

// What the client gets when a fetch fails.
struct FetchFailure {
    int status;
    QByteArray reason;
    QByteArray text;
    const char* source;  // the log's word for it
};

struct FetchResult {
    MessageHead head;               // the origin's head, when it came
    std::optional<SpoolFile> body;  // the whole body (empty file when none)
    std::optional<FetchFailure> failure;
};

// Sends `request` (already in the form the origin gets) to `target`. With
// `headOnly` (a HEAD request) no body is read.
FetchResult FetchFromOrigin(const OriginConnector& connect, const OriginTarget& target, const MessageHead& request,
                            bool headOnly, const CacheStore& cache, const ProxyOptions& options);

}  // namespace tw::proxy

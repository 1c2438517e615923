#pragma once
// One client connection of the caching proxy: its requests one after the
// other, for as long as the client keeps the connection alive. Each is
// answered with a page from the cache, a page fetched from its origin (and
// stored), a short page of the proxy's own, or becomes a CONNECT tunnel.
// The session reads and writes only through a ByteStream, so it serves a
// plain connection and a TLS one alike.
#include "ByteStream.h"
#include "ContentTypes.h"
#include "HttpMessage.h"
#include "OriginFetch.h"
#include "PageWriter.h"
#include "RequestLog.h"
#include "SocketStream.h"

#include <QUrl>

#include <string>

namespace tw::proxy {

class CacheStore;

// What every session of one proxy shares.
struct ProxyContext {
    CacheStore& cache;
    PageWriter& writer;
    ContentTypes& types;
    RequestLog& log;
    ProxyOptions options;
    // Opens origin streams; refuses the proxy's own address.
    OriginConnector connectOrigin;
    // Whether an address is the proxy's own listening address.
    EndpointFilter isOwnAddress;
};

class ProxySession {
public:
    // `impliedOrigin` ("https://host:port") completes the targets of
    // requests that name only a path, as inside a tunnel the proxy ends
    // itself; empty for clients that talk to the proxy as a proxy.
    ProxySession(const ProxyContext& context, ByteStream& client, QByteArray impliedOrigin = {});

    // Serves requests until the client ends the connection, asks to end it,
    // stays idle too long, or sends something the proxy cannot frame.
    void run();

private:
    // Each answers the current request; true when the connection may carry
    // the next one.
    bool handle(const MessageHead& request);
    bool serveCached(CachedPage& page);
    bool fetch(const MessageHead& request, const QUrl& url);
    bool forward(FetchResult& fetched);
    bool refuse(int status, const QByteArray& reason, const QByteArray& text, const char* source);
    bool refuseAndClose(int status, const QByteArray& reason, const QByteArray& text);
    void tunnel(const QByteArray& authority);

    bool sendHead(MessageHead& head, bool bodyFollows);
    bool sendBody(int fd, qint64 size);
    bool store(FetchResult& fetched);
    void log(int status, const char* source, qint64 bytes);

    const ProxyContext& context_;
    ByteStream& client_;
    QByteArray impliedOrigin_;
    HeadReader reader_;
    // The current request.
    QByteArray method_;
    QByteArray target_;
    bool keepAlive_ = false;
};

// A plain-TCP origin connector that never connects where `refused` says no.
OriginConnector PlainOriginConnector(EndpointFilter refused);

}  // namespace tw::proxy

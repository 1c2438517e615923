#include "ProxySession.h"

#include "CacheStore.h"
#include "TlsInterception.h"

#include <poll.h>

namespace tw::proxy {
namespace {

// A request that carries this token comes from the history viewer: it
// never causes a fetch.
constexpr char kViewerToken[] = "Tracewood";

// Each piece of a body given to the client must leave within this time;
// a client that reads nothing for so long is given up.
constexpr std::chrono::seconds kClientWriteTimeout{60};
constexpr qint64 kBodyPiece = 4 * 1024 * 1024;

// Fields that belong to one connection, not to the message.
const char* const kHopByHop[] = {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate",
                                 "Proxy-Authorization", "TE", "Trailer", "Transfer-Encoding", "Upgrade"};

void removeHopByHop(MessageHead& head)
{
    // Fields that the Connection field names are the connection's too.
    for (const QByteArray& value : head.fieldValues("Connection"))
        for (const QByteArray& name : value.split(','))
            head.removeField(name.trimmed());
    for (const char* name : kHopByHop)
        head.removeField(name);
}

Deadline clientDeadline() { return Deadline::in(kClientWriteTimeout); }

// HTTP/1.1 keeps a connection unless told to close it; 1.0 only when asked.
bool wantsKeepAlive(const MessageHead& request)
{
    for (const char* field : {"Connection", "Proxy-Connection"}) {
        if (request.fieldHasToken(field, "close"))
            return false;
        if (request.fieldHasToken(field, "keep-alive"))
            return true;
    }
    return request.third == "HTTP/1.1";
}

// A request body is never read: a request that brings one ends its
// connection, so its bytes are not taken for the next request.
bool hasBody(const MessageHead& request)
{
    BodyLength length = ContentLengthOf(request);
    return request.hasField("Transfer-Encoding") || length.kind == BodyLength::Invalid || length.bytes > 0;
}

// The request as the origin gets it: HTTP/1.0, so the answer comes whole
// and the origin ends the connection after it.
MessageHead originRequest(const MessageHead& request, const QUrl& url)
{
    MessageHead out{request.first,
                    url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment),
                    "HTTP/1.0",
                    {}};
    if (out.second.isEmpty())
        out.second = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    out.add("Host", url.port() > 0 ? host + ':' + QByteArray::number(url.port()) : host);
    for (const char* name : {"User-Agent", "Accept", "Accept-Language", "Referer", "Cookie"})
        if (QByteArray value = request.field(name); !value.isEmpty())
            out.add(name, value);
    // Only gzip is kept as the origin sends it; the cache knows no other.
    if (request.field("Accept-Encoding").contains("gzip"))
        out.add("Accept-Encoding", "gzip");
    out.add("Connection", "close");
    return out;
}

// Copies bytes both ways until both sides have ended or nothing moved for
// `idleMs`.
void relay(ByteStream& a, ByteStream& b, int idleMs)
{
    ByteStream* sides[2] = {&a, &b};
    bool open[2] = {true, true};
    char block[16 * 1024];
    while (open[0] || open[1]) {
        int ready = -1;
        for (int i = 0; i < 2 && ready < 0; ++i)
            if (open[i] && sides[i]->hasPending())
                ready = i;
        if (ready < 0) {
            // A side that has ended is left out (poll skips negative fds),
            // or its hang-up would wake the wait again and again.
            pollfd waits[2] = {{open[0] ? a.socket() : -1, POLLIN, 0}, {open[1] ? b.socket() : -1, POLLIN, 0}};
            int count = ::poll(waits, 2, idleMs);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            ready = waits[0].revents ? 0 : 1;
        }
        // A readable socket may still hold only part of what the stream
        // needs (a TLS record), so the read may wait like any other.
        Deadline deadline = Deadline::in(std::chrono::milliseconds(idleMs));
        ssize_t got = sides[ready]->readSome(block, sizeof block, deadline);
        ByteStream& other = *sides[1 - ready];
        if (got <= 0) {
            open[ready] = false;
            other.closeWrite();
            if (got < 0)
                return;
        } else if (!other.writeAll(block, static_cast<size_t>(got), deadline)) {
            return;
        }
    }
}

}  // namespace

ProxySession::ProxySession(const ProxyContext& context, ByteStream& client, QByteArray impliedOrigin)
    : context_(context), client_(client), impliedOrigin_(std::move(impliedOrigin))
{
}

void ProxySession::run()
{
    const auto idle = std::chrono::milliseconds(context_.options.idleTimeoutMs);
    for (;;) {
        MessageHead request;
        method_.clear();
        target_.clear();
        switch (reader_.next(client_, Deadline::in(idle), request)) {
        case HeadReader::Outcome::Head:
            if (!handle(request))
                return;
            break;
        case HeadReader::Outcome::TooLarge:
            refuseAndClose(431, "Request Header Fields Too Large", "The request head is too large.");
            return;
        case HeadReader::Outcome::Malformed:
            refuseAndClose(400, "Bad Request", "The request cannot be read.");
            return;
        case HeadReader::Outcome::Closed:
        case HeadReader::Outcome::Failed:
            return;
        }
    }
}

bool ProxySession::handle(const MessageHead& request)
{
    method_ = request.first;
    target_ = request.second;
    keepAlive_ = wantsKeepAlive(request) && !hasBody(request);
    if (method_ == "CONNECT") {
        keepAlive_ = false;
        if (!intercept(request))
            tunnel(target_);
        return false;
    }
    if (target_.startsWith('/') && !impliedOrigin_.isEmpty())
        target_ = impliedOrigin_ + target_;
    bool plain = target_.startsWith("http://");
    if (!plain && !(target_.startsWith("https://") && !impliedOrigin_.isEmpty()))
        return refuseAndClose(400, "Bad Request", "The proxy takes absolute http:// addresses.");
    // Inside a tunnel it reads, the proxy stands in for the site: what it
    // does not keep (other methods, upgrades to other protocols) goes on to
    // the site unchanged.
    bool keepable = (method_ == "GET" || method_ == "HEAD") && !request.hasField("Upgrade");
    if (!keepable && !impliedOrigin_.isEmpty()) {
        QUrl url(QString::fromLatin1(target_));
        if (!url.isValid() || url.host().isEmpty())
            return refuseAndClose(400, "Bad Request", "The address cannot be read.");
        passOn(request, url);
        return false;
    }
    // A request the proxy does not take may hide a body the proxy never
    // reads: its connection ends with the refusal.
    if (method_ != "GET" && method_ != "HEAD")
        return refuseAndClose(405, "Method Not Allowed", "Only GET, HEAD and CONNECT go through this proxy.");
    std::string address = target_.toStdString();
    if (auto page = context_.cache.open(address))
        return serveCached(*page);
    if (auto page = context_.writer.openWaiting(address))
        return serveCached(*page);
    if (request.field("User-Agent").contains(kViewerToken))
        return refuse(404, "Not Found", "This page is not in the cache.", "miss");
    QUrl url(QString::fromLatin1(target_));
    if (!url.isValid() || url.host().isEmpty())
        return refuseAndClose(400, "Bad Request", "The address cannot be read.");
    return fetch(request, url);
}

bool ProxySession::serveCached(CachedPage& page)
{
    MessageHead head{"HTTP/1.1", "200", "OK", {}};
    head.add("Content-Type", context_.types.of(page));
    if (page.compressed)
        head.add("Content-Encoding", "gzip");
    head.add("Content-Length", QByteArray::number(static_cast<qint64>(page.status.st_size)));
    bool withBody = method_ == "GET" && page.status.st_size > 0;
    log(200, "cache", page.status.st_size);
    return sendHead(head, withBody) && (!withBody || sendBody(page.fd.get(), page.status.st_size)) && keepAlive_;
}

bool ProxySession::fetch(const MessageHead& request, const QUrl& url)
{
    bool secure = url.scheme() == QLatin1String("https");
    OriginTarget target{secure ? "https" : "http", url.host().toStdString(), url.port(secure ? 443 : 80)};
    FetchResult fetched = FetchFromOrigin(context_.connectOrigin, target, originRequest(request, url),
                                          method_ == "HEAD", context_.cache, context_.options);
    if (fetched.failure)
        return refuse(fetched.failure->status, fetched.failure->reason, fetched.failure->text, fetched.failure->source);
    bool kept = forward(fetched);
    qint64 size = fetched.body->size();
    bool stored = store(fetched);
    log(fetched.head.second.toInt(), stored ? "fetch+store" : "fetch", size);
    return kept;
}

// The origin's answer with the proxy's own framing: the body's true length
// and this connection's keep-alive.
bool ProxySession::forward(FetchResult& fetched)
{
    MessageHead head = fetched.head;
    removeHopByHop(head);
    head.first = "HTTP/1.1";
    qint64 size = fetched.body->size();
    bool withBody = method_ == "GET" && size > 0;
    if (method_ == "GET" && !head.second.startsWith('1') && head.second != "204" && head.second != "304") {
        head.removeField("Content-Length");
        head.add("Content-Length", QByteArray::number(size));
    }
    return sendHead(head, withBody) && (!withBody || sendBody(fetched.body->fd(), size)) && keepAlive_;
}

// Only a whole 200 answer to a GET, in a coding the cache knows, is kept;
// the page writer stores it while the connection goes on.
bool ProxySession::store(FetchResult& fetched)
{
    QByteArray encoding = fetched.head.field("Content-Encoding").trimmed().toLower();
    if (method_ != "GET" || fetched.head.second != "200" || !(encoding.isEmpty() || encoding == "gzip"))
        return false;
    context_.writer.submit(target_.toStdString(), std::move(*fetched.body), encoding == "gzip",
                           fetched.head.field("Content-Type"));
    fetched.body.reset();
    return true;
}

bool ProxySession::refuse(int status, const QByteArray& reason, const QByteArray& text, const char* source)
{
    QByteArray page = ShortPage(status, reason, text, keepAlive_);
    log(status, source, page.size());
    return client_.writeAll(page.constData(), static_cast<size_t>(page.size()), clientDeadline()) && keepAlive_;
}

bool ProxySession::refuseAndClose(int status, const QByteArray& reason, const QByteArray& text)
{
    keepAlive_ = false;
    return refuse(status, reason, text, "refused");
}

void ProxySession::tunnel(const QByteArray& authority)
{
    std::string host;
    int port = 0;
    if (!SplitHostPort(authority.toStdString(), host, port)) {
        refuseAndClose(400, "Bad Request", "CONNECT needs host:port.");
        return;
    }
    std::string error;
    Deadline deadline = Deadline::in(std::chrono::milliseconds(context_.options.originTimeoutMs));
    bool own = false;
    UniqueFd socket = ConnectTo(host, port, deadline, context_.isOwnAddress, error, own);
    if (!socket) {
        refuse(own ? 403 : 502, own ? "Forbidden" : "Bad Gateway",
               own ? "The proxy does not connect to itself." : "The server cannot be reached.",
               own ? "refused" : "unreachable");
        return;
    }
    SocketStream origin(std::move(socket));
    static const QByteArray established = "HTTP/1.1 200 Connection Established\r\n\r\n";
    if (!client_.writeAll(established.constData(), static_cast<size_t>(established.size()), clientDeadline()))
        return;
    log(200, "tunnel", 0);
    // Bytes the client sent right behind its request belong to the tunnel.
    QByteArray early = reader_.takeBuffered();
    if (!early.isEmpty() && !origin.writeAll(early.constData(), static_cast<size_t>(early.size()), clientDeadline()))
        return;
    relay(client_, origin, context_.options.tunnelIdleMs);
}

// The viewer's CONNECT, and every one when interception is on, is answered
// by the proxy itself: TLS with the client as the named site, then the
// requests inside served like plain ones. False when the tunnel is left
// blind.
bool ProxySession::intercept(const MessageHead& request)
{
    std::string host;
    int port = 0;
    bool fromViewer = request.field("User-Agent").contains(kViewerToken);
    if (!context_.tls || !SplitHostPort(target_.toStdString(), host, port) ||
        !context_.tls->intercepts(host, fromViewer))
        return false;
    static const QByteArray established = "HTTP/1.1 200 Connection Established\r\n\r\n";
    if (!client_.writeAll(established.constData(), static_cast<size_t>(established.size()), clientDeadline()))
        return true;
    QByteArray early = reader_.takeBuffered();
    std::string error;
    auto secure = TlsStream::acceptClient(client_, early.toStdString(), *context_.tls->contexts, host,
                                          clientDeadline(), error);
    if (!secure) {
        log(200, "tls-refused", 0);
        return true;
    }
    log(200, "intercept", 0);
    QByteArray name = QByteArray::fromStdString(host);
    if (name.contains(':'))
        name = '[' + name + ']';
    QByteArray origin = "https://" + name + (port == 443 ? QByteArray() : ':' + QByteArray::number(port));
    ProxySession inside(context_, *secure, origin);
    inside.run();
    secure->closeWrite();
    return true;
}

// The request goes to the site as it came (in origin form), and the
// connection becomes a relay between the two until either ends.
void ProxySession::passOn(const MessageHead& request, const QUrl& url)
{
    bool secure = url.scheme() == QLatin1String("https");
    OriginTarget target{secure ? "https" : "http", url.host().toStdString(), url.port(secure ? 443 : 80)};
    Deadline deadline = Deadline::in(std::chrono::milliseconds(context_.options.originTimeoutMs));
    std::string error;
    OriginRefusal refusal;
    std::unique_ptr<ByteStream> origin = context_.connectOrigin(target, deadline, error, refusal);
    if (!origin) {
        keepAlive_ = false;
        refuse(502, "Bad Gateway",
               refusal.certificate.empty()
                   ? QByteArray("The origin server cannot be reached.")
                   : QByteArray::fromStdString("The certificate of " + target.host + " cannot be trusted (" +
                                               refusal.certificate + ")."),
               refusal.certificate.empty() ? "unreachable" : "bad-certificate");
        return;
    }
    MessageHead head = request;
    head.second = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (head.second.isEmpty())
        head.second = "/";
    head.removeField("Proxy-Connection");
    head.removeField("Proxy-Authorization");
    QByteArray wire = head.serialize() + reader_.takeBuffered();
    if (!origin->writeAll(wire.constData(), static_cast<size_t>(wire.size()), deadline))
        return;
    log(0, "passed-on", 0);
    relay(client_, *origin, context_.options.tunnelIdleMs);
}

bool ProxySession::sendHead(MessageHead& head, bool bodyFollows)
{
    head.removeField("Connection");
    head.add("Connection", keepAlive_ ? "keep-alive" : "close");
    QByteArray wire = head.serialize();
    return client_.writeAll(wire.constData(), static_cast<size_t>(wire.size()), clientDeadline(), bodyFollows);
}

bool ProxySession::sendBody(int fd, qint64 size)
{
    for (qint64 offset = 0; offset < size; offset += kBodyPiece)
        if (!client_.sendFile(fd, offset, static_cast<size_t>(std::min(kBodyPiece, size - offset)), clientDeadline()))
            return false;
    return true;
}

void ProxySession::log(int status, const char* source, qint64 bytes)
{
    context_.log.write((method_.isEmpty() ? std::string("-") : method_.toStdString()) + " " +
                       (target_.isEmpty() ? std::string("-") : target_.toStdString()) + " " + std::to_string(status) +
                       " " + source + " " + std::to_string(bytes));
}

OriginConnector PlainOriginConnector(EndpointFilter refused)
{
    return [refused = std::move(refused)](const OriginTarget& target, const Deadline& deadline, std::string& error,
                                          OriginRefusal& refusal) -> std::unique_ptr<ByteStream> {
        UniqueFd socket = ConnectTo(target.host, target.port, deadline, refused, error, refusal.ownAddress);
        if (!socket)
            return nullptr;
        return std::make_unique<SocketStream>(std::move(socket));
    };
}

}  // namespace tw::proxy

/*
 * Serves one client request on the Qt event loop. onClientData gathers the request head, and
 * handle chooses a cached file, a 404 for the viewer, an origin fetch or a CONNECT tunnel. A fetch
 * buffers the whole origin answer in response_ and acts only when the origin closes: onOriginEnd
 * may store the body and rewrites the head. Every path ends in answer, which writes once and
 * closes, or in finish, which aborts both sockets and deletes the object later; answered_ and
 * finished_ keep either from running twice. One single-shot timer, restarted on origin data,
 * bounds each wait.
 */
#include "ProxyConnection.h"

#include "CacheStore.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace tw::proxy {
namespace {

// A request that carries this token comes from the history viewer: it
// never causes a fetch.
constexpr char kViewerToken[] = "Tracewood";

// Fields that belong to one connection, not to the message.
const char* const kHopByHop[] = {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate",
                                 "Proxy-Authorization", "TE", "Trailer", "Transfer-Encoding", "Upgrade"};

void removeHopByHop(MessageHead& head)
{
    for (const char* name : kHopByHop)
        head.removeField(name);
}

}  // namespace

ProxyConnection::ProxyConnection(QTcpSocket* client, CacheStore& cache, const ProxyOptions& options,
                                 QObject* parent)
    : QObject(parent), client_(client), cache_(cache), options_(options)
{
    client_->setParent(this);
    connect(client_, &QTcpSocket::readyRead, this, &ProxyConnection::onClientData);
    connect(client_, &QTcpSocket::disconnected, this, &ProxyConnection::finish);
    timer_.setSingleShot(true);
    // Before the head is complete, or once an answer is written or a tunnel runs, a timeout just
    // drops the connection. Only a fetch still without an answer gets a 502 page.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!headDone_)
            finish();
        else if (!response_.isEmpty() || tunnelling_)
            finish();
        else
            fail(502, "Bad Gateway", "The origin server did not answer in time.", "timeout");
    });
    timer_.start(options_.originTimeoutMs);
}

void ProxyConnection::onClientData()
{
    QByteArray data = client_->readAll();
    if (tunnelling_) {
        if (origin_)
            origin_->write(data);
        return;
    }
    if (headDone_)
        return;  // a request body is not used
    buffer_ += data;
    qsizetype end = HeadEnd(buffer_);
    // A negative end means the head is not complete yet, so only the size is checked. A client
    // that never ends its head is cut off at kMaxHeadBytes instead of buffering without bound.
    if (end < 0) {
        if (buffer_.size() > kMaxHeadBytes)
            fail(431, "Request Header Fields Too Large", "The request head is too large.", "refused");
        return;
    }
    if (end > kMaxHeadBytes) {
        fail(431, "Request Header Fields Too Large", "The request head is too large.", "refused");
        return;
    }
    // Set before parsing, so further client data is no longer added to the head. Bytes already
    // behind the head stay in buffer_ for a tunnel.
    headDone_ = true;
    auto request = ParseHead(buffer_.left(end));
    buffer_.remove(0, end);
    if (!request) {
        fail(400, "Bad Request", "The request cannot be read.", "refused");
        return;
    }
    handle(*request);
}

void ProxyConnection::handle(const MessageHead& request)
{
    method_ = request.first;
    target_ = request.second;
    if (method_ == "CONNECT") {
        tunnel(target_);
        return;
    }
    if (method_ != "GET" && method_ != "HEAD") {
        fail(405, "Method Not Allowed", "Only GET, HEAD and CONNECT go through this proxy.", "refused");
        return;
    }
    if (!target_.startsWith("http://")) {
        fail(400, "Bad Request", "The proxy takes absolute http:// addresses.", "refused");
        return;
    }
    // A cached file wins over a fetch. The file's IsSystemFile attribute is passed on as the
    // compressed flag.
    auto file = cache_.fileOf(target_.toStdString());
    if (file) {
        QString path = QString::fromStdString(fsPath(*file).string());
        if (QFileInfo(path).isFile()) {
            serveFile(path, method_ == "GET", IsSystemFile(*file));
            return;
        }
    }
    if (request.field("User-Agent").contains(kViewerToken)) {
        fail(404, "Not Found", "This page is not in the cache.", "miss");
        return;
    }
    fetch(request);
}

void ProxyConnection::serveFile(const QString& path, bool withBody, bool compressed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(404, "Not Found", "The cached page cannot be read.", "miss");
        return;
    }
    // The file is read whole even for HEAD, because Content-Length must give its size. Its first
    // 1024 bytes are what GuessContentType judges.
    QByteArray body = file.readAll();
    MessageHead head{"HTTP/1.1", "200", "OK", {}};
    head.add("Content-Type", GuessContentType(path, body.left(1024), compressed));
    if (compressed)
        head.add("Content-Encoding", "gzip");
    head.add("Content-Length", QByteArray::number(body.size()));
    head.add("Connection", "close");
    answer(head.serialize() + (withBody ? body : QByteArray()), 200, "cache");
}

// The page is asked for with HTTP/1.0, so the origin sends it whole and
// ends the connection after it.
void ProxyConnection::fetch(const MessageHead& request)
{
    QUrl url(QString::fromLatin1(target_));
    if (!url.isValid() || url.host().isEmpty()) {
        fail(400, "Bad Request", "The address cannot be read.", "refused");
        return;
    }
    MessageHead out{method_, url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment),
                    "HTTP/1.0", {}};
    if (out.second.isEmpty())
        out.second = "/";
    QByteArray host = url.host().toLatin1();
    out.add("Host", url.port() > 0 ? host + ':' + QByteArray::number(url.port()) : host);
    // Only these client fields are passed to the origin; every other field, hop-by-hop ones
    // included, is left out.
    for (const char* name : {"User-Agent", "Accept", "Accept-Language", "Referer", "Cookie"})
        if (QByteArray value = request.field(name); !value.isEmpty())
            out.add(name, value);
    // Only gzip is kept as the origin sends it; the cache knows no other.
    if (request.field("Accept-Encoding").contains("gzip"))
        out.add("Accept-Encoding", "gzip");
    out.add("Connection", "close");

    origin_ = new QTcpSocket(this);
    // The head is serialized now and written once the socket connects.
    connect(origin_, &QTcpSocket::connected, this, [this, head = out.serialize()] { origin_->write(head); });
    connect(origin_, &QTcpSocket::readyRead, this, &ProxyConnection::onOriginData);
    connect(origin_, &QTcpSocket::disconnected, this, &ProxyConnection::onOriginEnd);
    // Other errors give 502 if nothing has arrived yet; otherwise the answer is finished with what
    // has come.
    connect(origin_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;  // the end of the answer; `disconnected` follows
        if (response_.isEmpty())
            fail(502, "Bad Gateway", "The origin server cannot be reached.", "unreachable");
        else
            onOriginEnd();
    });
    origin_->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    timer_.start(options_.originTimeoutMs);
}

void ProxyConnection::onOriginData()
{
    response_ += origin_->readAll();
    timer_.start(options_.originTimeoutMs);
    // The limit allows a full head plus maxBodyBytes: with the defaults, 64 MiB plus 64 KiB.
    if (response_.size() > options_.maxBodyBytes + kMaxHeadBytes)
        fail(502, "Bad Gateway", "The page is too large for the cache.", "too-large");
}

void ProxyConnection::onOriginEnd()
{
    // Both disconnected and errorOccurred can lead here. After finish, or once origin_ is gone,
    // there is nothing left to read.
    if (finished_ || !origin_)
        return;
    response_ += origin_->readAll();
    qsizetype end = HeadEnd(response_);
    auto head = end < 0 ? std::nullopt : ParseHead(response_.left(end));
    if (!head) {
        fail(502, "Bad Gateway", "The origin server sent no valid answer.", "bad-origin");
        return;
    }
    QByteArray body = response_.mid(end);
    bool lengthKnown = false;
    // A missing or unreadable Content-Length counts as complete. With Content-Length 500 and 700
    // body bytes, 500 are kept and the answer is complete. With 300 bytes it is passed on but not
    // stored.
    qsizetype length = head->field("Content-Length").toLongLong(&lengthKnown);
    if (lengthKnown && length < body.size())
        body.truncate(length);
    bool complete = !lengthKnown || length == body.size();
    QByteArray encoding = head->field("Content-Encoding").trimmed().toLower();
    const char* source = "fetch";
    // Only a whole 200 answer to GET, plain or gzip, is stored; anything else reaches the client
    // unstored.
    if (method_ == "GET" && head->second == "200" && complete && (encoding.isEmpty() || encoding == "gzip")) {
        std::string error;
        if (cache_.store(target_.toStdString(), body, encoding == "gzip", error, head->field("Content-Type")))
            source = "fetch+store";
        else
            std::fprintf(stderr, "tracewood-cacheproxy: not stored: %s: %s\n", target_.constData(), error.c_str());
    }
    // The head is rebuilt for a closing connection: hop-by-hop fields go, Content-Length gives the
    // body actually sent, and the version becomes HTTP/1.1.
    removeHopByHop(*head);
    head->removeField("Content-Length");
    head->add("Content-Length", QByteArray::number(body.size()));
    head->add("Connection", "close");
    head->first = "HTTP/1.1";
    answer(head->serialize() + (method_ == "HEAD" ? QByteArray() : body), head->second.toInt(), source);
}

void ProxyConnection::tunnel(const QByteArray& authority)
{
    // The port is taken after the last colon, so host:443 gives 443. No colon, a leading colon, or
    // a port outside 1 to 65535 is refused.
    qsizetype colon = authority.lastIndexOf(':');
    bool ok = false;
    int port = colon > 0 ? authority.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535) {
        fail(400, "Bad Request", "CONNECT needs host:port.", "refused");
        return;
    }
    origin_ = new QTcpSocket(this);
    connect(origin_, &QTcpSocket::connected, this, [this] {
        // The 200 goes out only once the origin connects, and bytes the client sent behind the
        // CONNECT head are forwarded then.
        tunnelling_ = true;
        timer_.stop();
        client_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        if (!buffer_.isEmpty())
            origin_->write(buffer_);
        buffer_.clear();
        log(200, "tunnel", 0);
    });
    connect(origin_, &QTcpSocket::readyRead, this, [this] { client_->write(origin_->readAll()); });
    // Only an established tunnel passes the origin's close on to the client; before that, the
    // error handler answers.
    connect(origin_, &QTcpSocket::disconnected, this, [this] {
        if (tunnelling_)
            client_->disconnectFromHost();
    });
    connect(origin_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!tunnelling_)
            fail(502, "Bad Gateway", "The server cannot be reached.", "unreachable");
    });
    origin_->connectToHost(QString::fromLatin1(authority.left(colon)), static_cast<quint16>(port));
}

void ProxyConnection::answer(const QByteArray& response, int status, const char* source)
{
    if (finished_ || answered_)
        return;
    answered_ = true;
    timer_.stop();
    // The origin's signals are cut before abort, so its close or errors cannot call back into this
    // connection after the answer.
    if (origin_) {
        origin_->disconnect(this);
        origin_->abort();
    }
    log(status, source, response.size());
    client_->write(response);
    // disconnectFromHost closes after the written bytes are sent; the client's disconnected signal
    // then reaches finish, which deletes the object.
    client_->disconnectFromHost();
}

void ProxyConnection::fail(int status, const QByteArray& reason, const QByteArray& text, const char* source)
{
    answer(ShortPage(status, reason, text), status, source);
}

void ProxyConnection::finish()
{
    if (finished_)
        return;
    finished_ = true;
    timer_.stop();
    if (origin_)
        origin_->abort();
    client_->abort();
    // deleteLater defers deletion to the event loop, so the slot that called finish can still
    // touch members.
    deleteLater();
}

void ProxyConnection::log(int status, const char* source, qsizetype bytes)
{
    // One line per request: method, target, status, source word and byte count, with - for an
    // empty method or target.
    std::fprintf(stderr, "%s %s %d %s %lld\n", method_.isEmpty() ? "-" : method_.constData(),
                 target_.isEmpty() ? "-" : target_.constData(), status, source, static_cast<long long>(bytes));
    std::fflush(stderr);
}

}  // namespace tw::proxy

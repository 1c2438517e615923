#pragma once
// One client connection of the caching proxy, from its request head to the
// end of the answer: a page from the cache, a page fetched from its origin
// (and stored), a short page of the proxy's own, or a CONNECT tunnel. Every
// connection carries one request; everything is asynchronous, so a slow
// origin never holds up other clients.
#include "HttpMessage.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tw::proxy {

class CacheStore;

struct ProxyOptions {
    int originTimeoutMs = 30000;
    qsizetype maxBodyBytes = 64 * 1024 * 1024;
};

class ProxyConnection : public QObject {
    Q_OBJECT

public:
    ProxyConnection(QTcpSocket* client, CacheStore& cache, const ProxyOptions& options, QObject* parent);

private:
    void onClientData();
    void handle(const MessageHead& request);
    void serveFile(const QString& file, bool withBody, bool compressed);
    void fetch(const MessageHead& request);
    void onOriginData();
    void onOriginEnd();
    void tunnel(const QByteArray& authority);
    void answer(const QByteArray& response, int status, const char* source);
    void fail(int status, const QByteArray& reason, const QByteArray& text, const char* source);
    void finish();
    void log(int status, const char* source, qsizetype bytes);

    QTcpSocket* client_;
    QPointer<QTcpSocket> origin_;
    CacheStore& cache_;
    ProxyOptions options_;
    QTimer timer_;
    QByteArray buffer_;
    QByteArray method_;
    QByteArray target_;
    QByteArray response_;
    bool headDone_ = false;
    bool tunnelling_ = false;
    bool answered_ = false;
    bool finished_ = false;
};

}  // namespace tw::proxy

#include "platform/SingleInstance.h"

#include "platform/Registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tw {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 5000;
// A request is one short line; a client that sends more is dropped.
constexpr qint64 kMaxRequestBytes = 256;
// sockaddr_un holds 108 bytes with the terminating zero.
constexpr qsizetype kMaxSocketPath = 100;

QString socketFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        QString folder = QFile::decodeName(runtime);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::tempPath();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(Registry::defaultFile(), parent) {}

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), serverName_(serverNameFor(settingsFile))
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();  // removes the socket file
}

QString SingleInstance::serverNameFor(const std::filesystem::path& settingsFile)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(settingsFile, ec).lexically_normal();
    if (ec)
        absolute = settingsFile;
    QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .left(16);
    QString name = QStringLiteral("tracewood-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    QString path = socketFolder() + QLatin1Char('/') + name;
    if (path.size() > kMaxSocketPath)
        path = QDir::tempPath() + QLatin1Char('/') + name;
    if (path.size() > kMaxSocketPath)
        path = QStringLiteral("/tmp/") + name;
    return path;
}

bool SingleInstance::isPrimary() const { return server_ && server_->isListening(); }

bool SingleInstance::tryBecomePrimary()
{
    if (isPrimary())
        return true;
    // Two copies starting at once must not both find the socket stale and
    // take turns replacing each other's: the check and the listen happen
    // under a lock file.
    QLockFile lock(serverName_ + QStringLiteral(".lock"));
    bool locked = lock.tryLock(kLockTimeoutMs);

    if (askRunningCopy())
        return false;

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName_)) {
        if (server->serverError() == QAbstractSocket::AddressInUseError && locked) {
            // Nobody answered, so the socket file was left by a copy that
            // ended without removing it.
            QLocalServer::removeServer(serverName_);
            server->listen(serverName_);
        }
    }
    if (!server->isListening()) {
        std::fprintf(stderr, "tracewood: cannot listen on %s: %s\n", qPrintable(serverName_),
                     qPrintable(server->errorString()));
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptClients);
    server_ = std::move(server);
    return true;
}

bool SingleInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(QByteArray(kActivateRequest) + '\n');
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

void SingleInstance::acceptClients()
{
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequests(client); });
        readRequests(client);
    }
}

void SingleInstance::readRequests(QLocalSocket* client)
{
    while (client->canReadLine()) {
        if (client->readLine(kMaxRequestBytes).trimmed() == kActivateRequest)
            emit activationRequested();
    }
    if (client->bytesAvailable() > kMaxRequestBytes)
        client->abort();
}

}  // namespace tw

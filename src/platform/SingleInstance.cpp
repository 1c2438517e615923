/*
 * Keeps a single running copy per settings file through a Unix socket whose path is derived from
 * that file. A new copy first tries to connect and send the activate line; only when nobody
 * answers does it make its own socket, under a lock file, and listen on it. The listening socket
 * and each accepted client are non-blocking and watched by QSocketNotifiers, so accepting and
 * reading happen in the event loop. Each complete "activate" line from a client emits
 * activationRequested, and clients that close, fail or send an overlong line are dropped.
 */
#include "platform/SingleInstance.h"

#include "platform/Registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw {
namespace {

// Each timeout applies to one wait; the retry loops below start it again on every attempt.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 5000;
constexpr int kAcceptPauseMs = 1000;
// A request is one short line; a client that sends more is dropped.
constexpr qsizetype kMaxRequestBytes = 256;
// sockaddr_un holds 108 bytes with the terminating zero.
constexpr qsizetype kMaxSocketPath = 100;

// Prefers $XDG_RUNTIME_DIR only when it is set, non-empty and names an existing folder; otherwise
// Qt's temporary folder.
QString socketFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        QString folder = QFile::decodeName(runtime);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::tempPath();
}

// The address is zero-filled, so at most sizeof sun_path - 1 bytes are copied and the path stays
// terminated; a longer path would be cut, which serverNameFor keeps from happening.
sockaddr_un addressOf(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    return address;
}

// An exclusive lock on `path`, which the system lets go of when the process
// ends however it ends; an invalid descriptor when none came within
// `timeoutMs`.
UniqueFd lockFile(const QByteArray& path, int timeoutMs)
{
    // An open failure returns the invalid descriptor at once, without waiting.
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd)
        return fd;
    constexpr int kRetryMs = 20;
    // Polls the non-blocking lock every 20 ms, so a 5000 ms timeout allows about 250 attempts; any
    // error other than EWOULDBLOCK gives up at once.
    for (int waited = 0; ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0; waited += kRetryMs) {
        if (errno != EWOULDBLOCK || waited >= timeoutMs)
            return UniqueFd();
        ::usleep(kRetryMs * 1000);
    }
    return fd;
}

UniqueFd unixSocket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)); }

// A poll interrupted by a signal is retried with the full timeout; true only when one of the
// requested events is reported.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & events);
}

bool connectWithin(int fd, const sockaddr_un& address, int timeoutMs)
{
    // The socket is non-blocking, so connect may answer EINPROGRESS or, with a full listen queue,
    // EAGAIN; either case waits for writability and then reads the real outcome from SO_ERROR.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    if (!waitFor(fd, POLLOUT, timeoutMs))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool writeWithin(int fd, const QByteArray& bytes, int timeoutMs)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL makes a peer that already closed give an error instead of raising SIGPIPE;
        // a full send buffer waits up to timeoutMs for room and then retries.
        ssize_t n = ::send(fd, bytes.constData() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, timeoutMs))
            continue;
        else
            return false;
    }
    return true;
}

}  // namespace

// One accepted connection: its descriptor, the notifier that wakes readRequests, and the bytes of
// a line not yet ended by '\n'.
struct SingleInstance::Client {
    UniqueFd fd;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;
};

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(Registry::defaultFile(), parent) {}

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), serverName_(serverNameFor(settingsFile))
{
}

SingleInstance::~SingleInstance()
{
    // Only a primary copy removes the shared socket path, so a later copy never deletes a live
    // copy's socket.
    if (server_)
        ::unlink(QFile::encodeName(serverName_).constData());
}

QString SingleInstance::serverNameFor(const std::filesystem::path& settingsFile)
{
    std::error_code ec;
    // Normalising the absolute path makes different spellings of the same file lead to the same
    // socket; when it cannot be made absolute, the path is hashed as given.
    std::filesystem::path absolute = std::filesystem::absolute(settingsFile, ec).lexically_normal();
    if (ec)
        absolute = settingsFile;
    QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .left(16);
    // The uid and the first 16 hex digits of the SHA-256 give, for uid 1000, a 31-character name
    // such as "tracewood-1000-" plus 16 digits.
    QString name = QStringLiteral("tracewood-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    QString path = socketFolder() + QLatin1Char('/') + name;
    // Paths over 100 characters fall back to the temporary folder and then to /tmp, so the path
    // fits into sockaddr_un.
    if (path.size() > kMaxSocketPath)
        path = QDir::tempPath() + QLatin1Char('/') + name;
    if (path.size() > kMaxSocketPath)
        path = QStringLiteral("/tmp/") + name;
    return path;
}

bool SingleInstance::isPrimary() const { return bool(server_); }

bool SingleInstance::tryBecomePrimary()
{
    if (isPrimary())
        return true;
    // Two copies starting at once must not both find the socket stale and
    // take turns replacing each other's: the check and the listen happen
    // under a lock file.
    UniqueFd lock = lockFile(QFile::encodeName(serverName_ + QStringLiteral(".lock")), kLockTimeoutMs);
    // When the lock does not come within the timeout, the copy still goes on, but listenOnSocket
    // is then not allowed to replace an existing socket.
    bool locked = bool(lock);

    if (askRunningCopy())
        return false;
    // Nobody answered, so a socket file there was left by a copy that ended
    // without removing it.
    if (!listenOnSocket(locked)) {
        std::fprintf(stderr, "tracewood: cannot listen on %s: %s\n", qPrintable(serverName_), std::strerror(errno));
        // Returning true lets the program run unguarded; errno at this point is the one
        // listenOnSocket restored for this message.
        return true;
    }
    serverNotifier_ = new QSocketNotifier(server_.get(), QSocketNotifier::Read, this);
    connect(serverNotifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptClients);
    return true;
}

// The socket is made under a name of its own, closed to other users, and
// linked to the shared name only then: a link never replaces a live copy's.
bool SingleInstance::listenOnSocket(bool replaceStale)
{
    QByteArray path = QFile::encodeName(serverName_);
    // Shorter than the shared name, so that it fits where that fits.
    QByteArray made = path.left(path.lastIndexOf('/') + 1) + ".tw-" + QByteArray::number(::getpid());
    UniqueFd fd = unixSocket();
    sockaddr_un address = addressOf(made);
    ::unlink(made.constData());
    // The chmod to owner read and write happens before listen and before the link, so the socket
    // is never reachable under the shared name with wider permissions.
    bool ok = fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::chmod(made.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd.get(), SOMAXCONN) == 0;
    if (ok) {
        // link fails with EEXIST instead of overwriting, so an existing socket is removed only
        // when replaceStale is set, that is, under the lock.
        ok = ::link(made.constData(), path.constData()) == 0;
        if (!ok && errno == EEXIST && replaceStale)
            ok = ::unlink(path.constData()) == 0 && ::link(made.constData(), path.constData()) == 0;
    }
    // errno is kept across the unlink of the private name so that the caller can report why
    // binding or linking failed; the socket stays reachable through the shared link.
    int error = errno;
    ::unlink(made.constData());
    errno = error;
    if (ok)
        server_ = std::move(fd);
    return ok;
}

bool SingleInstance::askRunningCopy() const
{
    UniqueFd fd = unixSocket();
    if (!fd || !connectWithin(fd.get(), addressOf(QFile::encodeName(serverName_)), kConnectTimeoutMs))
        return false;
    // An answered connection counts as a running copy even when the request cannot be written in
    // time.
    writeWithin(fd.get(), QByteArray(kActivateRequest) + '\n', kWriteTimeoutMs);
    return true;
}

void SingleInstance::acceptClients()
{
    for (;;) {
        UniqueFd fd(::accept4(server_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // When descriptors or memory run out, the notifier is disabled for kAcceptPauseMs so that
        // the pending connection does not wake this slot over and over.
        if (!fd && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
            // The waiting client stays queued: listening pauses a moment
            // rather than being woken for it again at once.
            serverNotifier_->setEnabled(false);
            QTimer::singleShot(kAcceptPauseMs, this, [this] { serverNotifier_->setEnabled(true); });
            return;
        }
        // Any other failure, EAGAIN when the queue is empty among them, ends this round of
        // accepting.
        if (!fd)
            return;
        auto client = std::make_unique<Client>();
        client->fd = std::move(fd);
        client->notifier = new QSocketNotifier(client->fd.get(), QSocketNotifier::Read, this);
        Client* raw = client.get();
        // The lambda holds the raw pointer; clients_ owns the Client, and dropClient removes the
        // entry before the pointer could outlive it.
        connect(client->notifier, &QSocketNotifier::activated, this, [this, raw] { readRequests(raw); });
        clients_.push_back(std::move(client));
        // Reads at once, as the client may have written its request before it was accepted.
        readRequests(raw);
    }
}

void SingleInstance::readRequests(Client* client)
{
    char buffer[512];
    ssize_t n;
    // Reads until the non-blocking descriptor has nothing more; each complete line is trimmed and
    // compared, and a partial line stays in pending for the next read.
    while ((n = ::read(client->fd.get(), buffer, sizeof buffer)) > 0) {
        client->pending.append(buffer, n);
        qsizetype end;
        while ((end = client->pending.indexOf('\n')) >= 0) {
            QByteArray line = client->pending.left(end).trimmed();
            client->pending.remove(0, end + 1);
            if (line == kActivateRequest)
                emit activationRequested();
        }
        // A pending tail over 256 bytes without a line feed drops the client.
        if (client->pending.size() > kMaxRequestBytes)
            return dropClient(client);
    }
    // A zero read means the peer closed; EAGAIN or EINTR keeps the client for the next
    // notification.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        dropClient(client);
}

void SingleInstance::dropClient(Client* client)
{
    // The notifier is disabled and deleted later because this may run inside its own activated
    // signal; erasing the Client releases its descriptor.
    client->notifier->setEnabled(false);
    client->notifier->deleteLater();
    auto owned = std::find_if(clients_.begin(), clients_.end(), [client](const auto& c) { return c.get() == client; });
    if (owned != clients_.end())
        clients_.erase(owned);
}

}  // namespace tw

#include "CacheStore.h"

#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tw::proxy {
namespace {

// The compressed flag the history reads (see platform/FileAttributes.h).
constexpr char kSystemAttribute[] = "user.system";

std::string lastError() { return std::strerror(errno); }

bool sameDevice(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// A charset label is short; a longer value is no label.
constexpr qsizetype kMaxCharsetLength = 40;

}  // namespace

QByteArray CharsetOfContentType(const QByteArray& contentType)
{
    const QList<QByteArray> parameters = contentType.split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        QByteArray parameter = parameters[i].trimmed();
        qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).trimmed();
        bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
        return printable && value.size() <= kMaxCharsetLength ? value : QByteArray();
    }
    return {};
}

CacheStore::CacheStore(std::string cacheRoot, std::string dataPath, const CacheNaming& naming)
    : cacheRoot_(std::move(cacheRoot)), queueDirectory_(dataPath + "Queue/"), naming_(naming), guard_(cacheRoot_)
{
    rootFd_.reset(::open(fsPath(cacheRoot_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_)
        openError_ = "cannot open the cache folder: " + lastError();
    queueOnCacheDevice_ = sameDevice(fsPath(cacheRoot_).string(), fsPath(queueDirectory_).string());
}

std::optional<std::string> CacheStore::fileOf(const std::string& url) const
{
    auto relative = relativeFileOf(url);
    if (!relative)
        return std::nullopt;
    return cacheRoot_ + *relative;
}

std::optional<std::string> CacheStore::relativeFileOf(const std::string& url) const
{
    std::string file;
    try {
        file = naming_.Url2FileName(cacheRoot_, url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (file.size() <= cacheRoot_.size() || file.compare(0, cacheRoot_.size(), cacheRoot_) != 0 ||
        file.find('\0') != std::string::npos)
        return std::nullopt;
    return file.substr(cacheRoot_.size());
}

// Opens `relative` (below the root, code-page text) resolved beneath the
// root: "..", an absolute link or a link that leads out is refused, links
// that stay inside are followed.
UniqueFd CacheStore::openInside(const std::string& relative, int flags) const
{
    tw::UniqueFd fd;
    int error = guard_.Open(cacheRoot_ + relative, flags, fd);
    errno = error;
    return UniqueFd(error == 0 ? fd.release() : -1);
}

std::optional<CachedPage> CacheStore::open(const std::string& url) const
{
    auto relative = relativeFileOf(url);
    if (!relative)
        return std::nullopt;
    // Non-blocking, so a FIFO planted in the cache cannot hold the open.
    UniqueFd fd = openInside(*relative, O_RDONLY | O_NONBLOCK);
    CachedPage page;
    if (!fd || ::fstat(fd.get(), &page.status) != 0 || !S_ISREG(page.status.st_mode))
        return std::nullopt;
    char flag[2];
    page.compressed = ::fgetxattr(fd.get(), kSystemAttribute, flag, sizeof flag) == 1 && flag[0] == '1';
    page.fd = std::move(fd);
    page.path = cacheRoot_ + *relative;
    return page;
}

std::optional<SpoolFile> CacheStore::newSpool(std::string& error) const
{
    if (!rootFd_) {
        error = openError_;
        return std::nullopt;
    }
    return SpoolFile::create(rootFd_.get(), error);
}

// Each folder of the page's path is made when missing and opened beneath
// the root, so a link among them that leads out stops the store.
UniqueFd CacheStore::makeFolders(const std::string& relativeFolder, std::string& error) const
{
    UniqueFd folder = openInside("", O_RDONLY | O_DIRECTORY);
    size_t start = 0;
    while (folder && start < relativeFolder.size()) {
        size_t slash = relativeFolder.find('/', start);
        std::string part = relativeFolder.substr(0, slash);
        std::string name = part.substr(start);
        start = slash == std::string::npos ? relativeFolder.size() : slash + 1;
        if (name.empty())
            continue;
        if (::mkdirat(folder.get(), fsPath(name).c_str(), 0755) != 0 && errno != EEXIST)
            break;
        folder = openInside(part, O_RDONLY | O_DIRECTORY);
        if (!folder)
            break;
    }
    if (!folder || start < relativeFolder.size()) {
        error = "cannot make the folder " + relativeFolder + " inside the cache: " + lastError();
        return {};
    }
    return folder;
}

// The order keeps the queue truthful across a crash: the page's bytes are
// durable before it gets its name, and the queue file is made only after
// that name exists. The queue file itself is not synced: a crash may lose
// it (the page then waits for the next scan), but it can never name a page
// that is not there. Its folder on another file system than the cache gets
// the page's folder synced first, since no journal orders the two then.
bool CacheStore::store(const std::string& url, SpoolFile& body, bool compressed, std::string& error,
                       const QByteArray& contentType)
{
    auto relative = relativeFileOf(url);
    if (!relative) {
        error = "no cache file name inside the cache for this address";
        return false;
    }
    size_t slash = relative->rfind('/');
    std::string folderPath = slash == std::string::npos ? std::string() : relative->substr(0, slash);
    // The *at calls take file-system bytes.
    std::string leaf = fsPath(relative->substr(slash == std::string::npos ? 0 : slash + 1)).string();
    if (compressed && ::fsetxattr(body.fd(), kSystemAttribute, "1", 1, 0) != 0) {
        error = "the compressed flag cannot be set (no extended attributes)";
        return false;
    }
    // Without the charset the title is still read, as a browser reads a
    // page whose server names none; so a failure here stores the page.
    if (QByteArray charset = CharsetOfContentType(contentType); !charset.isEmpty())
        ::fsetxattr(body.fd(), "user.charset", charset.constData(), static_cast<size_t>(charset.size()), 0);
    UniqueFd folder = makeFolders(folderPath, error);
    if (!folder || !body.sync(error) || !body.keepAs(folder.get(), leaf, error))
        return false;
    if (!queueOnCacheDevice_)
        ::fsync(folder.get());
    return writeQueueFile(cacheRoot_ + *relative, error);
}

bool CacheStore::writeQueueFile(const std::string& cacheFile, std::string& error)
{
    // Made nameless and named whole, like a page: the queue check never
    // reads half a line, and a crash leaves no stray file in the queue.
    UniqueFd queue(::open(fsPath(queueDirectory_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<SpoolFile> file = queue ? SpoolFile::create(queue.get(), error) : std::nullopt;
    std::string line = cacheFile + "\r\n";
    std::string name = std::to_string(QDateTime::currentMSecsSinceEpoch()) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(++queueCounter_) + ".que";
    if (file && file->append(line.data(), line.size(), error) && file->keepAs(queue.get(), name, error))
        return true;
    error = "cannot write the queue file: " + (queue ? error : lastError());
    return false;
}

}  // namespace tw::proxy

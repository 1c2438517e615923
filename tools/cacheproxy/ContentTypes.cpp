#include "ContentTypes.h"

#include "HttpMessage.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <string>

#include <unistd.h>

namespace tw::proxy {
namespace {

// Enough for a busy cache's hot pages; forgotten all at once beyond it.
constexpr size_t kMaxRemembered = 8192;

// The bytes a guess looks at.
constexpr size_t kSniffBytes = 1024;

// A charset label as the store records it; anything else (a value set by
// something other than the store) must not reach a header line.
bool isCharsetLabel(const std::string& value)
{
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':' || c == '+';
    });
}

// The charset the origin sent goes back with the page: a page that names
// its charset only in the header would otherwise be read in the browser's
// guess.
QByteArray withRecordedCharset(QByteArray type, int fd)
{
    if (!type.startsWith("text/") || type.contains(';'))
        return type;
    std::string charset = RecordedCharset(fd);
    return isCharsetLabel(charset) ? type + "; charset=" + QByteArray::fromStdString(charset) : type;
}

}  // namespace

size_t ContentTypes::KeyHash::operator()(const Key& key) const
{
    size_t hash = std::hash<unsigned long long>()(key.inode);
    for (unsigned long long part : {static_cast<unsigned long long>(key.device),
                                    static_cast<unsigned long long>(key.modifiedNs),
                                    static_cast<unsigned long long>(key.size)})
        hash = hash * 1099511628211ULL ^ std::hash<unsigned long long>()(part);
    return hash ^ key.compressed;
}

QByteArray ContentTypes::of(const CachedPage& page)
{
    const struct stat& status = page.status;
    Key key{status.st_dev, status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
            status.st_size, page.compressed};
    {
        std::lock_guard lock(mutex_);
        if (auto found = known_.find(key); found != known_.end())
            return found->second;
    }
    QByteArray start;
    if (!page.compressed) {
        start.resize(kSniffBytes);
        ssize_t got = ::pread(page.fd.get(), start.data(), kSniffBytes, 0);
        start.resize(got > 0 ? got : 0);
    }
    QByteArray type = withRecordedCharset(
        GuessContentType(QString::fromStdString(fsPath(page.path).string()), start, page.compressed), page.fd.get());
    std::lock_guard lock(mutex_);
    if (known_.size() >= kMaxRemembered)
        known_.clear();
    known_.emplace(key, type);
    return type;
}

}  // namespace tw::proxy

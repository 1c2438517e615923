#pragma once
// The proxy's side of the cache: where a URL's page lies (through the naming
// library), opening it to serve it, and storing a fetched page there with a
// queue file that tells the history about it. Whatever a URL holds, nothing
// is read or written outside the cache root: every path is resolved by the
// kernel beneath the root's folder, and a link that leads out is refused.
// Safe to use from several threads at once.
#include "SpoolFile.h"
#include "common/UniqueFd.h"
#include "common/CachePathGuard.h"

#include <QByteArray>
#include <atomic>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace tw {
class CacheNaming;
}

namespace tw::proxy {

// The charset parameter of a Content-Type header value, unquoted
// ("text/html; charset=\"koi8-r\"" gives "koi8-r"); empty when there is none.
QByteArray CharsetOfContentType(const QByteArray& contentType);

// A cached page opened for serving.
struct CachedPage {
    UniqueFd fd;
    struct stat status {};
    bool compressed = false;
    std::string path;  // code-page text
};

class CacheStore {
public:
    // `cacheRoot` and `dataPath` end in "/"; queue files go to
    // dataPath + "Queue/". Both folders must exist.
    CacheStore(std::string cacheRoot, std::string dataPath, const CacheNaming& naming);

    // Empty when the cache root can be used; otherwise why not.
    const std::string& openError() const { return openError_; }

    // The cache file of `url` (code-page text); nullopt when the name cannot
    // be made or would lie outside the root.
    std::optional<std::string> fileOf(const std::string& url) const;

    // The page of `url` when the cache holds it as a regular file.
    std::optional<CachedPage> open(const std::string& url) const;

    // A file for a body on its way in, on the cache's file system.
    std::optional<SpoolFile> newSpool(std::string& error) const;

    // Makes the body the page of `url` (compressed: the body is gzip data
    // and the file gets the compressed flag), records the charset of its
    // Content-Type header beside it (the page's text may name none), then
    // writes its queue file. False with `error` when nothing was stored.
    bool store(const std::string& url, SpoolFile& body, bool compressed, std::string& error,
               const QByteArray& contentType = {});

private:
    std::optional<std::string> relativeFileOf(const std::string& url) const;
    UniqueFd openInside(const std::string& relative, int flags) const;
    UniqueFd makeFolders(const std::string& relativeFolder, std::string& error) const;
    bool writeQueueFile(const std::string& cacheFile, std::string& error);

    std::string cacheRoot_;
    std::string queueDirectory_;
    const CacheNaming& naming_;
    CachePathGuard guard_;
    UniqueFd rootFd_;
    std::string openError_;
    bool queueOnCacheDevice_ = false;
    std::atomic<unsigned> queueCounter_{0};
};

}  // namespace tw::proxy

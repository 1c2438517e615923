#pragma once
// The proxy's side of the cache: where a URL's page lies (through the naming
// library), and storing a fetched page there with a queue file that tells
// the history about it. Whatever a URL holds, nothing is read or written
// outside the cache root.
#include <QByteArray>

#include <optional>
#include <string>

namespace tw {
class CacheNaming;
}

namespace tw::proxy {

// The charset parameter of a Content-Type header value, unquoted
// ("text/html; charset=\"koi8-r\"" gives "koi8-r"); empty when there is none.
QByteArray CharsetOfContentType(const QByteArray& contentType);

class CacheStore {
public:
    // `cacheRoot` and `dataPath` end in "/"; queue files go to
    // dataPath + "Queue/".
    CacheStore(std::string cacheRoot, std::string dataPath, const CacheNaming& naming);

    // The cache file of `url` (code-page text); nullopt when the name cannot
    // be made or would lie outside the root.
    std::optional<std::string> fileOf(const std::string& url) const;

    // Writes the body as the page of `url` (compressed: the body is gzip
    // data and the file gets the compressed flag), records the charset of
    // its Content-Type header beside it (the page's text may name none), then
    // writes its queue file. False with `error` when nothing was stored.
    bool store(const std::string& url, const QByteArray& body, bool compressed, std::string& error,
               const QByteArray& contentType = {});

private:
    bool writeQueueFile(const std::string& cacheFile, std::string& error);

    std::string cacheRoot_;
    std::string queueDirectory_;
    const CacheNaming& naming_;
    unsigned queueCounter_ = 0;
};

}  // namespace tw::proxy

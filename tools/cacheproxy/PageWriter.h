#pragma once
// Stores fetched pages behind their answers. A session hands a page over as
// soon as its client has it and goes on with the next request; one thread
// of its own stores the pages in batches: the bytes of a whole batch are
// sent to the disk together before each page is synced, so one journal
// commit serves many pages and no client waits for the disk. Until a page
// is stored it is served from its spool file, so a page just fetched is a
// hit at once. The pages waiting are bounded: a session that finds no room
// waits for it.
#include <QByteArray>
#include "CacheStore.h"
#include "RequestLog.h"
#include "SpoolFile.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tw::proxy {

class PageWriter {
public:
    static constexpr size_t kDefaultMaxWaiting = 64;

    PageWriter(CacheStore& cache, RequestLog& log, size_t maxWaiting = kDefaultMaxWaiting);
    // Stores what is still waiting first.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Takes the page of `url` over (see CacheStore::store), with the
    // Content-Type header it came with.
    void submit(const std::string& url, SpoolFile body, bool compressed, const QByteArray& contentType = {});
    // A page handed over but not stored yet, opened for serving.
    std::optional<CachedPage> openWaiting(const std::string& url);
    // Stores everything handed over so far; false when `limit` passed first.
    bool drain(std::chrono::milliseconds limit);

private:
    struct Page {
        std::string url;
        SpoolFile body;
        bool compressed;
        QByteArray contentType;
    };

    void run();
    void storeBatch(std::deque<std::shared_ptr<Page>>& batch);

    CacheStore& cache_;
    RequestLog& log_;
    const size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Page>> queue_;
    // Every page handed over and not yet stored, the newest per address.
    std::map<std::string, std::shared_ptr<Page>> waiting_;
    size_t busy_ = 0;  // pages being stored just now
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tw::proxy

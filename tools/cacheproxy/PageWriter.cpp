/*
 * Stores pages handed over by sessions on one writer thread, in batches. submit queues a page and
 * records it in waiting_, blocking while the queue is full. The thread swaps out the whole queue,
 * stores it without the lock, then removes those pages from waiting_. openWaiting serves a page
 * from its spool until then, and drain waits for both the queue and the batch in progress.
 */
#include "PageWriter.h"

#include <fcntl.h>
#include <unistd.h>

namespace tw::proxy {

PageWriter::PageWriter(CacheStore& cache, RequestLog& log, size_t maxWaiting)
    : cache_(cache), log_(log), maxWaiting_(maxWaiting), thread_([this] { run(); })
{
}

PageWriter::~PageWriter()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run cannot miss the wakeup; run only returns on an empty queue, so
        // queued pages are still stored.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PageWriter::submit(const std::string& url, SpoolFile body, bool compressed, const QByteArray& contentType)
{
    auto page = std::make_shared<Page>(Page{url, std::move(body), compressed, contentType});
    std::unique_lock lock(mutex_);
    // Wakes when run swaps the queue out; while stopping, the bound is ignored and the page still
    // goes in.
    changed_.wait(lock, [this] { return queue_.size() < maxWaiting_ || stopping_; });
    queue_.push_back(page);
    // A later submit of the same URL replaces the entry, so openWaiting serves the newest body.
    waiting_[url] = page;
    changed_.notify_all();
}

std::optional<CachedPage> PageWriter::openWaiting(const std::string& url)
{
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(url);
    if (found == waiting_.end())
        return std::nullopt;
    // A descriptor of its own: the page may be stored (and its spool file
    // closed) while it is being served.
    CachedPage page;
    page.fd.reset(::fcntl(found->second->body.fd(), F_DUPFD_CLOEXEC, 0));
    if (!page.fd || ::fstat(page.fd.get(), &page.status) != 0)
        return std::nullopt;
    page.compressed = found->second->compressed;
    page.path = cache_.fileOf(url).value_or(url);
    return page;
}

bool PageWriter::drain(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // busy_ counts the batch already taken from queue_, so drain returns only after those pages
    // are stored too.
    return changed_.wait_for(lock, limit, [this] { return queue_.empty() && busy_ == 0; });
}

void PageWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
            return;
        std::deque<std::shared_ptr<Page>> batch;
        batch.swap(queue_);
        busy_ = batch.size();
        changed_.notify_all();  // room for waiting sessions
        lock.unlock();
        storeBatch(batch);
        lock.lock();
        for (const auto& page : batch)
            if (auto found = waiting_.find(page->url); found != waiting_.end() && found->second == page)
                waiting_.erase(found);
        busy_ = 0;
        changed_.notify_all();
    }
}

void PageWriter::storeBatch(std::deque<std::shared_ptr<Page>>& batch)
{
    // The whole batch goes to the disk at once; the syncs that follow in
    // CacheStore::store then mostly find their bytes written.
    for (const auto& page : batch)
        ::sync_file_range(page->body.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    for (const auto& page : batch) {
        std::string error;
        if (!cache_.store(page->url, page->body, page->compressed, error, page->contentType))
            log_.write("tracewood-cacheproxy: not stored: " + page->url + ": " + error);
    }
}

}  // namespace tw::proxy

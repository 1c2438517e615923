#pragma once
// The reading side of a full scan, on a thread of its own: it lists the
// cache, names every file, compares it with the dates its row had when the
// scan began, and reads the title of each file that is new or newer. The
// scan's own thread takes the entries in the walk's order and writes the
// rows, so that the files are read while the database writes its pages
// (each commit waits for the disk) and the stored dates are loaded while
// the first folders are listed.
//
// The walk thread touches no database, no counter and no callback of the
// scan; it logs only what reading a page logs ("004" to "008"). Failures
// of the walk itself travel with the entries and are logged as they are
// taken, so that nothing past a stop is logged for the walk.
#include "ingest/CacheScan.h"
#include "ingest/FileDates.h"
#include "ingest/PageReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tw {

class CachePathGuard;

// One entry of the walk, in the walk's order.
struct WalkedEntry {
    enum class Kind {
        Failure,    // the entry could not be walked: `why` is logged as "003"
        Unchanged,  // a regular file with nothing to do: excluded, unnamed or not newer
        Read,       // a regular file whose page is in `content`
        ReadLater,  // a regular file that could not be read now (logged)
    };
    Kind kind = Kind::Unchanged;
    std::string path;
    std::string why;
    CacheFileIdentity identity;
    std::time_t listedTime = 0;  // the modification time as listed
    bool hadRow = false;         // its crc had a row when the scan began
    // Another file of the same crc was read before in this scan: whether
    // this one is newer is decided against the row as it is now.
    bool crcReadBefore = false;
    PageContent content;
};

class ScanWalk {
public:
    // Starts walking `directory` (code-page text ending in "/").
    ScanWalk(IngestContext& context, const std::string& directory);
    // Stops the walk after the entry in hand and waits for its thread.
    ~ScanWalk();
    ScanWalk(const ScanWalk&) = delete;
    ScanWalk& operator=(const ScanWalk&) = delete;

    // The rows' dates as the scan began; until they come, files are listed
    // and named but not yet compared. `dates` outlives the walk.
    void datesReady(const StoredDates& dates);

    // The entries walked since the last call, waiting up to `wait` for
    // some (none when the time ran out). False once every entry has been
    // taken; a failure that ended the walk thread is rethrown then.
    bool take(std::vector<WalkedEntry>& entries, std::chrono::milliseconds wait);

    // No entry after the one in hand; safe from any thread.
    void stop();
    // Hands over what is decided, with the entry in hand once it is
    // decided, and then stops: a stop that finds the scan's thread with
    // nothing in hand still ends after one entry, the walk's.
    void handOverInHandAndStop();

private:
    void run(std::string directory);
    void walkFolder(const std::string& directory, int folder);
    void visitEntry(const std::string& directory, int directoryFd, const struct dirent& entry);
    void visitFile(const std::string& path, const struct stat& status, int directoryFd, const char* name);
    void decide(WalkedEntry& entry, int directoryFd, const char* name);
    bool waitForDates();
    void decideDeferred();
    void fail(const std::string& path, const std::string& why);
    void push(WalkedEntry&& entry);
    void flush();

    IngestContext& context_;
    const CachePathGuard* guard_ = nullptr;
    LocalTimeKeys timeKeys_;
    std::unordered_set<int32_t> crcsRead_;
    std::vector<WalkedEntry> deferred_;  // named, waiting for the dates
    std::vector<WalkedEntry> pending_;   // decided, not yet handed over

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WalkedEntry> handed_;
    const StoredDates* dates_ = nullptr;
    std::atomic<bool> datesKnown_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> lastEntry_{false};
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace tw

#pragma once
// The full cache scan and its per-file step: every file under the cache
// root that is new or newer than its history row becomes a fresh row.
#include "history/HistoryDatabase.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace tw {

class CacheNaming;
class PageReader;
struct WalkedEntry;

// What the per-file step works with; every part outlives the step.
struct IngestContext {
    HistoryDatabase& database;
    PageReader& reader;
    const CacheNaming& naming;
    std::string cachePath;  // normalised, ends in "/"
    std::vector<std::string> excludeMasks;
    // Called before each entry and between the steps of a file, where a stop
    // request is taken in (the worker and the command line set
    // StopRequested here); it never lets window events run.
    std::function<void()> betweenSteps;

    // Kept by the queue check from one check to the next.
    struct QueueMemory {
        // Queue entries whose failure was logged, with the modification time
        // they had then: the same entry failing again is retried quietly.
        std::map<std::string, std::timespec> reported;
        bool checkRunning = false;
    } queueMemory{};

    // How many threads read the files of a full scan; 0: one per processor
    // (at most four). The window leaves a processor to itself
    // (ScanReadersBesideWindow).
    unsigned scanReaders = 0;
};

// The scan's readers while the window is up: all processors but one, so
// that the window, which shows the rows as they come, never waits for one.
unsigned ScanReadersBesideWindow();

// A write to the history database failed (a full disk, a lost
// connection): the run stops at once, what was committed before stays, and
// the failure has been logged once ("002").
class DatabaseWriteFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The naming library is missing: no cache file can be named, so nothing is
// read and no queue file is used up.
class NamingLibraryMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The new rows of a scan, written to the database a block at a time
// (HistoryDatabase::InsertRecords) rather than a statement each. A row
// queued here reaches the database before any other statement of the
// scan's, and before its commit.
class ScanRows {
public:
    explicit ScanRows(HistoryDatabase& database) : database_(database) {}

    // Throws ValueTooLong, queuing nothing, for a row too long for its
    // columns; a full block is written at once.
    void add(HistoryRecord row);
    // Throws DatabaseWriteFailed (logged, with the page that failed).
    void write();
    void discard() { rows_.clear(); }

private:
    HistoryDatabase& database_;
    std::vector<HistoryRecord> rows_;
};

// Rows become durable in batches: a second's work, or some thousands of
// rows, whichever comes first. A crash loses at most the batch in hand, and
// whatever must wait for a commit (the queue files of a batch) waits only
// that long. Each commit writes every page the batch touched, synchronously
// (forced writes), and the random crc spreads a batch over the whole crc
// index: small batches write the same index pages again and again, which
// on a slow disk cost more than reading the pages.
class CommitBatch {
public:
    static constexpr int kMaxRows = 5000;
    static constexpr std::chrono::milliseconds kMaxAge{1000};

    explicit CommitBatch(HistoryDatabase& database, ScanRows* rows = nullptr)
        : database_(database), rows_(rows)
    {
    }

    // Something now waits for the next commit (a row, a handled queue file).
    void add(bool rowWritten);
    bool due() const;
    bool empty() const { return items_ == 0; }
    // Commits the rows written since the last commit through
    // HistoryDatabase::CommitHistory. Throws DatabaseWriteFailed (logged).
    void commit();

    // Runs `work`, then commits what it wrote, also when it failed, unless
    // the failure was a database write (which committing would repeat).
    void commitAfter(const std::function<void()>& work);

private:
    HistoryDatabase& database_;
    ScanRows* rows_;  // written before each commit
    int rowsWritten_ = 0;
    int items_ = 0;
    std::chrono::steady_clock::time_point started_{};
};

// Counts of one scan or queue check.
struct IngestStats {
    long long filesSeen = 0;
    long long rowsAdded = 0;     // new pages
    long long rowsReplaced = 0;  // newer files of known pages
    long long errors = 0;        // entries that ended in a logged failure
    long long readLater = 0;     // pages left without a row until a later run
};

// The modification time as the history stores it: "yyyy.mm.dd hh:mm:ss",
// local time.
std::string FormatFileTime(std::time_t time);

enum class RecordResult {
    Recorded,   // a row was inserted
    Unchanged,  // excluded, unnamed, or not newer than its row: nothing to do
    ReadLater,  // the content could not be read for a reason that may pass:
                // no row was stored, a later scan or queue check tries again
};

// The per-file step: adds or refreshes the page of one cache file, given
// the file's status as the caller read it. An unchanged page costs no file
// access at all. A page that is read is opened once (relative to
// `directoryFd` by `name` when given, else by `path`); its dates, the
// compressed flag (the system attribute) and the recorded charset come from
// the open file, and its last-access time is left as it was. Failures
// inside are logged ("002" to "008"). A failed database write throws
// DatabaseWriteFailed after logging "002"; a row too long for its column is
// only logged.
RecordResult RecordCacheFile(IngestContext& context, const std::string& path, const struct stat& status,
                             IngestStats* stats = nullptr, int directoryFd = -1, const char* name = nullptr);

// A page read for its row: the date and the compressed flag of the file as
// it was opened, and its title.
struct PageContent {
    std::string dt;
    bool compressed = false;
    std::string title;
};

// Opens a cache file once (relative to `directoryFd` by `name` when given,
// else by `path`) and reads its title; its date, the compressed flag (the
// system attribute) and the recorded charset come from the open file, and
// its last-access time is left as it was. Nothing when the page must be
// read again later (logged).
std::optional<PageContent> ReadCacheFile(PageReader& reader, const std::string& path, int directoryFd = -1,
                                         const char* name = nullptr);

// Entry names the proxy writes are plain ASCII without control characters
// (it escapes everything else); any other name in the cache is not its own.
bool IsProxyFileName(const char* name);

class CacheScan {
public:
    explicit CacheScan(IngestContext& context) : context_(context) {}

    // Set before a scan, and by the stop button while it runs.
    bool StopRequested = true;
    long long ScannedFileCount = 0;
    IngestStats stats;

    // Shown in the window caption for each file ("Tracewood: 12 --- path").
    std::function<void(const std::string& caption)> onProgress;

    // Walks `directory` and everything below it. Symbolic links to folders
    // are not followed (a link loop would never end); a link to a file is
    // read like the file while it stays inside the cache, and logged and
    // skipped when it leads out. The files are listed and read on threads
    // of the walk's own (ScanWalk) while this one writes the rows, in the
    // walk's order; a stop request ends the walk after the entry in hand.
    void WalkCacheDirectory(const std::string& directory);

    // Clears the stop request and the counters, then walks the cache root,
    // committing in batches (CommitBatch) so that a crash loses at most the
    // last second and the next scan goes on from there. Throws
    // NamingLibraryMissing before reading anything when the naming library
    // is not loaded, and DatabaseWriteFailed when a write failed: the walk
    // stops there; what was committed is kept.
    void Run();

private:
    void walkEntries(const std::string& directory);
    void record(WalkedEntry& entry);
    void logEntry(const std::string& path, const std::string& why);

    IngestContext& context_;
    ScanRows rows_{context_.database};
    CommitBatch* batch_ = nullptr;
    // The keys of the files read in this walk so far.
    std::unordered_set<int32_t> crcsRead_;
};

}  // namespace tw

#pragma once
// The queue check: the proxy drops a "*.que" file into DataPath + "Queue/"
// for each page it has just stored, naming the cache file on its first line.
// Each queue file old enough is fed through the per-file step and then
// deleted (or renamed out of the queue with ".-").
//
// Nothing is lost when the program dies at any moment: rows are committed
// in batches (CommitBatch), and a queue file is removed only after the
// commit of the batch that holds its row. A queue file whose page could not
// be read for a reason that may pass stays for a later check.
#include "ingest/CacheScan.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class QueueCheck {
public:
    // `queueDirectory` ends in "/". `renameQueueFiles`: handled files get
    // ".-" appended instead of being deleted. What the check remembers from
    // one check to the next lives in `context` (IngestContext::queueMemory),
    // so a new QueueCheck for every check is fine.
    QueueCheck(IngestContext& context, std::string queueDirectory, bool renameQueueFiles)
        : context_(context), queueDirectory_(std::move(queueDirectory)), renameQueueFiles_(renameQueueFiles)
    {
    }

    // The first line of a queue file is a path; a longer first line is not.
    static constexpr size_t kMaxQueueLine = 8192;

    struct Result {
        bool historyChanged = false;  // a row was inserted (and committed)
        IngestStats stats;
        // When the earliest waiting queue file comes of age, in seconds
        // since the epoch (for a wake-up).
        std::optional<double> nextDue;

        // Nothing was done: another check of the same context is running
        // (this one was started from inside it).
        bool alreadyRunning = false;
        // Nothing was done: the naming library is not loaded, and a queue
        // file used without its page would be lost. Every queue file stays.
        bool namingMissing = false;
        // StopRequested ended the check between two queue files.
        bool interrupted = false;
        // A database write failed (a full disk): the check stopped there.
        // What was committed stays; the queue files of everything else stay
        // too. The text says what failed; it was logged ("002").
        std::string databaseFailure;
        // Failures this check logged: each queue entry is logged once for
        // one modification time.
        long long newFailures = 0;
        // Failures of entries that an earlier check had logged already,
        // retried quietly: no log line and no balloon.
        long long repeatedFailures = 0;
        // Handled queue files that could not be deleted or renamed; the
        // next check handles them again (logged once, "010").
        long long unremovedFiles = 0;

        // Something the user must hear about once: a failure that is new.
        bool hasNewFailure() const { return newFailures > 0; }
    };

    // Set (from betweenSteps, on a stop request or Ctrl+C) to end the check after the
    // queue file in hand; the batch in hand is still committed.
    bool StopRequested = false;

    // One check. Queue files younger than `timeoutSeconds` (measured against
    // `now`, seconds since the epoch with their fraction) wait for a later
    // check; a negative timeout takes every file. Never blocks on a file
    // that is not a regular file, and never re-enters itself.
    Result RunQueueCheck(int timeoutSeconds, double now);

    // The current time as RunQueueCheck takes it.
    static double Now();

    // "RenameQueueFiles.txt" in the program folder switches renaming on.
    static bool RenameSwitchPresent(const std::string& binPath);

private:
    struct Entry {
        std::string path;
        std::timespec modified{};
    };
    struct Handled {
        bool consumed = false;  // may be removed once its batch is committed
        bool rowWritten = false;
    };

    std::vector<Entry> listQueue(int timeoutSeconds, double now, Result& result);
    Handled handle(const Entry& entry, Result& result);
    void handleLogged(const Entry& entry, Result& result, std::vector<Entry>& waiting, CommitBatch& batch);
    void commitAndRemove(CommitBatch& batch, std::vector<Entry>& waiting, Result& result);
    void remove(const Entry& entry, Result& result);
    // Runs `step`; what fails in it is logged (a failure that escapes it
    // with `code`) the first time only for one entry and time.
    template <typename Step>
    void onceLogged(const char* code, const Entry& entry, Result& result, Step step);
    void logEntry(const char* code, const Entry& entry, const std::string& why);

    IngestContext& context_;
    std::string queueDirectory_;
    bool renameQueueFiles_;
};

}  // namespace tw

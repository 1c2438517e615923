#pragma once
// The queue check: the proxy drops a "*.que" file into DataPath + "Queue/"
// for each page it has just stored, naming the cache file on its first line.
// Each queue file old enough is fed through the per-file step and then
// deleted (or renamed out of the queue with ".-").
#include "ingest/CacheScan.h"

#include <ctime>
#include <optional>
#include <string>

namespace tw {

class QueueCheck {
public:
    // `queueDirectory` ends in "/". `renameQueueFiles`: handled files get
    // ".-" appended instead of being deleted.
    QueueCheck(IngestContext& context, std::string queueDirectory, bool renameQueueFiles)
        : context_(context), queueDirectory_(std::move(queueDirectory)), renameQueueFiles_(renameQueueFiles)
    {
    }

    struct Result {
        bool historyChanged = false;  // a row was inserted
        IngestStats stats;
        // When the earliest waiting queue file comes of age, in seconds
        // since the epoch (for a wake-up).
        std::optional<double> nextDue;
    };

    // One check. Queue files younger than `timeoutSeconds` (measured against
    // `now`, seconds since the epoch with their fraction) wait for a later
    // check; a negative timeout takes every file.
    Result RunQueueCheck(int timeoutSeconds, double now);

    // The current time as RunQueueCheck takes it.
    static double Now();

    // "RenameQueueFiles.txt" in the program folder switches renaming on.
    static bool RenameSwitchPresent(const std::string& binPath);

private:
    void handle(const std::string& queueFile, Result& result);

    IngestContext& context_;
    std::string queueDirectory_;
    bool renameQueueFiles_;
};

}  // namespace tw

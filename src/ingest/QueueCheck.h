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
        // When the youngest skipped queue file comes of age (for a wake-up).
        std::optional<std::time_t> nextDue;
    };

    // One check. Queue files younger than `timeoutSeconds` (measured against
    // `now`) wait for a later check; a negative timeout takes every file.
    Result RunQueueCheck(int timeoutSeconds, std::time_t now);

    // "RenameQueueFiles.txt" in the program folder switches renaming on.
    static bool RenameSwitchPresent(const std::string& binPath);

private:
    void handle(const std::string& queueFile, Result& result);

    IngestContext& context_;
    std::string queueDirectory_;
    bool renameQueueFiles_;
};

}  // namespace tw

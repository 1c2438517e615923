#pragma once
// Reading every page's title again, for rows stored by an older reader: a
// scan re-reads only files newer than their rows. A row whose title changed
// gets the new one; its date, mark and everything else stay.
#include "history/HistoryRecord.h"
#include "ingest/CacheScan.h"

#include <functional>

namespace tw {

struct RetitleStats {
    long long rows = 0;        // rows looked at
    long long changed = 0;     // rows that got a new title
    long long missing = 0;     // rows whose cache file is gone or unnamed
    long long unreadable = 0;  // files that could not be read now (logged)
};

class Retitle {
public:
    explicit Retitle(IngestContext& context) : context_(context) {}

    // Set (from betweenSteps on Ctrl+C) to stop after the row in hand; what was
    // changed so far is committed, and a later run goes on from there.
    bool StopRequested = false;
    // Called after each row with the rows done and the rows in all.
    std::function<void(long long done, long long total)> onProgress;

    // Commits in batches (CommitBatch). Throws DatabaseWriteFailed when a
    // write failed (logged "002"); what was committed stays.
    RetitleStats Run();

private:
    bool retitle(HistoryRecord& record, RetitleStats& stats);

    IngestContext& context_;
};

}  // namespace tw

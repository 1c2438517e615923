#pragma once
// The full cache scan and its per-file step: every file under the cache
// root that is new or newer than its history row becomes a fresh row.
#include <ctime>
#include <functional>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace tw {

class CacheNaming;
class HistoryDatabase;
class PageReader;

// What the per-file step works with; every part outlives the step.
struct IngestContext {
    HistoryDatabase& database;
    PageReader& reader;
    const CacheNaming& naming;
    std::string cachePath;  // normalised, ends in "/"
    std::vector<std::string> excludeMasks;
    // Lets pending window messages be handled; empty in tools and tests.
    std::function<void()> letUiRun;
};

// Counts of one scan or queue check.
struct IngestStats {
    long long filesSeen = 0;
    long long rowsAdded = 0;     // new pages
    long long rowsReplaced = 0;  // newer files of known pages
    long long errors = 0;        // entries that ended in a logged failure
};

// The modification time as the history stores it: "yyyy.mm.dd hh:mm:ss",
// local time.
std::string FormatFileTime(std::time_t time);

// The per-file step: adds or refreshes the page of one cache file, given
// the file's status as the caller read it. True when a row was inserted.
// Failures inside are logged ("002" to "009"); when the content was read,
// the file's last-access time is put back. The compressed flag (the file's
// system attribute) is looked up only for a page that is read.
bool RecordCacheFile(IngestContext& context, const std::string& path, const struct stat& status,
                     IngestStats* stats = nullptr);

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
    // read like the file.
    void WalkCacheDirectory(const std::string& directory);

    // Clears the stop request and the counters, then walks the cache root.
    void Run();

private:
    // One entry of an open folder listing; its status is read relative to
    // the folder so that the kernel does not walk the whole path again.
    void visitEntry(const std::string& directory, int directoryFd, const dirent& entry);

    IngestContext& context_;
};

}  // namespace tw

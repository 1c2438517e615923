#pragma once
// The reading side of a full scan, beside the scan's own thread: it lists
// the cache, names every file, compares it with the dates its row had when
// the scan began, and reads the title of each file that is new or newer.
// The scan's thread takes the entries in the walk's order and writes the
// rows, so that the files are read while the database writes its pages
// (each commit waits for the disk) and the stored dates are loaded while
// the first folders are listed.
//
// One thread lists the folders; the files it lists go in groups to a few
// reading threads (as many as there are processors, at most four), which
// take their status, name them, compare and read them, each group as a
// whole; the groups are handed over in the order they were listed. Naming
// and reading a file cost far more than listing it, and each file's work
// is its own, so the readers share nothing but the groups.
//
// The walk's threads touch no database, no counter and no callback of the
// scan; they log only what naming and reading a page log ("004" to "008").
// Failures of the walk itself travel with the entries and are logged as
// they are taken, so that nothing past a stop is logged for the walk.
#include "ingest/CacheScan.h"
#include "ingest/FileDates.h"
#include "ingest/PageReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    bool hadRow = false;  // its crc had a row when the scan began
    PageContent content;
};

class ScanWalk {
public:
    // Starts walking `directory` (code-page text ending in "/").
    ScanWalk(IngestContext& context, const std::string& directory);
    // Stops the walk after the entries in hand and waits for its threads.
    ~ScanWalk();
    ScanWalk(const ScanWalk&) = delete;
    ScanWalk& operator=(const ScanWalk&) = delete;

    // The rows' dates as the scan began; until they come, files are listed
    // and named but not yet compared. `dates` outlives the walk.
    void datesReady(const StoredDates& dates);

    // The entries walked since the last call, waiting up to `wait` for
    // some (none when the time ran out). False once every entry has been
    // taken; a failure that ended the walk is rethrown then.
    bool take(std::vector<WalkedEntry>& entries, std::chrono::milliseconds wait);

    // No entry after those in hand; safe from any thread.
    void stop();
    // Hands over what is decided next, and then stops: a stop that finds
    // the scan's thread with nothing in hand still ends after an entry
    // that the walk had in hand.
    void handOverInHandAndStop();

private:
    struct Folder;
    // A file as listed, before it is read: the lister only takes its name,
    // the readers do the rest.
    struct Listed {
        std::uint32_t nameAt = 0;   // in its group's names: its name in its folder
        std::uint32_t folder = 0;   // index into its group's folders
        bool failed = false;        // a failure of the lister, in the group's failures
        bool statusKnown = false;   // its status was taken
        bool named = false;         // its entry's identity is there
        std::time_t modified = 0;   // with the status: its modification time
    };
    struct Group {
        // Listed: as the lister gave it; Named: its files named and their
        // status taken before the rows' dates came, waiting for them;
        // Done: walked, waiting to be handed over in order.
        enum class Stage { Listed, Named, Done };
        std::vector<std::shared_ptr<Folder>> folders;
        std::vector<Listed> listed;
        std::string names;  // the listed names, each ending in a zero byte
        const char* name(const Listed& file) const { return names.data() + file.nameAt; }
        std::vector<WalkedEntry> walked;  // one per listed file, once a reader began
        std::vector<WalkedEntry> failures;  // the lister's, in order
        Stage stage = Stage::Listed;
        bool inHand = false;  // a reader works on it
    };

    void list(std::string directory);
    void listFolder(const std::string& dir, int folderFd);
    void listEntry(const std::shared_ptr<Folder>& folder, const char* fsName, unsigned char type);
    void fail(const std::string& path, const std::string& why);
    Group& groupWithRoom();
    Listed& add(const std::shared_ptr<Folder>& folder, const char* name);
    void closeGroup();
    bool waitForRoom();

    void read(bool mayPause);
    Group* nextGroup(bool mayPause);
    bool scanThreadBehind() const;
    void beginGroup(Group& group);
    size_t eachFile(Group& group, const std::function<void(Listed&, WalkedEntry&)>& step);
    void nameGroup(Group& group);
    void readGroup(Group& group, LocalTimeKeys& timeKeys);
    struct FileAt {
        int folder;              // a descriptor, or AT_FDCWD
        const char* inFolder;    // the name in it, or nothing for a path
        std::string path;        // with AT_FDCWD
        const char* name() const { return inFolder ? inFolder : path.c_str(); }
    };
    static FileAt fileAt(const Group& group, const Listed& listed, const WalkedEntry& entry);
    void nameFile(const Group& group, Listed& listed, WalkedEntry& entry, bool takeStatus);
    void walkFile(const Group& group, Listed& listed, WalkedEntry& entry, LocalTimeKeys& timeKeys);
    void handOverDone();
    void notifyAll();

    IngestContext& context_;
    const CachePathGuard* guard_ = nullptr;  // the lister's
    std::unique_ptr<Group> listing_;         // the group being listed
    int depth_ = 0;                          // folders the lister holds open
    std::vector<std::unique_ptr<char[]>> listBuffers_;  // the lister's, one for each depth

    std::mutex mutex_;
    // Each kind of waiter has its own, so that a thread wakes only when
    // it may go on: the readers for a group, the lister for room, the
    // scan's thread for entries.
    std::condition_variable groupsChanged_;
    std::condition_variable roomChanged_;
    std::condition_variable entriesHanded_;
    std::deque<std::unique_ptr<Group>> groups_;  // listed, in order, until handed over
    bool listed_ = false;                        // the lister has ended
    std::vector<WalkedEntry> handed_;
    size_t scanThreadHolds_ = 0;  // the entries it took last
    int pausedReaders_ = 0;       // waiting while the scan's thread is behind
    const StoredDates* dates_ = nullptr;
    std::atomic<bool> datesKnown_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> lastEntry_{false};
    std::atomic<int> openFolders_{0};
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread lister_;
};

}  // namespace tw

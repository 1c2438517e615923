#include "ingest/ScanWalk.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/RegularFile.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace tw {
namespace {

// Files go to the readers in groups (waking a thread for each file would
// cost more than the file). The lister stays at most kMostGroups groups
// ahead of the readers, and at most kAhead walked entries ahead of the
// scan's thread.
constexpr size_t kGroup = 64;
constexpr size_t kMostGroups = 128;
constexpr size_t kAhead = 4096;
// Entries waiting for the scan's thread or in its hands, past which it is
// the one behind (writing rows): the readers beyond the first pause, so
// that it keeps a processor to itself rather than sharing it with reading
// that is ahead.
constexpr size_t kScanThreadBehind = 128;
// Folders kept open for the files listed from them, beyond those the lister
// itself holds open; past this many the lister waits for the readers.
constexpr int kMostOpenFolders = 256;
// Bytes of directory entries read at once.
constexpr size_t kListBuffer = 32 * 1024;

// An entry name for the log: bytes outside ASCII as "\xNN", since they are
// not text in any known encoding.
std::string shownName(const char* name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char* c = name; *c; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x80) {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        } else {
            shown += *c;
        }
    }
    return shown;
}

WalkedEntry failureEntry(std::string path, std::string why)
{
    WalkedEntry entry;
    entry.kind = WalkedEntry::Kind::Failure;
    entry.path = std::move(path);
    entry.why = std::move(why);
    return entry;
}

constexpr unsigned kMostReaders = 4;

unsigned processors() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

unsigned ScanReadersBesideWindow() { return std::max(1u, processors() - 1); }

// An open folder, kept open until every file listed from it has been
// named or read relative to it.
struct ScanWalk::Folder {
    Folder(int fd, std::string dir, std::atomic<int>& open) : descriptor(fd), dir(std::move(dir)), open(open)
    {
        ++open;
    }
    ~Folder()
    {
        ::close(descriptor);
        --open;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return descriptor; }

    const int descriptor;
    const std::string dir;  // code-page text ending in "/"
    std::atomic<int>& open;
};

ScanWalk::ScanWalk(IngestContext& context, const std::string& directory) : context_(context)
{
    lister_ = std::thread([this, directory] { list(directory); });
}

ScanWalk::~ScanWalk()
{
    stop();
    lister_.join();
}

void ScanWalk::stop()
{
    std::lock_guard lock(mutex_);
    stop_ = true;
    notifyAll();
}

// For what changes every waiter's mind: a stop, the end of the listing.
// The lock is held.
void ScanWalk::notifyAll()
{
    groupsChanged_.notify_all();
    roomChanged_.notify_all();
    entriesHanded_.notify_all();
}

void ScanWalk::handOverInHandAndStop()
{
    std::lock_guard lock(mutex_);
    lastEntry_ = true;
    notifyAll();
}

void ScanWalk::datesReady(const StoredDates& dates)
{
    std::lock_guard lock(mutex_);
    dates_ = &dates;
    datesKnown_ = true;
    groupsChanged_.notify_all();
}

bool ScanWalk::take(std::vector<WalkedEntry>& entries, std::chrono::milliseconds wait)
{
    entries.clear();
    std::unique_lock lock(mutex_);
    scanThreadHolds_ = 0;
    if (pausedReaders_ > 0 && !scanThreadBehind())
        groupsChanged_.notify_all();
    if (handed_.empty() && !finished_)
        entriesHanded_.wait_for(lock, wait, [this] { return !handed_.empty() || finished_; });
    entries.swap(handed_);
    scanThreadHolds_ = entries.size();
    roomChanged_.notify_one();
    if (pausedReaders_ > 0 && !scanThreadBehind())
        groupsChanged_.notify_all();
    if (!entries.empty() || !finished_)
        return true;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return false;
}

// --- the lister ----------------------------------------------------------

// The lister's thread starts the readers, lists the tree, and ends the walk
// once the readers have read every group (or a stop came).
void ScanWalk::list(std::string directory)
{
    std::vector<std::thread> readers;
    try {
        unsigned count = context_.scanReaders ? context_.scanReaders : processors();
        for (unsigned i = std::min(count, kMostReaders); i > 0; --i)
            readers.emplace_back([this, i] { read(i > 1); });
        std::string dir = NormalizeDirectory(directory);
        int folder = ::open(fsPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        CachePathGuard guard(context_.cachePath);
        guard_ = &guard;
        listFolder(dir, folder);
        guard_ = nullptr;
        closeGroup();
    } catch (...) {
        guard_ = nullptr;
        listing_.reset();
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::current_exception();
        stop_ = true;
    }
    {
        std::lock_guard lock(mutex_);
        listed_ = true;
        notifyAll();
    }
    for (std::thread& reader : readers)
        reader.join();
    std::lock_guard lock(mutex_);
    groups_.clear();
    finished_ = true;
    notifyAll();
}

void ScanWalk::fail(const std::string& path, const std::string& why)
{
    Group& group = groupWithRoom();
    group.listed.push_back(Listed{});
    group.listed.back().failed = true;
    group.failures.push_back(failureEntry(path, why));
}

// Takes `folderFd` over; a subfolder is opened from its parent without
// following a link, so the walk never leaves the tree it listed. The
// entries are read in large blocks into a buffer kept for each depth, as
// a folder's listing goes on after its subfolders.
void ScanWalk::listFolder(const std::string& dir, int folderFd)
{
    if (folderFd < 0) {
        fail(dir, cp(std::string("cannot list the folder: ") + std::strerror(errno)));
        return;
    }
    auto folder = std::make_shared<Folder>(folderFd, dir, openFolders_);
    if (listBuffers_.size() <= static_cast<size_t>(depth_))
        listBuffers_.push_back(std::make_unique<char[]>(kListBuffer));
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    char* buffer = listBuffers_[depth_ - 1].get();
    while (!stop_) {
        ssize_t got = ::getdents64(folderFd, buffer, kListBuffer);
        if (got < 0)
            fail(dir, cp(std::string("cannot list the folder: ") + std::strerror(errno)));
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got && !stop_;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            try {
                listEntry(folder, entry->d_name, entry->d_type);
            } catch (const std::exception& e) {
                fail(dir + shownName(entry->d_name), cp(e.what()));
            }
        }
    }
}

void ScanWalk::listEntry(const std::shared_ptr<Folder>& folder, const char* fsName, unsigned char type)
{
    if (fsName[0] == '.' && (fsName[1] == 0 || (fsName[1] == '.' && fsName[2] == 0)))
        return;
    if (!IsProxyFileName(fsName)) {
        fail(folder->dir + shownName(fsName), "the name is not one the proxy writes; skipped");
        return;
    }
    if (type == DT_REG) {
        // Named, and its status taken, by a reader.
        add(folder, fsName);
        return;
    }
    std::string path = folder->dir + fsName;
    struct stat own {};
    if (type == DT_UNKNOWN || type == DT_LNK) {
        if (::fstatat(folder->fd(), fsName, &own, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::system_error(errno, std::generic_category(), "lstat");
        type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        listFolder(path + "/", ::openat(folder->fd(), fsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return;
    }
    if (type == DT_LNK && guard_) {
        UniqueFd target;
        if (guard_->Open(path, O_PATH, target) == kLeavesCache) {
            fail(path, "it is a link that leads out of the cache; skipped");
            return;
        }
    }
    struct stat target {};
    if (::fstatat(folder->fd(), fsName, &target, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    if (S_ISDIR(target.st_mode))
        return;  // a link to a folder
    if (!S_ISREG(target.st_mode)) {
        fail(path, "it is " + FileTypeName(target.st_mode) + ", not a regular file; skipped");
        return;
    }
    Listed& listed = add(folder, fsName);
    listed.statusKnown = true;
    listed.modified = target.st_mtime;
}

// The group being listed, with room for one more file: a full group goes
// to the readers first.
ScanWalk::Group& ScanWalk::groupWithRoom()
{
    if (listing_ && listing_->listed.size() >= kGroup)
        closeGroup();
    if (!listing_) {
        listing_ = std::make_unique<Group>();
        listing_->listed.reserve(kGroup);
        listing_->names.reserve(kGroup * 48);
    }
    return *listing_;
}

ScanWalk::Listed& ScanWalk::add(const std::shared_ptr<Folder>& folder, const char* name)
{
    Group& group = groupWithRoom();
    if (group.folders.empty() || group.folders.back() != folder)
        group.folders.push_back(folder);
    group.listed.push_back(Listed{static_cast<std::uint32_t>(group.names.size()),
                                  static_cast<std::uint32_t>(group.folders.size() - 1)});
    group.names.append(name);
    group.names += '\0';
    return group.listed.back();
}

// Hands the group being listed to the readers.
void ScanWalk::closeGroup()
{
    if (!listing_ || listing_->listed.empty())
        return;
    if (!waitForRoom()) {
        listing_.reset();
        return;
    }
    std::lock_guard lock(mutex_);
    groups_.push_back(std::move(listing_));
    groupsChanged_.notify_one();
}

// Waits while the readers, or the scan's thread, are far enough behind;
// false on a stop.
bool ScanWalk::waitForRoom()
{
    std::unique_lock lock(mutex_);
    roomChanged_.wait(lock, [this] {
        bool readersBehind = groups_.size() >= kMostGroups ||
                             (!groups_.empty() && openFolders_ > kMostOpenFolders + depth_);
        return stop_ || (!readersBehind && handed_.size() < kAhead);
    });
    return !stop_;
}

// --- the readers ---------------------------------------------------------

// The scan's thread takes the next entries only once it has recorded those
// it took before, so what it holds and what waits for it is its backlog.
bool ScanWalk::scanThreadBehind() const { return handed_.size() + scanThreadHolds_ >= kScanThreadBehind; }

void ScanWalk::read(bool mayPause)
{
    LocalTimeKeys timeKeys;
    try {
        while (Group* group = nextGroup(mayPause)) {
            bool named = group->stage == Group::Stage::Listed && !datesKnown_;
            if (named)
                nameGroup(*group);
            else
                readGroup(*group, timeKeys);
            std::lock_guard lock(mutex_);
            group->inHand = false;
            group->stage = named ? Group::Stage::Named : Group::Stage::Done;
            // Another reader may now take the group named, or find
            // nothing left once the lister has ended.
            if (named || listed_)
                groupsChanged_.notify_all();
            handOverDone();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::current_exception();
        stop_ = true;
        notifyAll();
    }
}

// The group to work on next: once the rows' dates are known, the first
// group that waited for them, else the first listed group; nothing when
// the walk has ended or stops. A reader that `mayPause` waits while the
// scan's thread is behind.
ScanWalk::Group* ScanWalk::nextGroup(bool mayPause)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return nullptr;
        if (mayPause && scanThreadBehind()) {
            ++pausedReaders_;
            groupsChanged_.wait(lock);
            --pausedReaders_;
            continue;
        }
        Group* listed = nullptr;
        bool inHand = false;
        for (const std::unique_ptr<Group>& group : groups_) {
            inHand = inHand || group->inHand;
            if (group->inHand || group->stage == Group::Stage::Done)
                continue;
            if (group->stage == Group::Stage::Named && datesKnown_) {
                listed = group.get();
                break;
            }
            if (group->stage == Group::Stage::Listed && !listed)
                listed = group.get();
        }
        if (listed) {
            listed->inHand = true;
            return listed;
        }
        if (listed_ && !inHand && std::none_of(groups_.begin(), groups_.end(), [](const auto& group) {
                return group->stage == Group::Stage::Named;
            }))
            return nullptr;
        groupsChanged_.wait(lock);
    }
}

// The entries of a group as a reader first takes it: the lister's failures
// in their places, the path of every file.
void ScanWalk::beginGroup(Group& group)
{
    group.walked.resize(group.listed.size());
    auto failure = group.failures.begin();
    for (size_t i = 0; i < group.listed.size(); ++i) {
        const Listed& listed = group.listed[i];
        if (listed.failed)
            group.walked[i] = std::move(*failure++);
        else
            group.walked[i].path = group.folders[listed.folder]->dir + group.name(listed);
    }
    group.failures.clear();
}

// Runs `step` on every file of the group that is not a failure yet, up to
// a stop; a file that `step` cannot look at becomes a failure. Answers how
// many entries were gone through.
size_t ScanWalk::eachFile(Group& group, const std::function<void(Listed&, WalkedEntry&)>& step)
{
    size_t done = 0;
    for (; done < group.listed.size() && !stop_; ++done) {
        WalkedEntry& entry = group.walked[done];
        if (entry.kind == WalkedEntry::Kind::Failure)
            continue;
        try {
            step(group.listed[done], entry);
        } catch (const std::system_error& e) {
            entry = failureEntry(entry.path, cp(e.what()));
        }
    }
    return done;
}

// Before the dates come, the files are named and their status taken, so
// that what is left once they come is the comparing and the reading. Their
// folders are let go meanwhile (the lister goes on while they wait): a
// file of these that is read opens by its path.
void ScanWalk::nameGroup(Group& group)
{
    beginGroup(group);
    eachFile(group, [&](Listed& listed, WalkedEntry& entry) { nameFile(group, listed, entry, true); });
    group.folders.clear();
}

void ScanWalk::readGroup(Group& group, LocalTimeKeys& timeKeys)
{
    if (group.stage == Group::Stage::Listed)
        beginGroup(group);
    size_t walked =
        eachFile(group, [&](Listed& listed, WalkedEntry& entry) { walkFile(group, listed, entry, timeKeys); });
    group.walked.resize(walked);
    // The folders close here, outside the lock.
    group.listed.clear();
    group.listed.shrink_to_fit();
    group.names.clear();
    group.names.shrink_to_fit();
    group.folders.clear();
}

// Where a listed file is looked at: relative to its folder while the group
// holds it, else by its path.
ScanWalk::FileAt ScanWalk::fileAt(const Group& group, const Listed& listed, const WalkedEntry& entry)
{
    if (group.folders.empty())
        return {AT_FDCWD, nullptr, fsPath(entry.path).string()};
    return {group.folders[listed.folder]->fd(), group.name(listed), {}};
}

// Names a regular file; with `takeStatus`, also takes its status. A file
// that is excluded or cannot be named needs neither again.
void ScanWalk::nameFile(const Group& group, Listed& listed, WalkedEntry& entry, bool takeStatus)
{
    if (!listed.named) {
        entry.identity = context_.reader.IdentifyCacheFile(entry.path, context_.cachePath, context_.excludeMasks,
                                                           context_.naming);
        listed.named = true;
    }
    if (!takeStatus || listed.statusKnown || !entry.identity.included || entry.identity.url.empty())
        return;
    FileAt at = fileAt(group, listed, entry);
    struct stat status {};
    if (::fstatat(at.folder, at.name(), &status, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    if (!S_ISREG(status.st_mode)) {
        entry = failureEntry(entry.path, "it is " + FileTypeName(status.st_mode) + ", not a regular file; skipped");
        return;
    }
    listed.statusKnown = true;
    listed.modified = status.st_mtime;
}

// A regular file: named first, since an excluded or unnamed file needs
// nothing else; a file without a row is read at once (its dates come from
// the open file); a file with a row is read when it is newer.
void ScanWalk::walkFile(const Group& group, Listed& listed, WalkedEntry& entry, LocalTimeKeys& timeKeys)
{
    nameFile(group, listed, entry, false);
    // A file whose URL cannot be derived (logged as "004") gets no row: all
    // such files would share the key of the empty URL.
    if (!entry.identity.included || entry.identity.url.empty())
        return;
    std::optional<StoredDates::Row> row = dates_->find(entry.identity.crc);
    entry.hadRow = row.has_value();
    if (row) {
        nameFile(group, listed, entry, true);
        if (entry.kind == WalkedEntry::Kind::Failure || !dates_->isNewer(*row, listed.modified, timeKeys))
            return;
    }
    FileAt at = fileAt(group, listed, entry);
    std::optional<PageContent> content = ReadCacheFile(context_.reader, entry.path, at.folder, at.name());
    entry.kind = content ? WalkedEntry::Kind::Read : WalkedEntry::Kind::ReadLater;
    if (content)
        entry.content = std::move(*content);
}

// The groups read, in the order they were listed, as far as they go. The
// lock is held.
void ScanWalk::handOverDone()
{
    bool handed = false;
    while (!groups_.empty() && groups_.front()->stage == Group::Stage::Done) {
        std::vector<WalkedEntry>& walked = groups_.front()->walked;
        handed = handed || !walked.empty();
        if (handed_.empty())
            handed_.swap(walked);
        else
            std::move(walked.begin(), walked.end(), std::back_inserter(handed_));
        groups_.pop_front();
    }
    if (handed && lastEntry_) {
        stop_ = true;
        notifyAll();
        return;
    }
    if (handed)
        entriesHanded_.notify_one();
    roomChanged_.notify_one();
}

}  // namespace tw

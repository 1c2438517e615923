#include "ingest/ScanWalk.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/RegularFile.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace tw {
namespace {

// Entries are handed over in groups (waking the scan's thread for each
// entry would cost more than the entry), and the walk stays at most kAhead
// entries ahead of it.
constexpr size_t kGroup = 64;
constexpr size_t kAhead = 4096;
// Files named before the dates came; past this many the walk waits.
constexpr size_t kMostDeferred = 50000;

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

}  // namespace

ScanWalk::ScanWalk(IngestContext& context, const std::string& directory) : context_(context)
{
    thread_ = std::thread([this, directory] { run(directory); });
}

ScanWalk::~ScanWalk()
{
    stop();
    thread_.join();
}

void ScanWalk::stop()
{
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

void ScanWalk::handOverInHandAndStop()
{
    lastEntry_ = true;
}

void ScanWalk::datesReady(const StoredDates& dates)
{
    std::lock_guard lock(mutex_);
    dates_ = &dates;
    datesKnown_ = true;
    changed_.notify_all();
}

bool ScanWalk::take(std::vector<WalkedEntry>& entries, std::chrono::milliseconds wait)
{
    entries.clear();
    std::unique_lock lock(mutex_);
    if (handed_.empty() && !finished_)
        changed_.wait_for(lock, wait, [this] { return !handed_.empty() || finished_; });
    entries.swap(handed_);
    changed_.notify_all();
    if (!entries.empty() || !finished_)
        return true;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return false;
}

void ScanWalk::run(std::string directory)
{
    try {
        std::string dir = NormalizeDirectory(directory);
        int folder = ::open(fsPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        CachePathGuard guard(context_.cachePath);
        guard_ = &guard;
        walkFolder(dir, folder);
        guard_ = nullptr;
        if (!deferred_.empty() && waitForDates())
            decideDeferred();
        flush();
    } catch (...) {
        guard_ = nullptr;
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void ScanWalk::fail(const std::string& path, const std::string& why)
{
    WalkedEntry entry;
    entry.kind = WalkedEntry::Kind::Failure;
    entry.path = path;
    entry.why = why;
    push(std::move(entry));
}

// Takes `folder` over; a subfolder is opened from its parent without
// following a link, so the walk never leaves the tree it listed.
void ScanWalk::walkFolder(const std::string& dir, int folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(folder >= 0 ? ::fdopendir(folder) : nullptr, ::closedir);
    if (!listing) {
        fail(dir, cp(std::string("cannot list the folder: ") + std::strerror(errno)));
        if (folder >= 0)
            ::close(folder);
        return;
    }
    while (!stop_) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry)
            break;
        try {
            visitEntry(dir, ::dirfd(listing.get()), *entry);
        } catch (const std::exception& e) {
            fail(dir + shownName(entry->d_name), cp(e.what()));
        }
    }
}

void ScanWalk::visitEntry(const std::string& dir, int directoryFd, const dirent& entry)
{
    const char* fsName = entry.d_name;
    if (std::strcmp(fsName, ".") == 0 || std::strcmp(fsName, "..") == 0)
        return;
    if (!IsProxyFileName(fsName)) {
        fail(dir + shownName(fsName), "the name is not one the proxy writes; skipped");
        return;
    }
    std::string path = dir + fsName;
    unsigned char type = entry.d_type;
    struct stat own {};
    if (type == DT_UNKNOWN || type == DT_LNK) {
        if (::fstatat(directoryFd, fsName, &own, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::system_error(errno, std::generic_category(), "lstat");
        type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        walkFolder(path + "/", ::openat(directoryFd, fsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
    if (::fstatat(directoryFd, fsName, &target, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    if (S_ISDIR(target.st_mode))
        return;  // a link to a folder
    if (!S_ISREG(target.st_mode)) {
        fail(path, "it is " + FileTypeName(target.st_mode) + ", not a regular file; skipped");
        return;
    }
    visitFile(path, target, directoryFd, fsName);
}

void ScanWalk::visitFile(const std::string& path, const struct stat& status, int directoryFd, const char* name)
{
    WalkedEntry entry;
    entry.path = path;
    entry.listedTime = status.st_mtime;
    entry.identity = context_.reader.IdentifyCacheFile(path, context_.cachePath, context_.excludeMasks, context_.naming);
    // A file whose URL cannot be derived (logged as "004") gets no row: all
    // such files would share the key of the empty URL.
    if (!entry.identity.included || entry.identity.url.empty()) {
        push(std::move(entry));
        return;
    }
    if (!datesKnown_) {
        if (deferred_.size() < kMostDeferred) {
            deferred_.push_back(std::move(entry));
            return;
        }
        if (!waitForDates())
            return;
    }
    decideDeferred();
    decide(entry, directoryFd, name);
}

// Files named before the dates came are read by their path: their folders
// are closed by now.
void ScanWalk::decideDeferred()
{
    for (WalkedEntry& entry : deferred_) {
        if (stop_)
            break;
        decide(entry, AT_FDCWD, nullptr);
    }
    deferred_.clear();
}

void ScanWalk::decide(WalkedEntry& entry, int directoryFd, const char* name)
{
    int32_t crc = entry.identity.crc;
    StoredDates::Compared compared = dates_->compare(crc, entry.listedTime, timeKeys_);
    entry.hadRow = compared != StoredDates::Compared::NoRow;
    entry.crcReadBefore = crcsRead_.count(crc) != 0;
    if (compared == StoredDates::Compared::NotNewer && !entry.crcReadBefore) {
        push(std::move(entry));
        return;
    }
    crcsRead_.insert(crc);
    std::optional<PageContent> content = ReadCacheFile(context_.reader, entry.path, directoryFd, name);
    entry.kind = content ? WalkedEntry::Kind::Read : WalkedEntry::Kind::ReadLater;
    if (content)
        entry.content = std::move(*content);
    push(std::move(entry));
}

bool ScanWalk::waitForDates()
{
    flush();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return datesKnown_ || stop_; });
    return !stop_;
}

void ScanWalk::push(WalkedEntry&& entry)
{
    pending_.push_back(std::move(entry));
    if (pending_.size() >= kGroup || lastEntry_) {
        bool last = lastEntry_;
        flush();
        if (last)
            stop();
    }
}

void ScanWalk::flush()
{
    if (pending_.empty())
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return handed_.size() < kAhead || stop_; });
    if (stop_) {
        pending_.clear();
        return;
    }
    if (handed_.empty())
        handed_.swap(pending_);
    else
        std::move(pending_.begin(), pending_.end(), std::back_inserter(handed_));
    pending_.clear();
    changed_.notify_all();
}

}  // namespace tw

#include "ingest/CacheScan.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/RegularFile.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace tw {
namespace {

void betweenSteps(IngestContext& context)
{
    if (context.betweenSteps)
        context.betweenSteps();
}

// A cache file opened once for its title, relative to its folder: its type,
// size and dates come from the descriptor, and so do its extended
// attributes. Reading must not change the last-access time that the proxy
// sees: the file is opened without updating it where the kernel allows
// (the file's owner, or root), and otherwise the time is put back through
// the descriptor when it is closed.
class OpenedPage {
public:
    OpenedPage(int directoryFd, const char* name)
    {
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        fd_ = ::openat(directoryFd, name, flags | O_NOATIME);
        if (fd_ < 0 && errno == EPERM) {
            fd_ = ::openat(directoryFd, name, flags);
            restoreAccess_ = true;
        }
        if (fd_ >= 0 && ::fstat(fd_, &status_) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenedPage()
    {
        if (fd_ < 0)
            return;
        if (restoreAccess_) {
            struct timespec times[2] = {status_.st_atim, {0, UTIME_OMIT}};
            ::futimens(fd_, times);
        }
        ::close(fd_);
    }
    OpenedPage(const OpenedPage&) = delete;
    OpenedPage& operator=(const OpenedPage&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return status_; }

private:
    int fd_ = -1;
    bool restoreAccess_ = false;
    struct stat status_ {};
};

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

std::string FormatFileTime(std::time_t time)
{
    struct tm local {};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local);
    return text;
}

void CommitBatch::add(bool rowWritten)
{
    if (items_ == 0)
        started_ = std::chrono::steady_clock::now();
    ++items_;
    if (rowWritten)
        ++rows_;
}

bool CommitBatch::due() const
{
    return items_ > 0 && (rows_ >= kMaxRows || std::chrono::steady_clock::now() - started_ >= kMaxAge);
}

void CommitBatch::commit()
{
    int rows = std::exchange(rows_, 0);
    items_ = 0;
    if (rows == 0)
        return;
    try {
        database_.CommitHistory();
    } catch (const fb::Error& e) {
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + database_.fileName() + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
}

void CommitBatch::commitAfter(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DatabaseWriteFailed&) {
        throw;
    } catch (...) {
        commit();
        throw;
    }
    commit();
}

bool IsProxyFileName(const char* name)
{
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7F)
            return false;
    return true;
}

RecordResult RecordCacheFile(IngestContext& context, const std::string& path, const struct stat& status,
                             IngestStats* stats, int directoryFd, const char* name)
{
    CacheFileIdentity identity =
        context.reader.IdentifyCacheFile(path, context.cachePath, context.excludeMasks, context.naming);
    // A file whose URL cannot be derived (logged as "004") gets no row: all
    // such files would share the key of the empty URL.
    if (!identity.included || identity.url.empty())
        return RecordResult::Unchanged;
    betweenSteps(context);

    HistoryDatabase& db = context.database;
    std::optional<HistoryDatabase::DateText> stored = db.StoredDate(identity.crc);
    if (stored && !(FormatFileTime(status.st_mtime) > stored->view()))
        return RecordResult::Unchanged;
    betweenSteps(context);

    std::string fsName = name ? std::string() : fsPath(path).string();
    OpenedPage page(name ? directoryFd : AT_FDCWD, name ? name : fsName.c_str());
    if (page.fd() < 0 || !S_ISREG(page.status().st_mode)) {
        // Gone, or replaced by something else since it was listed: read
        // again by a later run.
        std::string why = page.fd() < 0 ? std::string("cannot open the file: ") + std::strerror(errno)
                                        : "it is " + FileTypeName(page.status().st_mode) + ", not a regular file";
        LogError("006", cp(why), Msg("Msg.Error006") + " <" + path + ">");
        if (stats)
            ++stats->readLater;
        return RecordResult::ReadLater;
    }
    // The date of the file as it was opened and read.
    std::string dt = FormatFileTime(page.status().st_mtime);
    bool compressed = IsSystemFile(page.fd());
    std::optional<std::string> title =
        context.reader.TryReadPageTitle(page.fd(), path, compressed, RecordedCharset(page.fd()));
    if (!title) {
        if (stats)
            ++stats->readLater;
        return RecordResult::ReadLater;
    }
    try {
        betweenSteps(context);
        if (stored)
            db.DeleteRecordByCrc(identity.crc);
        betweenSteps(context);
        db.InsertRecord(identity.crc, dt, ComposeItem(identity.url, *title, dt),
                        static_cast<int>(identity.url.size()), compressed ? 1 : 0, title->empty() ? 0 : 1);
    } catch (const fb::ValueTooLong& e) {
        // This page's row does not fit; the next page may.
        if (stats)
            ++stats->errors;
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + identity.url + ">");
        return RecordResult::Unchanged;
    } catch (const fb::Error& e) {
        if (stats)
            ++stats->errors;
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + identity.url + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
    if (stats)
        ++(stored ? stats->rowsReplaced : stats->rowsAdded);
    return RecordResult::Recorded;
}

void CacheScan::Run()
{
    StopRequested = false;
    ScannedFileCount = 0;
    stats = {};
    if (!context_.naming.isLoaded())
        throw NamingLibraryMissing(context_.naming.loadError());
    struct DateCache {
        HistoryDatabase& db;
        explicit DateCache(HistoryDatabase& database) : db(database) { db.BeginDateCache(); }
        ~DateCache() { db.EndDateCache(); }
    } dateCache(context_.database);
    CommitBatch batch(context_.database);
    batch_ = &batch;
    struct Detach {
        CommitBatch*& batch;
        ~Detach() { batch = nullptr; }
    } detach{batch_};
    batch.commitAfter([this] { WalkCacheDirectory(context_.cachePath); });
}

void CacheScan::logEntry(const std::string& path, const std::string& why)
{
    ++stats.errors;
    LogError("003", why, Msg("Msg.Error003") + " <" + path + ">");
}

void CacheScan::WalkCacheDirectory(const std::string& directory)
{
    if (StopRequested)
        return;
    std::string dir = NormalizeDirectory(directory);
    int folder = ::open(fsPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    CachePathGuard guard(context_.cachePath);
    guard_ = &guard;
    walkFolder(dir, folder);
    guard_ = nullptr;
}

// Takes `folder` over; a subfolder is opened from its parent without
// following a link, so the walk never leaves the tree it listed.
void CacheScan::walkFolder(const std::string& dir, int folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(folder >= 0 ? ::fdopendir(folder) : nullptr, ::closedir);
    if (!listing) {
        logEntry(dir, cp(std::string("cannot list the folder: ") + std::strerror(errno)));
        if (folder >= 0)
            ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        betweenSteps(context_);
        try {
            visitEntry(dir, ::dirfd(listing.get()), *entry);
        } catch (const DatabaseWriteFailed&) {
            throw;
        } catch (const std::exception& e) {
            logEntry(dir + shownName(entry->d_name), cp(e.what()));
        }
        if (StopRequested)
            break;
    }
}

void CacheScan::visitEntry(const std::string& dir, int directoryFd, const dirent& entry)
{
    const char* fsName = entry.d_name;
    if (std::strcmp(fsName, ".") == 0 || std::strcmp(fsName, "..") == 0)
        return;
    if (!IsProxyFileName(fsName)) {
        logEntry(dir + shownName(fsName), "the name is not one the proxy writes; skipped");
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
        if (!StopRequested)
            walkFolder(path + "/", ::openat(directoryFd, fsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return;
    }
    if (type == DT_LNK && guard_) {
        UniqueFd target;
        if (guard_->Open(path, O_PATH, target) == kLeavesCache) {
            logEntry(path, "it is a link that leads out of the cache; skipped");
            return;
        }
    }
    struct stat target {};
    if (::fstatat(directoryFd, fsName, &target, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    if (S_ISDIR(target.st_mode))
        return;  // a link to a folder
    if (!S_ISREG(target.st_mode)) {
        logEntry(path, "it is " + FileTypeName(target.st_mode) + ", not a regular file; skipped");
        return;
    }
    ++ScannedFileCount;
    ++stats.filesSeen;
    if (onProgress)
        onProgress("Tracewood: " + std::to_string(ScannedFileCount) + " --- " + path);
    if (RecordCacheFile(context_, path, target, &stats, directoryFd, fsName) == RecordResult::Recorded && batch_) {
        batch_->add(true);
        if (batch_->due())
            batch_->commit();
    }
}

}  // namespace tw

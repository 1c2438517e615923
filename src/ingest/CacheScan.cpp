#include "ingest/CacheScan.h"

#include "common/Paths.h"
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

#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

namespace tw {
namespace {

void letUiRun(IngestContext& context)
{
    if (context.letUiRun)
        context.letUiRun();
}

// Reading a file changes its last-access time; the proxy must not see that.
// The time is put back only when the content was read: setting it changes
// the file's change time, which an unchanged page should keep.
class AccessTimeKeeper {
public:
    bool contentRead = false;

    AccessTimeKeeper(const std::string& path, const struct timespec& accessed) : path_(path), atime_(accessed) {}
    ~AccessTimeKeeper()
    {
        if (!contentRead)
            return;
        struct timespec times[2] = {atime_, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, fsPath(path_).c_str(), times, 0);
    }

private:
    const std::string& path_;
    struct timespec atime_;
};

}  // namespace

std::string FormatFileTime(std::time_t time)
{
    struct tm local {};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local);
    return text;
}

bool RecordCacheFile(IngestContext& context, const std::string& path, const struct stat& status, IngestStats* stats)
{
    AccessTimeKeeper accessTime(path, status.st_atim);
    std::string dt = FormatFileTime(status.st_mtime);
    CacheFileIdentity identity =
        context.reader.IdentifyCacheFile(path, context.cachePath, context.excludeMasks, context.naming);
    // A file whose URL cannot be derived (logged as "004") gets no row: all
    // such files would share the key of the empty URL.
    if (!identity.included || identity.url.empty())
        return false;
    letUiRun(context);

    HistoryDatabase& db = context.database;
    std::optional<std::string> stored = db.StoredDate(identity.crc);
    if (stored && !(dt > *stored))
        return false;
    letUiRun(context);
    accessTime.contentRead = true;
    bool compressed = IsSystemFile(path);
    std::string title = context.reader.ReadPageTitle(path, compressed);
    try {
        letUiRun(context);
        if (stored)
            db.DeleteRecordByCrc(identity.crc);
        letUiRun(context);
        db.InsertRecord(identity.crc, dt, ComposeItem(identity.url, title, dt), static_cast<int>(identity.url.size()),
                        compressed ? 1 : 0, title.empty() ? 0 : 1);
    } catch (const std::exception& e) {
        if (stats)
            ++stats->errors;
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + identity.url + ">");
        return false;
    }
    if (stats)
        ++(stored ? stats->rowsReplaced : stats->rowsAdded);
    return true;
}

void CacheScan::Run()
{
    StopRequested = false;
    ScannedFileCount = 0;
    stats = {};
    struct DateCache {
        HistoryDatabase& db;
        explicit DateCache(HistoryDatabase& database) : db(database) { db.BeginDateCache(); }
        ~DateCache() { db.EndDateCache(); }
    } dateCache(context_.database);
    WalkCacheDirectory(context_.cachePath);
}

void CacheScan::WalkCacheDirectory(const std::string& directory)
{
    if (StopRequested)
        return;
    std::string dir = NormalizeDirectory(directory);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(fsPath(dir).c_str()), ::closedir);
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        letUiRun(context_);
        try {
            visitEntry(dir, ::dirfd(listing.get()), *entry);
        } catch (const std::exception& e) {
            ++stats.errors;
            LogError("003", cp(e.what()), Msg("Msg.Error003") + " <" + dir + fromFsPath(entry->d_name) + ">");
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
    std::string path = dir + fromFsPath(fsName);
    unsigned char type = entry.d_type;
    struct stat own {};
    if (type == DT_UNKNOWN || type == DT_LNK) {
        if (::fstatat(directoryFd, fsName, &own, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::system_error(errno, std::generic_category(), "lstat");
        type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        WalkCacheDirectory(path + "/");
        return;
    }
    struct stat target {};
    if (::fstatat(directoryFd, fsName, &target, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    if (S_ISDIR(target.st_mode))
        return;  // a link to a folder
    ++ScannedFileCount;
    ++stats.filesSeen;
    if (onProgress)
        onProgress("Tracewood: " + std::to_string(ScannedFileCount) + " --- " + path);
    RecordCacheFile(context_, path, target, &stats);
}

}  // namespace tw

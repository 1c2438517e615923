#include "cache/CacheDeletion.h"

#include "cache/CacheListing.h"
#include "common/Paths.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tw {
namespace {

std::string withSlash(const std::string& directory)
{
    return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

bool isCacheRoot(const std::string& directory, const std::string& cachePath)
{
    return withSlash(directory) == NormalizeDirectory(cachePath);
}

}  // namespace

void DeletionFailures::add(const std::string& path, int error)
{
    if (count++ == 0) {
        firstPath = path;
        firstReason = cp(std::strerror(error));
    }
}

std::string DeletionFailures::report() const
{
    if (count == 0)
        return {};
    return cp("Не удалось удалить файлов: ") + std::to_string(count) + "\n" + firstPath + ": " + firstReason;
}

bool DeleteCacheFile(const std::string& path, DeletionFailures& failures)
{
    // unlink removes a link itself and never follows it.
    if (::unlink(fsPath(path).c_str()) == 0 || errno == ENOENT)
        return true;
    failures.add(path, errno);
    return false;
}

std::string RemoveDirIfEmpty(const std::string& filePath, const std::string& cachePath)
{
    std::string directory = DirectoryOf(filePath);
    if (directory.empty() || isCacheRoot(directory, cachePath) || !DirectoryExists(directory))
        return {};
    if (!ListCacheDirectory(directory).empty())
        return {};
    ::rmdir(fsPath(directory).c_str());
    return directory;
}

CachePageRows::CachePageRows(HistoryDatabase& database, const CacheNaming& naming, std::string cachePath)
    : database_(database), naming_(naming), cachePath_(std::move(cachePath))
{
}

std::optional<std::int32_t> CachePageRows::FindCrc(const std::string& filePath) const
{
    std::string url = naming_.FileName2Url(cachePath_, filePath);
    if (url.empty())
        return std::nullopt;
    std::string crc = database_.FindCrcByUrl(url);
    if (crc.empty())
        return std::nullopt;
    return static_cast<std::int32_t>(std::stol(crc));
}

void CachePageRows::Delete(std::int32_t crc) { database_.DeleteRecordByCrc(crc); }

std::string CachePageRows::DeletePageFile(const std::string& filePath, DeletionFailures& failures, bool* deleted)
{
    std::optional<std::int32_t> crc = FindCrc(filePath);
    bool gone = DeleteCacheFile(filePath, failures);
    if (deleted)
        *deleted = gone;
    if (!gone)
        return {};
    if (crc)
        Delete(*crc);
    return RemoveDirIfEmpty(filePath, cachePath_);
}

void DeleteCacheDirectoryTree(const std::string& directory, bool removeItself, TreeDeletion& deletion)
{
    if ((deletion.keepGoing && !deletion.keepGoing()) || !DirectoryExists(directory))
        return;
    std::string dir = withSlash(directory);
    for (const CacheEntry& entry : ListCacheDirectory(dir)) {
        if (deletion.keepGoing && !deletion.keepGoing())
            return;
        std::string path = dir + entry.name;
        if (entry.directory) {
            DeleteCacheDirectoryTree(path, true, deletion);
            continue;
        }
        std::optional<std::int32_t> crc = deletion.rows.FindCrc(path);
        if (!DeleteCacheFile(path, deletion.failures))
            continue;
        if (crc)
            deletion.rows.Delete(*crc);
        ++deletion.count;
        if (deletion.fileDeleted)
            deletion.fileDeleted(path, deletion.count);
    }
    // Fails quietly when something was left (a failure, or a stop).
    if (removeItself && !isCacheRoot(dir, deletion.rows.cachePath()))
        ::rmdir(fsPath(dir).c_str());
}

}  // namespace tw

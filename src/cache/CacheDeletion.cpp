/*
 * Deletes cache files and folders together with the history rows of the pages they held. Each path
 * is resolved by CachePathGuard into a folder descriptor and a name and removed with unlinkat
 * relative to that descriptor, and folders are opened with O_NOFOLLOW, so no link is followed.
 * CachePageRows ties the guard, the naming and the database together: a page's crc is found from
 * its URL before its file goes, and its row is deleted only once the file is gone.
 * DeletionFailures keeps a count plus the first path and reason for one report. Tree deletion
 * recurses folder by folder, asking keepGoing before each entry and reporting each deleted file.
 */
#include "cache/CacheDeletion.h"

#include "cache/CacheListing.h"
#include "common/Paths.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tw {
namespace {

std::string withSlash(const std::string& directory)
{
    // An empty string becomes "/".
    return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

bool isCacheRoot(const std::string& directory, const std::string& cachePath)
{
    return withSlash(directory) == NormalizeDirectory(cachePath);
}

// Removes a folder of the cache when it holds nothing; never through a link.
bool removeIfEmpty(const CachePlace& place)
{
    UniqueFd folder(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A missing name, a link or a non-folder fails to open and gives false, as does a folder with
    // any entry.
    if (!folder || !ListCacheDirectory(folder.get()).empty())
        return false;
    ::unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR);
    return true;
}

}  // namespace

void DeletionFailures::add(const std::string& path, int error)
{
    // The post-increment means only the first failure stores its path and reason; later ones only
    // raise the count.
    if (count++ == 0) {
        firstPath = path;
        firstReason = cp(CacheRefusalText(error));
    }
}

std::string DeletionFailures::report() const
{
    if (count == 0)
        return {};
    // For three failures this gives the message text, "3", a newline, then the first path and its
    // reason.
    return MsgOr("Msg.FilesNotDeleted", cp("Не удалось удалить файлов: ")) + std::to_string(count) + "\n" + firstPath + ": " + firstReason;
}

bool DeleteCacheFile(const CachePathGuard& guard, const std::string& path, DeletionFailures& failures)
{
    CachePlace place;
    int error = guard.Locate(path, place);
    // unlink removes a link itself and never follows it.
    if (error == 0 && ::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
        error = errno;
    // ENOENT and ENOTDIR mean there is no such file to delete, which counts as success, so the
    // caller still drops the row.
    if (error == 0 || error == ENOENT || error == ENOTDIR)
        return true;
    failures.add(path, error);
    return false;
}

std::string RemoveDirIfEmpty(const CachePathGuard& guard, const std::string& filePath)
{
    std::string directory = DirectoryOf(filePath);
    CachePlace place;
    // The cache root is never removed, nor is anything when the path has no folder part or the
    // folder cannot be located.
    if (directory.empty() || isCacheRoot(directory, guard.cachePath()) || guard.Locate(directory, place) != 0)
        return {};
    return removeIfEmpty(place) ? directory : std::string();
}

CachePageRows::CachePageRows(HistoryDatabase& database, const CacheNaming& naming, const std::string& cachePath)
    : database_(database), naming_(naming), guard_(cachePath)
{
}

std::optional<std::int32_t> CachePageRows::FindCrc(const std::string& filePath) const
{
    // An empty URL means the file names no page, so no row is looked for.
    std::string url = naming_.FileName2Url(guard_.cachePath(), filePath);
    if (url.empty())
        return std::nullopt;
    std::string crc = database_.FindCrcByUrl(url);
    if (crc.empty())
        return std::nullopt;
    // The stored crc text is parsed as a long and narrowed to 32 bits.
    return static_cast<std::int32_t>(std::stol(crc));
}

void CachePageRows::Delete(std::int32_t crc) { database_.DeleteRecordByCrc(crc); }

std::string CachePageRows::DeletePageFile(const std::string& filePath, DeletionFailures& failures, bool* deleted)
{
    // The crc is found before the deletion. The row goes only if the file is gone, already missing
    // included. The page's folder is then removed when it is left empty, and its path is returned,
    // or an empty string otherwise.
    std::optional<std::int32_t> crc = FindCrc(filePath);
    bool gone = DeleteCacheFile(guard_, filePath, failures);
    if (deleted)
        *deleted = gone;
    if (!gone)
        return {};
    if (crc)
        Delete(*crc);
    return RemoveDirIfEmpty(guard_, filePath);
}

namespace {

// One folder of a tree deletion, open without following a link; the
// path is for the history rows and the progress only.
void deleteTree(int folder, const std::string& dir, TreeDeletion& deletion)
{
    for (const CacheEntry& entry : ListCacheDirectory(folder)) {
        // A stop leaves the remaining entries, and the folders above them, in place.
        if (deletion.keepGoing && !deletion.keepGoing())
            return;
        std::string path = dir + entry.name;
        std::string name = fsPath(entry.name).string();
        if (entry.directory) {
            // A subfolder that cannot be opened without following a link is left alone, with no
            // failure recorded.
            UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner) {
                deleteTree(inner.get(), path + "/", deletion);
                // Fails quietly when something was left (a failure, or a stop).
                ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
            }
            continue;
        }
        std::optional<std::int32_t> crc = deletion.rows.FindCrc(path);
        // A file already missing counts as deleted: its row is dropped and it is counted.
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            deletion.failures.add(path, errno);
            continue;
        }
        if (crc)
            deletion.rows.Delete(*crc);
        // The count accumulates over the whole deletion, across folders and calls, and is passed
        // to fileDeleted as a running total.
        ++deletion.count;
        if (deletion.fileDeleted)
            deletion.fileDeleted(path, deletion.count);
    }
}

}  // namespace

void DeleteCacheDirectoryTree(const std::string& directory, bool removeItself, TreeDeletion& deletion)
{
    if (deletion.keepGoing && !deletion.keepGoing())
        return;
    const CachePathGuard& guard = deletion.rows.guard();
    std::string dir = withSlash(directory);
    // For the root, removeItself is ignored and the root is only emptied.
    if (isCacheRoot(dir, guard.cachePath())) {
        // The root is emptied and kept whatever is asked: the proxy writes into it.
        UniqueFd root;
        // If the root cannot be opened, nothing is deleted and no failure is recorded.
        if (guard.Open(guard.cachePath(), O_RDONLY | O_DIRECTORY, root) == 0)
            deleteTree(root.get(), guard.cachePath(), deletion);
        return;
    }
    CachePlace place;
    int error = guard.Locate(directory, place);
    UniqueFd folder;
    if (error == 0)
        folder = UniqueFd(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A failed openat leaves its reason in errno.
    if (error == 0 && !folder)
        error = errno;
    if (error != 0) {
        // A folder that is already missing is not a failure.
        if (error != ENOENT)
            deletion.failures.add(directory, error);
        return;
    }
    deleteTree(folder.get(), dir, deletion);
    if (removeItself)
        ::unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR);
}

}  // namespace tw

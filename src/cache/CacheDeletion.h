#pragma once
// Deleting pages from the proxy's cache together with their history rows.
// A symbolic link is removed as a link, never the file or folder it points
// to; a path behind a link that leads out of the cache is refused (and
// reported like a file that stays); the cache root itself is never removed
// (the proxy writes into it); a page keeps its history row while its file
// stays on disk.
#include "common/CachePathGuard.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tw {

class CacheNaming;
class HistoryDatabase;

// The files a deletion could not remove, reported once at its end.
struct DeletionFailures {
    int count = 0;
    std::string firstPath;
    std::string firstReason;

    void add(const std::string& path, int error);
    // The text shown to the user; empty when nothing failed.
    std::string report() const;
};

// Deletes one cache file (or link). A file that is already gone counts as
// deleted. False, with the failure recorded, when it stays.
bool DeleteCacheFile(const CachePathGuard& guard, const std::string& path, DeletionFailures& failures);

// Removes the file's folder when it holds nothing any more and answers its
// path (also when the removal failed); empty when the folder has entries,
// cannot be listed, or is the cache root.
std::string RemoveDirIfEmpty(const CachePathGuard& guard, const std::string& filePath);

// Where a cache file meets its history row.
class CachePageRows {
public:
    CachePageRows(HistoryDatabase& database, const CacheNaming& naming, const std::string& cachePath);

    // The crc of the titled row of the file's page, if there is one.
    std::optional<std::int32_t> FindCrc(const std::string& filePath) const;
    void Delete(std::int32_t crc);
    // Deletes the file and, once it is gone, its page's row. The folder
    // left empty is removed; its path is answered (see RemoveDirIfEmpty).
    std::string DeletePageFile(const std::string& filePath, DeletionFailures& failures, bool* deleted = nullptr);

    const CachePathGuard& guard() const { return guard_; }

private:
    HistoryDatabase& database_;
    const CacheNaming& naming_;
    CachePathGuard guard_;
};

// The steps of deleting a folder tree, one file at a time.
struct TreeDeletion {
    CachePageRows& rows;
    DeletionFailures& failures;
    // Asked before every file (after letting the window run): false stops.
    std::function<bool()> keepGoing;
    // After each file is gone, with the count of files deleted so far.
    std::function<void(const std::string& path, int count)> fileDeleted;
    int count = 0;
};

// Deletes every file below `directory`, depth-first in listing order, and
// the folders left empty. With `removeItself` the folder goes too when it
// ends empty. The cache root is emptied but kept whatever is asked.
void DeleteCacheDirectoryTree(const std::string& directory, bool removeItself, TreeDeletion& deletion);

}  // namespace tw

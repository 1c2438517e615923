#pragma once
// Reading the proxy's cache folders for the explorer: entries come in name
// order ignoring letter case, a symbolic link is never followed into a
// folder, and every entry counts (also names without a dot and names that
// begin with one). Paths are code-page text.
#include "list/DateRanges.h"
#include <QDate>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct CacheEntry {
    std::string name;
    bool directory = false;  // a real folder; a link to one is not
};

// The entries of `directory` other than "." and ".."; empty when it cannot
// be listed (gone, not a folder).
std::vector<CacheEntry> ListCacheDirectory(const std::string& directory);
// The same for a folder already open (the descriptor stays the caller's).
std::vector<CacheEntry> ListCacheDirectory(int folder);
// Whether `directory` holds at least one folder (links to folders excluded).
bool HasSubdirectory(const std::string& directory);

struct CacheFileInfo {
    std::string name;
    std::string path;
    std::time_t modified = 0;
    long long size = 0;
};

// The dates a file's modification day must lie between, both included.

// The files of a folder, and with `recursive` of its whole tree depth-first
// in listing order, read a batch at a time so that a site of 100,000 files
// fills the list while the window keeps working.
class CacheFileWalker {
public:
    CacheFileWalker(const std::string& directory, bool recursive, std::optional<DateRange> range);

    // Appends up to `limit` files; false once the walk is complete.
    bool next(std::vector<CacheFileInfo>& out, size_t limit);

private:
    struct Level {
        std::string directory;  // ends in "/"
        std::vector<CacheEntry> entries;
        size_t index = 0;
    };
    void enter(const std::string& directory);

    std::vector<Level> levels_;
    bool recursive_;
    std::optional<DateRange> range_;
};

// The list's size column: whole KiB and "K" ("0K" under 1024 bytes).
std::string FormatCacheFileSize(long long size);

// The folder of a path (without its trailing "/") and its last component.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);

// F2 in the file list: gives the cache file `path` the new name `newName`
// in its folder, never through a link that leads out of the cache and never
// over an existing entry. 0, or an errno value: EINVAL for a name that is
// not one plain component, EEXIST when the name is taken.
class CachePathGuard;
int RenameCacheFile(const CachePathGuard& guard, const std::string& path, const std::string& newName);

// Whether `path`, made absolute and normal, lies under the cache root (or is
// the root itself); a path taken from a text is acted on only then.
bool LiesInCache(const std::string& path, const std::string& cachePath);

}  // namespace tw

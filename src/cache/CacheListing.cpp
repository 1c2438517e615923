/*
 * Reads cache folders with POSIX directory calls, skipping "." and "..", counting an entry as a
 * folder only when it is one itself and not a link, and sorting by case-folded name.
 * ListCacheDirectory and HasSubdirectory share the same listing helpers. CacheFileWalker keeps a
 * stack of levels, each a sorted listing with a cursor, so that next can resume its depth-first
 * walk between batches. The remaining helpers split paths, test whether a path lies under the
 * cache root, and rename a file inside the folder that the guard locates.
 */
#include "cache/CacheListing.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "platform/CodePage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tw {
namespace {

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

Listing openListing(const std::string& directory)
{
    // The unique_ptr owns the DIR and closes it with closedir; a failed opendir gives a null
    // Listing, which listEntries turns into an empty vector.
    return Listing(::opendir(fsPath(directory).c_str()), ::closedir);
}

bool isDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A folder entry without following links; d_type is only a hint.
bool isRealDirectory(DIR* listing, const dirent& entry)
{
    // A filled-in d_type is trusted, so DT_LNK counts as not a folder; only DT_UNKNOWN costs an
    // fstatat relative to the open folder, and AT_SYMLINK_NOFOLLOW makes a link to a folder report
    // a link rather than a directory.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat status {};
    return ::fstatat(::dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Name order ignoring letter case, as the code page folds it; names that
// differ only in case keep a fixed order.
bool byFoldedName(const CacheEntry& a, const CacheEntry& b)
{
    std::string fa = CodePage::current().lower(a.name);
    std::string fb = CodePage::current().lower(b.name);
    // Example: "Index" and "index" fold to the same text, so the raw bytes decide and "Index"
    // sorts first, and the order never depends on the order readdir returned.
    return fa != fb ? fa < fb : a.name < b.name;
}

std::string withSlash(const std::string& directory)
{
    // "a" becomes "a/", "a/" stays as it is, and an empty directory becomes "/".
    return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

std::vector<CacheEntry> listEntries(Listing listing)
{
    std::vector<CacheEntry> entries;
    if (!listing)
        return entries;
    while (const dirent* entry = ::readdir(listing.get()))
        if (!isDot(entry->d_name))
            entries.push_back({fromFsPath(entry->d_name), isRealDirectory(listing.get(), *entry)});
    std::sort(entries.begin(), entries.end(), byFoldedName);
    return entries;
}


}  // namespace

std::vector<CacheEntry> ListCacheDirectory(const std::string& directory)
{
    return listEntries(openListing(directory));
}

std::vector<CacheEntry> ListCacheDirectory(int folder)
{
    // Opening "." gives a second descriptor that fdopendir and closedir can own, so the caller's
    // descriptor stays open; if fdopendir fails, no DIR owns the new descriptor and it is closed
    // by hand.
    int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Listing listing(own >= 0 ? ::fdopendir(own) : nullptr, ::closedir);
    if (own >= 0 && !listing)
        ::close(own);
    return listEntries(std::move(listing));
}

bool HasSubdirectory(const std::string& directory)
{
    Listing listing = openListing(directory);
    if (!listing)
        return false;
    // Stops at the first real folder, without sorting or listing the rest.
    while (const dirent* entry = ::readdir(listing.get()))
        if (!isDot(entry->d_name) && isRealDirectory(listing.get(), *entry))
            return true;
    return false;
}


CacheFileWalker::CacheFileWalker(const std::string& directory, bool recursive, std::optional<DateRange> range)
    : recursive_(recursive), range_(range)
{
    enter(directory);
}

void CacheFileWalker::enter(const std::string& directory)
{
    std::string dir = withSlash(directory);
    levels_.push_back({dir, ListCacheDirectory(dir), 0});
}

bool CacheFileWalker::next(std::vector<CacheFileInfo>& out, size_t limit)
{
    size_t added = 0;
    // Each pass uses up one entry or pops one finished level; folders and skipped files do not
    // count toward limit, so a true answer always comes with exactly limit files added.
    while (!levels_.empty() && added < limit) {
        Level& level = levels_.back();
        if (level.index >= level.entries.size()) {
            levels_.pop_back();
            continue;
        }
        const CacheEntry& entry = level.entries[level.index++];
        std::string path = level.directory + entry.name;
        if (entry.directory) {
            if (recursive_)
                enter(path);  // invalidates `level`
            continue;
        }
        struct stat status {};
        // A link shows its target's date and size; a dangling one its own.
        if (::stat(fsPath(path).c_str(), &status) != 0 && ::lstat(fsPath(path).c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            continue;  // a link to a folder
        // Files whose modification time lies outside the range are left out; without a range every
        // file is kept.
        if (range_ && !range_->contains(status.st_mtime))
            continue;
        out.push_back({entry.name, path, status.st_mtime, static_cast<long long>(status.st_size)});
        ++added;
    }
    // True while any level remains, even when those levels hold no more files; the caller then
    // gets an empty batch and false on a later call.
    return !levels_.empty();
}

// Integer division truncates: 1023 bytes gives "0K", and 2047 bytes gives "1K".
std::string FormatCacheFileSize(long long size) { return std::to_string(size / 1024) + "K"; }

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // "/cache/a.html" gives "/cache", while "/a" gives an empty string because its only slash is
    // at position 0.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RenameCacheFile(const CachePathGuard& guard, const std::string& path, const std::string& newName)
{
    // Only a single plain component is accepted, so the rename cannot move the file out of its
    // folder.
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos)
        return EINVAL;
    CachePlace place;
    if (int error = guard.Locate(path, place))
        return error;
    std::string to = fsPath(newName).string();
    // The same folder descriptor is used on both sides, and RENAME_NOREPLACE makes the call fail
    // with EEXIST instead of overwriting an existing entry.
    if (::renameat2(place.folder.get(), place.name.c_str(), place.folder.get(), to.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    return 0;
}

bool LiesInCache(const std::string& path, const std::string& cachePath)
{
    // A relative path is refused outright rather than resolved against the working directory.
    if (path.empty() || path[0] != '/' || cachePath.empty())
        return false;
    std::string normal = fromFsPath(fsPath(path).lexically_normal());
    std::string root = NormalizeDirectory(fromFsPath(fsPath(cachePath).lexically_normal()));
    // The test is on text only: ".." is collapsed but links are not resolved, so "/c/../etc"
    // normalizes to "/etc" and fails the prefix test.
    return normal.rfind(root, 0) == 0 || normal + "/" == root;
}

}  // namespace tw

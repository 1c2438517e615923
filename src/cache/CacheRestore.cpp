/*
 * Restores files from an archive by staging them first: it makes a private folder on the cache's
 * device, lets the unpacker fill it, and then walks the staged tree using descriptor-relative
 * calls. Each acceptable regular file is renamed into its matching place under the cache root.
 * Placer holds the guard, the cache path in the form the archive names files, and the running
 * RestoreReport. destinationFolder opens each destination folder step by step from the guard's
 * root descriptor. The RestoreStaging destructor deletes the staging tree, so refused entries go
 * with it. RestoreIntoCache orders the archive check, the staging, the run and the placing.
 */
#include "cache/CacheRestore.h"

#include "cache/CacheArchive.h"
#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/RegularFile.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "settings/Settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tw {
namespace {

// Caps refusedNames; text() adds "..." when more entries were refused than are named.
constexpr size_t kNamesShown = 5;

// The entry names of an open folder, as file-system bytes.
std::vector<std::string> rawNames(int folder)
{
    std::vector<std::string> names;
    // A second descriptor for DIR to own, so the caller's descriptor survives closedir.
    int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(own >= 0 ? ::fdopendir(own) : nullptr, ::closedir);
    if (!listing) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    return names;
}

// Removes an entry with everything below it, never through a link. An
// archive may have left folders without write permission.
void removeTree(int parent, const std::string& name)
{
    // O_NOFOLLOW and O_DIRECTORY make a link or a non-folder fail to open, and it is then unlinked
    // as an entry, so a link is removed without touching its target.
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    ::fchmod(folder.get(), 0700);
    // Children go first, so the folder is empty when AT_REMOVEDIR runs; failures are ignored and
    // leave behind whatever could not be removed.
    for (const std::string& inner : rawNames(folder.get()))
        removeTree(folder.get(), inner);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

bool newer(const struct timespec& a, const struct timespec& b)
{
    // Seconds decide first, then nanoseconds; equal times are not newer.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Opens (making what is missing) the folders of `relative` below the cache
// root, one at a time and without following any link.
int destinationFolder(const CachePathGuard& guard, const std::string& relative, UniqueFd& out)
{
    // The walk starts from a duplicate, so moving a new descriptor into current never closes the
    // guard's root descriptor.
    UniqueFd current(::fcntl(guard.rootFd(), F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash - start);
        start = slash == std::string::npos ? relative.size() : slash + 1;
        // Empty parts from doubled slashes and "." parts are skipped, so an empty relative path
        // leaves the cache root itself.
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return kLeavesCache;
        // O_PATH handles are enough as a base for openat, mkdirat, fstatat and renameat;
        // O_NOFOLLOW refuses a link at every step.
        int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(current.get(), part.c_str(), flags));
        // A missing part is created with mode 0755; EEXIST covers a folder that appeared in the
        // meantime, and the second openat still refuses it if it is a link.
        if (!next && errno == ENOENT && (::mkdirat(current.get(), part.c_str(), 0755) == 0 || errno == EEXIST))
            next = UniqueFd(::openat(current.get(), part.c_str(), flags));
        if (!next)
            return errno;
        current = std::move(next);
    }
    out = std::move(current);
    return 0;
}

class Placer {
public:
    Placer(const std::string& cachePath, bool onlyNewer)
        : guard_(cachePath), prefix_(WithoutRoot(fsPath(guard_.cachePath()).string())), onlyNewer_(onlyNewer)
    {
    }

    void walk(int folder, const std::string& relative)
    {
        for (const std::string& name : rawNames(folder)) {
            std::string path = relative + name;
            struct stat status {};
            // The entry is inspected without following it, so a link shows up as a link and ends
            // in refuse.
            if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                refuse(path);
            } else if (S_ISDIR(status.st_mode) && leadsToCache(path + "/")) {
                UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (inner)
                    walk(inner.get(), path + "/");
                else
                    refuse(path);
            } else if (S_ISREG(status.st_mode) && status.st_nlink == 1 && path.starts_with(prefix_) &&
                       path.size() > prefix_.size()) {
                place(folder, name, path, status);
            } else {
                // A link, a device, a hard link to another file, a folder
                // or file outside the cache.
                refuse(path);
            }
        }
    }

    RestoreReport report;

private:
    bool leadsToCache(const std::string& folder) const
    {
        return prefix_.starts_with(folder) || folder.starts_with(prefix_);
    }

    void refuse(const std::string& path)
    {
        ++report.refused;
        if (report.refusedNames.size() < kNamesShown)
            report.refusedNames.push_back(fromFsPath(path));
    }

    void place(int folder, const std::string& name, const std::string& path, const struct stat& staged)
    {
        // relative is the part of the path below the cache root: its last component is the file
        // name, and the part before it names the folders to open or create.
        std::string relative = path.substr(prefix_.size());
        size_t slash = relative.find_last_of('/');
        std::string destinationName = slash == std::string::npos ? relative : relative.substr(slash + 1);
        UniqueFd destination;
        if (!guard_.isOpen() ||
            destinationFolder(guard_, slash == std::string::npos ? "" : relative.substr(0, slash), destination) != 0) {
            refuse(path);
            return;
        }
        struct stat existing {};
        if (::fstatat(destination.get(), destinationName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                refuse(path);
                return;
            }
            // With onlyNewer, an existing regular file is kept unless the staged copy is strictly
            // newer; that file counts neither as placed nor as refused, and an existing link is
            // always replaced.
            if (onlyNewer_ && S_ISREG(existing.st_mode) && !newer(staged.st_mtim, existing.st_mtim))
                return;
        }
        // rename replaces a file or a link at the destination without
        // following it.
        if (::renameat(folder, name.c_str(), destination.get(), destinationName.c_str()) != 0)
            refuse(path);
        else
            ++report.placed;
    }

    CachePathGuard guard_;
    std::string prefix_;  // the cache's path as the archive names it
    bool onlyNewer_;
};

std::string realPath(const std::string& path)
{
    // realpath resolves links in the cache path, so the staging parent is the real parent; the
    // result is released with free.
    std::unique_ptr<char, void (*)(void*)> real(::realpath(fsPath(path).c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

// A new, private folder in `parent` on the device `device`; empty when
// that cannot be had.
std::string makeStagingFolder(const std::string& parent, dev_t device)
{
    std::string pattern = parent + "/.tracewood-restore-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    struct stat status {};
    // renameat moves files only within one device, so a folder on another device is removed again
    // and an empty string is returned.
    if (::stat(pattern.c_str(), &status) != 0 || status.st_dev != device) {
        ::rmdir(pattern.c_str());
        return {};
    }
    return pattern + "/";
}

}  // namespace

std::string RestoreReport::text() const
{
    if (!failure.empty())
        return MsgOr("Msg.ArchiveNotUnpacked", cp("Архив не распакован: ")) + failure;
    if (refused == 0)
        return {};
    std::string text = MsgOr("Msg.ArchiveEntriesRefused", cp("Не восстановлено записей архива: ")) + std::to_string(refused);
    for (const std::string& name : refusedNames)
        text += "\n" + name;
    if (refused > static_cast<int>(refusedNames.size()))
        text += "\n...";
    return text;
}

// Beside the cache, so that the files move by renaming; inside it when its
// parent cannot take the folder.
RestoreStaging::RestoreStaging(const std::string& cachePath) : cachePath_(NormalizeDirectory(cachePath))
{
    std::string root = realPath(cachePath_);
    struct stat status {};
    if (root.empty() || ::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        failure_ = cp("папка кэша недоступна: ") + cachePath_;
        return;
    }
    // "/srv/cache" gives "/srv"; "/srv" gives an empty string, which becomes "/"; a root of "/"
    // stays "/".
    std::string parent = root == "/" ? root : root.substr(0, root.find_last_of('/'));
    std::string folder = makeStagingFolder(parent.empty() ? "/" : parent, status.st_dev);
    if (folder.empty())
        folder = makeStagingFolder(root, status.st_dev);
    if (folder.empty())
        failure_ = cp("не удалось создать папку для распаковки рядом с ") + cachePath_ + ": " + cp(std::strerror(errno));
    else
        folder_ = fromFsPath(folder);
}

RestoreStaging::~RestoreStaging()
{
    std::string folder = fsPath(folder_).string();
    if (!folder.empty())
        removeTree(AT_FDCWD, folder.substr(0, folder.size() - 1));
}

RestoreReport RestoreStaging::Place(bool onlyNewer)
{
    Placer placer(cachePath_, onlyNewer);
    // If the staging path is not a folder or is a link, the walk does not start and the report
    // stays empty.
    UniqueFd staging(::open(fsPath(folder_).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (staging)
        placer.walk(staging.get(), "");
    return placer.report;
}

RestoreOutcome RestoreIntoCache(const Settings& settings, const std::string& cacheFile,
                                const std::function<int(const ArchiverCommand&)>& run)
{
    RestoreOutcome outcome;
    // An archive that is a FIFO or a device would hold the unpacker forever.
    struct stat archive {};
    // A missing archive passes this check; only an existing archive that is not a regular file is
    // refused.
    if (::stat(fsPath(settings.CacheArcFileName).c_str(), &archive) == 0 && !S_ISREG(archive.st_mode)) {
        outcome.report.failure =
            settings.CacheArcFileName + " is " + FileTypeName(archive.st_mode) + ", not a regular file";
        return outcome;
    }
    RestoreStaging staging(settings.CachePath);
    if (staging.folder().empty()) {
        outcome.report.failure = staging.failure();
        return outcome;
    }
    ArchiverCommand command = RestoreCommand(settings, cacheFile);
    command.workingDirectory = staging.folder();
    command.writableFolder = staging.folder();
    outcome.status = run(command);
    // Files are placed only when the status is not negative; otherwise the staging destructor
    // discards whatever was unpacked. An empty cacheFile, meaning a restore of everything, places
    // only files newer than those in the cache.
    if (outcome.status >= 0)
        outcome.report = staging.Place(cacheFile.empty());
    return outcome;
}

}  // namespace tw

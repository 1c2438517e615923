#include "common/CachePathGuard.h"

#include "common/Paths.h"
#include "platform/CodePage.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace tw {
namespace {

int openat2(int folder, const std::string& relative, int flags, unsigned long long resolve)
{
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// Without openat2: one component at a time, no link and no ".." at all.
int openWithoutLinks(int folder, const std::string& relative, int flags)
{
    UniqueFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (current) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            errno = kLeavesCache;
            return -1;
        }
        if (slash == std::string::npos)
            return ::openat(current.get(), part.empty() ? "." : part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        current = UniqueFd(::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return -1;
}

std::string realPathOf(int fd)
{
    char buffer[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace

CachePathGuard::CachePathGuard(const std::string& cachePath) : cachePath_(NormalizeDirectory(cachePath))
{
    if (cachePath_.empty() || cachePath_.front() != '/')
        return;
    root_ = UniqueFd(::open(fsPath(cachePath_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_)
        rootReal_ = NormalizeDirectory(realPathOf(root_.get()));
}

std::optional<std::string> CachePathGuard::Relative(const std::string& path) const
{
    std::string root = fsPath(cachePath_).string();
    std::string bytes = fsPath(path).string();
    if (bytes + "/" == root)
        return std::string();
    if (root.empty() || bytes.compare(0, root.size(), root) != 0)
        return std::nullopt;
    return bytes.substr(root.size());
}

// Whether an open descriptor really lies in the cache: the check for a
// link that points into the cache by an absolute path, which openat2 will
// not follow beneath the root.
bool CachePathGuard::insideRoot(int fd) const
{
    std::string real = realPathOf(fd);
    return !rootReal_.empty() && (real + "/" == rootReal_ || real.compare(0, rootReal_.size(), rootReal_) == 0);
}

int CachePathGuard::openBeneathRoot(const std::string& relative, int flags, UniqueFd& fd) const
{
    int folder = root_.get();
    std::string target = relative.empty() ? std::string(".") : relative;
    fd = UniqueFd(openat2(folder, target, flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
    if (fd)
        return 0;
    int error = errno;
    // ENOSYS on kernels before 5.6; EPERM where a container's system-call
    // filter does not know openat2.
    if (error == ENOSYS || error == EPERM) {
        fd = UniqueFd(openWithoutLinks(folder, target, flags));
        return fd ? 0 : errno;
    }
    if (error != EXDEV)
        return error;
    // Beneath the root no absolute link is followed, also one that stays
    // inside: resolve it as the system does, look where it ended without
    // opening it (a FIFO outside would block), then open what was found.
    UniqueFd found(::openat(folder, target.c_str(), O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY))));
    if (!found)
        return errno == ENOENT ? ENOENT : kLeavesCache;
    if (!insideRoot(found.get()))
        return kLeavesCache;
    if (flags & O_PATH) {
        fd = std::move(found);
        return 0;
    }
    fd = UniqueFd(::open(("/proc/self/fd/" + std::to_string(found.get())).c_str(), flags | O_CLOEXEC));
    return fd ? 0 : errno;
}

int CachePathGuard::Open(const std::string& path, int flags, UniqueFd& fd) const
{
    if (!root_)
        return ENOENT;
    std::optional<std::string> relative = Relative(path);
    if (!relative)
        return kLeavesCache;
    return openBeneathRoot(*relative, flags, fd);
}

int CachePathGuard::Locate(const std::string& path, CachePlace& place) const
{
    if (!root_)
        return ENOENT;
    std::optional<std::string> relative = Relative(path);
    if (!relative)
        return kLeavesCache;
    std::string rest = *relative;
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    size_t slash = rest.find_last_of('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return EINVAL;
    std::string folder = slash == std::string::npos ? std::string(".") : rest.substr(0, slash);
    int error = openBeneathRoot(folder, O_RDONLY | O_DIRECTORY, place.folder);
    if (error == 0)
        place.name = name;
    return error;
}

std::string CacheRefusalText(int error)
{
    if (error == kLeavesCache)
        return "the path leads out of the cache";
    return std::strerror(error);
}

}  // namespace tw

#include "SpoolFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

namespace tw::proxy {
namespace {

// A short hidden name for the moment a file sits beside the one it replaces.
std::string temporaryName()
{
    // The pid and the shared atomic counter keep the names of concurrent processes and threads
    // apart. The random part makes a clash with a file left by an earlier process with the same
    // pid less likely.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    return ".tracewood-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(random() % 1000000);
}

std::string lastError() { return std::strerror(errno); }

}  // namespace

std::optional<SpoolFile> SpoolFile::create(int directoryFd, std::string& error)
{
    // Opening "." under the folder with O_TMPFILE makes an inode in that folder's file system with
    // no name.
    int fd = ::openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0)
        return SpoolFile(UniqueFd(fd), directoryFd, {});
    // Only these errors mean the file system or kernel lacks O_TMPFILE. Any other error, such as a
    // full disk or no permission, fails without trying the named fallback.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = "no temporary file in the cache: " + lastError();
        return std::nullopt;
    }
    std::string name = temporaryName();
    // O_EXCL and O_NOFOLLOW make the open fail on an existing name or a symlink rather than write
    // into a file that is already there.
    fd = ::openat(directoryFd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "no temporary file in the cache: " + lastError();
        return std::nullopt;
    }
    return SpoolFile(UniqueFd(fd), directoryFd, name);
}

SpoolFile::SpoolFile(UniqueFd fd, int directoryFd, std::string tempName)
    : fd_(std::move(fd)), directoryFd_(directoryFd), tempName_(std::move(tempName))
{
}

// The moved-from object loses the name, so its destructor cannot unlink a file that this object
// now owns.
SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      directoryFd_(other.directoryFd_),
      tempName_(std::exchange(other.tempName_, {})),
      size_(other.size_)
{
}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept
{
    if (this != &other) {
        discard();
        fd_ = std::move(other.fd_);
        directoryFd_ = other.directoryFd_;
        tempName_ = std::exchange(other.tempName_, {});
        size_ = other.size_;
    }
    return *this;
}

SpoolFile::~SpoolFile() { discard(); }

// A named stand-in that was not kept goes again; a nameless file goes with
// its descriptor.
void SpoolFile::discard()
{
    if (!tempName_.empty())
        ::unlinkat(directoryFd_, tempName_.c_str(), 0);
    tempName_.clear();
}

bool SpoolFile::append(const char* data, size_t size, std::string& error)
{
    while (size > 0) {
        // Short writes are resumed where they stopped, and EINTR is retried. A zero result ends
        // the loop as a failure, so it cannot spin.
        ssize_t written = ::write(fd_.get(), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = "cannot write the temporary file: " + lastError();
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        // `size_` counts only the bytes that reached the file, so after a failure it still tells
        // how much was written.
        size_ += written;
    }
    return true;
}

bool SpoolFile::sync(std::string& error)
{
    if (::fdatasync(fd_.get()) == 0)
        return true;
    error = "cannot make the page durable: " + lastError();
    return false;
}

bool SpoolFile::keepAs(int targetFd, const std::string& name, std::string& error)
{
    if (!placeUnder(targetFd, name, error))
        return false;
    tempName_.clear();
    return true;
}

bool SpoolFile::placeUnder(int targetFd, const std::string& name, std::string& error)
{
    if (!tempName_.empty()) {
        // renameat replaces an existing target in one step. It only works inside one file system.
        if (::renameat(directoryFd_, tempName_.c_str(), targetFd, name.c_str()) == 0)
            return true;
        error = "cannot move the page into place: " + lastError();
        return false;
    }
    // A nameless file gets a name through its /proc entry. A new page takes
    // its own name at once; an older page is replaced in one rename, so a
    // reader sees either the old page or the new one.
    std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    // AT_SYMLINK_FOLLOW makes linkat follow the /proc symlink to the open inode itself. Unlike
    // rename, linkat fails with EEXIST when the name is taken.
    if (::linkat(AT_FDCWD, self.c_str(), targetFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST) {
        error = "cannot name the page: " + lastError();
        return false;
    }
    std::string temporary = temporaryName();
    if (::linkat(AT_FDCWD, self.c_str(), targetFd, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        error = "cannot name the page: " + lastError();
        return false;
    }
    if (::renameat(targetFd, temporary.c_str(), targetFd, name.c_str()) == 0)
        return true;
    error = "cannot replace the older page: " + lastError();
    ::unlinkat(targetFd, temporary.c_str(), 0);
    return false;
}

}  // namespace tw::proxy

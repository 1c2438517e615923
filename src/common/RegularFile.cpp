/*
 * Opens only regular files and reads them whole under a size limit. The constructor checks the
 * type twice: by path before opening, so a device or FIFO is never opened, and again on the
 * descriptor, which decides for what was actually opened. ReadRegularFile builds on RegularFile
 * and trusts the size its fstat saw.
 */
#include "common/RegularFile.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tw {

bool IsRegularMode(unsigned mode) { return S_ISREG(mode); }

std::string FileTypeName(unsigned mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "a regular file";
}

RegularFile::RegularFile(const std::string& path)
{
    // A device is not even opened: opening some has effects of its own.
    struct stat before {};
    // A failed stat, such as a missing file, is no error here; open() below then reports it with
    // its errno.
    if (::stat(fsPath(path).c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        throw NotRegularFile(path + " is " + FileTypeName(before.st_mode) + ", not a regular file");
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it changes
    // nothing for a regular file.
    fd_ = ::open(fsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Failure throws std::system_error carrying open()'s errno; O_NOCTTY keeps a terminal from
    // becoming the controlling terminal.
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // errno is saved first because close() may overwrite it.
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot read the status of " + path);
    }
    // The descriptor is closed by hand before each throw, since the destructor does not run for an
    // object whose constructor throws.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw NotRegularFile(path + " is " + FileTypeName(st.st_mode) + ", not a regular file");
    }
    // The size as of opening; ReadRegularFile sizes its buffer by it.
    size_ = st.st_size;
}

RegularFile::~RegularFile() { ::close(fd_); }

std::string ReadRegularFile(const std::string& path, long long limit)
{
    RegularFile file(path);
    // The message gives the limit in whole MiB: 8388608 reads "8 MB".
    if (file.size() > limit)
        throw FileTooLarge(path + " is larger than " + std::to_string(limit / (1024 * 1024)) + " MB");
    // A file that grows meanwhile is read only up to the limit.
    std::string content(static_cast<size_t>(file.size()), '\0');
    // The buffer holds exactly the size seen at open, so reading never goes past it even if the
    // file has grown.
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(file.fd(), content.data() + got, content.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        // End of file before the expected size, when the file shrank, ends the loop; resize below
        // drops the unread tail.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return content;
}

}  // namespace tw

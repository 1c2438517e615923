#pragma once
// Opening files that came from outside (cache files, queue files) so that
// nothing can hold the program: a FIFO would block open() until a writer
// comes, a device such as /dev/zero gives endless data. Only regular files
// are read; everything else is refused at once.
#include <stdexcept>
#include <string>

namespace tw {

// The path names something that is not a regular file (a FIFO, a device, a
// socket, a folder). Not a failure that passes by itself.
class NotRegularFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file is larger than its reader accepts.
class FileTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open, read-only descriptor of a regular file, closed with the object.
class RegularFile {
public:
    // `path` is code-page text. Opens without blocking and checks the type
    // on the open descriptor. Throws std::system_error when the file cannot
    // be opened, NotRegularFile when it is not a regular file.
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return fd_; }
    long long size() const { return size_; }

private:
    int fd_ = -1;
    long long size_ = 0;
};

// The whole content of a file the user named (a mark list, a language
// file): only a regular file, opened without blocking, and at most `limit`
// bytes; a larger one throws FileTooLarge before anything is read. Throws
// as RegularFile does when it cannot be opened, std::system_error when
// reading fails.
std::string ReadRegularFile(const std::string& path, long long limit);

// Whether `mode` (st_mode) is a regular file; the text to log when not.
bool IsRegularMode(unsigned mode);
std::string FileTypeName(unsigned mode);

}  // namespace tw

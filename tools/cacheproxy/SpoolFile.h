#pragma once
// A body on its way into the cache: written to a file inside the cache's
// file system that has no name yet, so nobody (the scan, the explorer, a
// reader of the cache) ever sees a page half written, and a crash leaves
// nothing behind. It gets its name only when complete.
#include "common/UniqueFd.h"

#include <optional>
#include <string>

namespace tw::proxy {

class SpoolFile {
public:
    // A new file in the folder `directoryFd`. Where the file system knows
    // no nameless files, a hidden named one stands in and is removed again
    // unless it is kept.
    static std::optional<SpoolFile> create(int directoryFd, std::string& error);

    SpoolFile(SpoolFile&& other) noexcept;
    SpoolFile& operator=(SpoolFile&& other) noexcept;
    ~SpoolFile();

    bool append(const char* data, size_t size, std::string& error);
    int fd() const { return fd_.get(); }
    long long size() const { return size_; }
    // Makes the written bytes durable.
    bool sync(std::string& error);
    // Gives the file the name `name` in the folder `targetFd` (a folder of
    // the same file system), replacing a file of that name.
    bool keepAs(int targetFd, const std::string& name, std::string& error);

private:
    SpoolFile(UniqueFd fd, int directoryFd, std::string tempName);
    bool placeUnder(int targetFd, const std::string& name, std::string& error);
    void discard();

    UniqueFd fd_;
    int directoryFd_ = -1;
    std::string tempName_;  // empty for a nameless file
    long long size_ = 0;
};

}  // namespace tw::proxy

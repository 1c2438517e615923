#include "viewer/PageTextFile.h"

#include "common/CachePathGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

std::string ReadPageText(const std::string& cachePath, const std::string& path, size_t limit)
{
    // Without blocking: a FIFO in the cache must not hold the window.
    UniqueFd file;
    struct stat status {};
    if (CachePathGuard(cachePath).Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, file) != 0 ||
        ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    std::string text(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(file.get(), text.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

}  // namespace tw

/*
 * Reads a cache file's page through the cache guard, inflating gzip data with zlib, and decodes it
 * to text; ReadPageText passes the charset that ReadPageBytes finds on to DecodePageText.
 */
#include "viewer/PageTextFile.h"

#include "common/CachePathGuard.h"
#include "ingest/PageCharset.h"
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

namespace tw {

// zlib reads a file without the gzip signature as it is, so one reader
// serves stored and compressed pages alike.
std::string ReadPageBytes(const std::string& cachePath, const std::string& path, size_t limit,
                          std::string* recordedCharset)
{
    // Without blocking: a FIFO in the cache must not hold the window.
    UniqueFd file;
    struct stat status {};
    if (CachePathGuard(cachePath).Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, file) != 0 ||
        ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    if (recordedCharset)
        *recordedCharset = RecordedCharset(file.get());
    // gzclose closes the descriptor it is given, so zlib gets a duplicate and `file` closes its
    // own.
    int fd = ::dup(file.get());
    if (fd < 0)
        return {};
    gzFile gz = ::gzdopen(fd, "rb");
    if (!gz) {
        ::close(fd);
        return {};
    }
    // The buffer starts at `limit` bytes and shrinks to what was read; the end of data or a read
    // error stops the loop early.
    std::string bytes(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        // Reads take at most 1 MiB each, since gzread counts in unsigned and answers in int; the
        // default limit of 4 MiB needs up to four reads.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(limit - got, 1 << 20));
        int n = ::gzread(gz, bytes.data() + got, chunk);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::gzclose(gz);
    bytes.resize(got);
    return bytes;
}

QString DecodePageText(std::string_view bytes, std::string_view recordedCharset)
{
    size_t bomLength = 0;
    PageEncoding encoding = ChooseEncoding(bytes, recordedCharset, bomLength);
    QString text = QString::fromStdString(DecodeToUtf8(bytes.substr(bomLength), encoding));
    qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

QString ReadPageText(const std::string& cachePath, const std::string& path, size_t limit)
{
    std::string charset;
    std::string bytes = ReadPageBytes(cachePath, path, limit, &charset);
    return DecodePageText(bytes, charset);
}

}  // namespace tw

#include "viewer/PageTextFile.h"

#include "common/CachePathGuard.h"
#include "platform/CodePage.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace tw {
namespace {

// How far into the page a charset declaration is looked for.
constexpr size_t kPrescanBytes = 1024;

bool startsWith(std::string_view bytes, std::string_view prefix)
{
    return bytes.substr(0, prefix.size()) == prefix;
}

bool isCharsetNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
}

}  // namespace

// zlib reads a file without the gzip signature as it is, so one reader
// serves stored and compressed pages alike.
std::string ReadPageBytes(const std::string& cachePath, const std::string& path, size_t limit)
{
    // Without blocking: a FIFO in the cache must not hold the window.
    UniqueFd file;
    struct stat status {};
    if (CachePathGuard(cachePath).Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, file) != 0 ||
        ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    int fd = ::dup(file.get());
    if (fd < 0)
        return {};
    gzFile gz = ::gzdopen(fd, "rb");
    if (!gz) {
        ::close(fd);
        return {};
    }
    std::string bytes(limit, '\0');
    size_t got = 0;
    while (got < limit) {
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

std::string DeclaredCharset(std::string_view bytes)
{
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        return "UTF-8";
    if (startsWith(bytes, "\xFF\xFE"))
        return "UTF-16LE";
    if (startsWith(bytes, "\xFE\xFF"))
        return "UTF-16BE";
    std::string head(bytes.substr(0, kPrescanBytes));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    for (size_t at = head.find("charset"); at != std::string::npos; at = head.find("charset", at + 1)) {
        size_t pos = at + 7;
        while (pos < head.size() && (head[pos] == ' ' || head[pos] == '\t'))
            ++pos;
        if (pos >= head.size() || head[pos] != '=')
            continue;
        ++pos;
        while (pos < head.size() && (head[pos] == ' ' || head[pos] == '"' || head[pos] == '\''))
            ++pos;
        size_t end = pos;
        while (end < head.size() && isCharsetNameChar(head[end]))
            ++end;
        if (end > pos)
            return head.substr(pos, end - pos);
    }
    return {};
}

QString DecodePageText(std::string_view bytes, const std::string& charset)
{
    std::string name = charset;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    if (name == "UTF-8" || name == "UTF8" || name.rfind("UTF-16", 0) == 0) {
        QStringDecoder decoder(name.c_str(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            if (text.startsWith(QChar::ByteOrderMark))
                text.remove(0, 1);
            qsizetype zero = text.indexOf(QChar(0));
            return zero < 0 ? text : text.left(zero);
        }
    }
    std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (!name.empty()) {
        try {
            return CodePage(name).toQString(text);
        } catch (const std::exception&) {
            // A charset iconv does not know, or not a single-byte one.
        }
    }
    return CodePage::current().toQString(text);
}

QString ReadPageText(const std::string& cachePath, const std::string& path, size_t limit)
{
    std::string bytes = ReadPageBytes(cachePath, path, limit);
    return DecodePageText(bytes, DeclaredCharset(bytes));
}

}  // namespace tw

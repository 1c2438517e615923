/*
 * Reads and writes two extended attributes, either on files named by code-page paths or on open
 * descriptors: "user.system", whose value "1" marks a system file, and "user.charset", a short
 * text label. Each path goes through fsPath into its file-system form before the xattr call. Any
 * failed read gives false or an empty string.
 */
#include "platform/FileAttributes.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <sys/xattr.h>

namespace tw {
namespace {

constexpr const char* kSystemAttribute = "user.system";
constexpr const char* kCharsetAttribute = "user.charset";
// A charset label is short; anything longer is no label.
constexpr size_t kMaxCharsetLength = 64;

std::string charsetFrom(ssize_t size, const char* value)
{
    // getxattr gives -1 on failure and 0 for an empty value, so only a positive size yields text.
    return size > 0 ? std::string(value, static_cast<size_t>(size)) : std::string();
}

}  // namespace

bool IsSystemFile(const std::string& path)
{
    // Two bytes let a value such as "10" be read and then refused by the size check.
    char value[2];
    ssize_t size = ::getxattr(fsPath(path).c_str(), kSystemAttribute, value, sizeof value);
    return size == 1 && value[0] == '1';
}

bool IsSystemFile(int fd)
{
    char value[2];
    ssize_t size = ::fgetxattr(fd, kSystemAttribute, value, sizeof value);
    return size == 1 && value[0] == '1';
}

std::string RecordedCharset(const std::string& path)
{
    // A label over 64 bytes makes getxattr fail with ERANGE, so it reads as empty.
    char value[kMaxCharsetLength];
    return charsetFrom(::getxattr(fsPath(path).c_str(), kCharsetAttribute, value, sizeof value), value);
}

std::string RecordedCharset(int fd)
{
    char value[kMaxCharsetLength];
    return charsetFrom(::fgetxattr(fd, kCharsetAttribute, value, sizeof value), value);
}

bool SetRecordedCharset(const std::string& path, std::string_view charset)
{
    std::string name = fsPath(path).string();
    if (!charset.empty())
        return ::setxattr(name.c_str(), kCharsetAttribute, charset.data(), charset.size(), 0) == 0;
    return ::removexattr(name.c_str(), kCharsetAttribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool SetSystemFile(const std::string& path, bool on)
{
    std::string name = fsPath(path).string();
    if (on)
        return ::setxattr(name.c_str(), kSystemAttribute, "1", 1, 0) == 0;
    if (::removexattr(name.c_str(), kSystemAttribute) == 0)
        return true;
    // Nothing to clear: the file has no such attribute, or its file system
    // has no extended attributes at all.
    return errno == ENODATA || errno == ENOTSUP;
}

bool IsHiddenName(std::string_view fileName) { return !fileName.empty() && fileName.front() == '.'; }

}  // namespace tw

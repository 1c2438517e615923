#include "platform/FileAttributes.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <sys/xattr.h>

namespace tw {
namespace {

constexpr const char* kSystemAttribute = "user.system";

}  // namespace

bool IsSystemFile(const std::string& path)
{
    char value[2];
    ssize_t size = ::getxattr(fsPath(path).c_str(), kSystemAttribute, value, sizeof value);
    return size == 1 && value[0] == '1';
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

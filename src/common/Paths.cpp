/*
 * Path helpers: NormalizeDirectory and WithoutRoot only reshape text, while DirectoryExists and
 * FileExists ask stat, which follows symbolic links.
 */
#include "common/Paths.h"

#include "common/Text.h"
#include "platform/CodePage.h"

#include <sys/stat.h>

namespace tw {

std::string NormalizeDirectory(std::string_view path)
{
    std::string out = Trim(path);
    // Empty input stays empty rather than becoming "/"; "  /tmp/x \n" gives "/tmp/x/".
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string WithoutRoot(std::string_view path)
{
    // Only one leading slash goes: "//a" gives "/a".
    return std::string(!path.empty() && path.front() == '/' ? path.substr(1) : path);
}

namespace {
bool statMode(std::string_view path, mode_t& mode)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(fsPath(path).c_str(), &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}
}  // namespace

bool DirectoryExists(std::string_view path)
{
    mode_t mode = 0;
    return statMode(path, mode) && S_ISDIR(mode);
}

bool FileExists(std::string_view path)
{
    mode_t mode = 0;
    // Anything existing that is not a folder counts, a FIFO or device included.
    return statMode(path, mode) && !S_ISDIR(mode);
}

}  // namespace tw

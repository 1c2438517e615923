#include "platform/ProgramDirectory.h"

#include "platform/CodePage.h"

#include <filesystem>

namespace tw {

std::string ProgramDirectory()
{
    std::error_code ec;
    // Also right while the program file is replaced under a running program:
    // the link then reads "<path> (deleted)", whose folder is unchanged.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return {};
    std::string directory = fromFsPath(exe.parent_path());
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    return directory;
}

}  // namespace tw

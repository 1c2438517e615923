#include "lang/LanguageList.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tw {

std::vector<std::string> FillLanguageList(const std::string& binPath)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(binPath), ec)) {
        std::string name = fromFsPath(entry.path().filename());
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lng") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    // Listed by name without regard to case, as a Windows folder lists them.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return upperCase(a) < upperCase(b); });
    return names;
}

int ChooseLanguageIndex(int count, int stored, int defaultIndex)
{
    if (count <= 0)
        return -1;
    if (stored >= 0 && stored < count)
        return stored;
    // A Russian locale with a single language file still gets that file.
    return defaultIndex < count ? defaultIndex : 0;
}

int DefaultLanguageIndex()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::string_view(value).substr(0, 2) == "ru" ? 1 : 0;
    }
    return 0;
}

}  // namespace tw

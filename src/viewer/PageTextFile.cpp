#include "viewer/PageTextFile.h"

#include "platform/CodePage.h"

#include <fstream>

namespace tw {

std::string ReadPageText(const std::string& path, size_t limit)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in)
        return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(in.gcount()));
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

}  // namespace tw

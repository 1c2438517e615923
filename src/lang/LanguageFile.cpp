/*
 * Wraps an IniFile with the language file's rules. caption returns a value as written. text turns
 * each literal backslash-n pair into CR LF. items splits that text into lines, so a whole item
 * list fits on one line of the file.
 */
#include "lang/LanguageFile.h"

#include "common/Text.h"
#include "lang/MessageCatalogue.h"

namespace tw {

std::string LanguageFileName(const std::string& binPath, const std::string& languageName)
{
    return binPath + languageName + ".lng";
}

bool LanguageFile::load(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    return ini_.load(fileName);
}

std::optional<std::string> LanguageFile::caption(std::string_view section) const
{
    return ini_.value(section, "Caption");
}

std::optional<std::string> LanguageFile::text(std::string_view section, std::string_view key) const
{
    auto value = ini_.value(section, key);
    if (!value)
        return std::nullopt;
    return ReplaceAll(*value, "\\n", "\r\n");
}

std::optional<std::vector<std::string>> LanguageFile::items(std::string_view section, std::string_view key) const
{
    auto value = text(section, key);
    if (!value)
        return std::nullopt;
    // A value written a\nb becomes a, CR LF, b in text, and then the items a and b.
    return SplitLines(*value);
}

void LanguageFile::applyCatalogue(MessageCatalogue& catalogue) const
{
    for (std::string_view key : MessageCatalogue::kKeys)
        if (auto value = text(kMainSection, key))
            catalogue.setText(key, std::move(*value));
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        // CR LF counts as one break. So "a\r\n\nb" gives a, an empty line, then b. A text that
        // ends in a break leaves pos at its size, which adds no empty line.
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace tw

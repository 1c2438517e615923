/*
 * Reads INI text into maps keyed by upper-cased names. load takes a size-bounded regular file and
 * passes its whole content to parse, which walks it line by line and keeps the current section
 * open until the next header. value and keys upper-case their arguments too, so a query in any
 * letter case finds the entry.
 */
#include "lang/IniFile.h"

#include "common/RegularFile.h"
#include "platform/CodePage.h"

namespace tw {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The shipped language files are some 15 KB.
constexpr long long kMaxIniFileSize = 4LL * 1024 * 1024;

// Trims spaces, tabs and CR from both ends, and all-blank input gives an empty view. For "  a b
// \r" begin is 2 and end is 4, giving "a b".
std::string_view trimBlanks(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string_view withoutQuotes(std::string_view value)
{
    // Removes one pair of the same quote sign only: 'x' gives x, while a value opened with a
    // double quote and closed with a single one stays whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

bool IniFile::load(const std::string& fileName)
{
    sections_.clear();
    // Only a regular file of a sane size: a FIFO or a device named as the
    // language file must not hold the program.
    try {
        parse(ReadRegularFile(fileName, kMaxIniFileSize));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void IniFile::parse(std::string_view content)
{
    sections_.clear();
    std::string converted;
    // substr clamps, so text shorter than the mark just fails the comparison. content views the
    // converted copy, which must live until the loop ends.
    if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        converted = CodePage::current().fromUtf8(content.substr(kUtf8Bom.size()));
        content = converted;
    }
    Section* section = nullptr;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = trimBlanks(content.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // An unclosed header takes the rest of the line, so "[Main" and "[Main]" both name
            // Main. A repeated header reopens the same section, and its keys join the earlier
            // ones.
            std::string_view name = line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
            section = &sections_[upperCase(trimBlanks(name))];
            continue;
        }
        size_t equals = line.find('=');
        if (!section || equals == std::string_view::npos)
            continue;
        std::string_view key = trimBlanks(line.substr(0, equals));
        // try_emplace keeps the first value of a repeated key and reports false, so keys lists
        // each key once, in its first spelling.
        if (section->values.try_emplace(upperCase(key), withoutQuotes(trimBlanks(line.substr(equals + 1)))).second)
            section->keys.emplace_back(key);
    }
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    auto s = sections_.find(upperCase(section));
    if (s == sections_.end())
        return std::nullopt;
    auto k = s->second.values.find(upperCase(key));
    if (k == s->second.values.end())
        return std::nullopt;
    return k->second;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    auto s = sections_.find(upperCase(section));
    return s == sections_.end() ? std::vector<std::string>() : s->second.keys;
}

}  // namespace tw

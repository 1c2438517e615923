#include "ingest/MaskMatcher.h"

#include "platform/CodePage.h"

#include <vector>

namespace tw {
namespace {

// Whether `part` (without "*") matches the text at `at`; "?" takes any one
// character. The caller has made sure that the text is long enough.
bool partMatchesAt(const CodePage& page, std::string_view text, size_t at, std::string_view part)
{
    for (size_t i = 0; i < part.size(); ++i)
        if (part[i] != '?' && page.upper(part[i]) != page.upper(text[at + i]))
            return false;
    return true;
}

// The first place at or after `from` where `part` matches, or npos.
size_t findPart(const CodePage& page, std::string_view text, size_t from, std::string_view part)
{
    for (size_t at = from; at + part.size() <= text.size(); ++at)
        if (partMatchesAt(page, text, at, part))
            return at;
    return std::string_view::npos;
}

// The pattern cut at each run of "*".
std::vector<std::string_view> splitAtStars(std::string_view pattern)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t star; (star = pattern.find('*', start)) != std::string_view::npos;) {
        parts.push_back(pattern.substr(start, star - start));
        start = pattern.find_first_not_of('*', star);
        if (start == std::string_view::npos)
            start = pattern.size();
    }
    parts.push_back(pattern.substr(start));
    return parts;
}

}  // namespace

// The part before the first "*" must start the text, each part between two
// stars is taken at its first match after what the earlier parts used, and
// the part after the last "*" must end the text without reaching back into
// what the earlier parts used. Taking the first match leaves the most room
// for what follows, so this agrees with full backtracking.
bool MatchesMask(std::string_view text, std::string_view pattern)
{
    const CodePage& page = CodePage::current();
    std::vector<std::string_view> parts = splitAtStars(pattern);
    if (parts.size() == 1)
        return text.size() == pattern.size() && partMatchesAt(page, text, 0, pattern);

    std::string_view first = parts.front();
    if (text.size() < first.size() || !partMatchesAt(page, text, 0, first))
        return false;
    size_t used = first.size();
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        size_t at = findPart(page, text, used, parts[i]);
        if (at == std::string_view::npos)
            return false;
        used = at + parts[i].size();
    }
    std::string_view last = parts.back();
    if (text.size() - used < last.size())
        return false;
    return partMatchesAt(page, text, text.size() - last.size(), last);
}

}  // namespace tw

// The mask matcher against a slow reference (the full matching table). The
// input is cut at its first zero byte into pattern and path.
#include "ingest/MaskMatcher.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Whole-text wildcard matching by the textbook table: matches[i][j] tells
// whether the first i characters of the text match the first j of the
// pattern. Slow (every cell is filled), but plainly right.
bool reference(std::string_view text, std::string_view pattern)
{
    const tw::CodePage& page = tw::CodePage::current();
    std::vector<std::vector<char>> matches(text.size() + 1, std::vector<char>(pattern.size() + 1, 0));
    matches[0][0] = 1;
    for (size_t j = 1; j <= pattern.size(); ++j)
        matches[0][j] = pattern[j - 1] == '*' && matches[0][j - 1];
    for (size_t i = 1; i <= text.size(); ++i)
        for (size_t j = 1; j <= pattern.size(); ++j) {
            char p = pattern[j - 1];
            if (p == '*')
                matches[i][j] = matches[i][j - 1] || matches[i - 1][j];
            else if (p == '?' || page.upper(p) == page.upper(text[i - 1]))
                matches[i][j] = matches[i - 1][j - 1];
        }
    return matches[text.size()][pattern.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    if (cut == std::string_view::npos || size > 400)
        return 0;
    std::string_view pattern = input.substr(0, cut);
    std::string_view text = input.substr(cut + 1);
    if (tw::MatchesMask(text, pattern) != reference(text, pattern))
        std::abort();
    return 0;
}

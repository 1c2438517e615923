// The mask matcher against a slow reference (plain backtracking over every
// split): the input is cut at its first zero byte into pattern and path.
#include "ingest/MaskMatcher.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool reference(std::string_view text, std::string_view pattern, int& budget)
{
    if (--budget < 0)
        return false;
    const tw::CodePage& page = tw::CodePage::current();
    if (pattern.empty())
        return text.empty();
    if (pattern[0] == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip)
            if (reference(text.substr(skip), pattern.substr(1), budget))
                return true;
        return false;
    }
    if (text.empty())
        return false;
    if (pattern[0] != '?' && page.upper(pattern[0]) != page.upper(text[0]))
        return false;
    return reference(text.substr(1), pattern.substr(1), budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    if (cut == std::string_view::npos || size > 200)
        return 0;
    std::string_view pattern = input.substr(0, cut);
    std::string_view text = input.substr(cut + 1);
    int budget = 2'000'000;
    bool expected = reference(text, pattern, budget);
    if (budget < 0)
        return 0;  // too slow for the reference: no verdict
    if (tw::MatchesMask(text, pattern) != expected)
        std::abort();
    return 0;
}

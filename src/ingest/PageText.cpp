/*
 * Turns raw UTF-8 title text into history text: references decoded, converted to the current code
 * page, then white space folded by fixed replacement steps.
 */
#include "ingest/PageText.h"

#include "common/Text.h"
#include "ingest/HtmlTitle.h"
#include "platform/CodePage.h"

#include <array>
#include <utility>

namespace tw {
namespace {

// Tabs and line breaks go first so they join the blank runs; the longer runs are replaced before
// the shorter ones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWhiteSpaceSteps = {{
    {"\t", " "},
    {"\n", " "},
    {"\r", " "},
    {"     ", " "},
    {"    ", " "},
    {"   ", " "},
    {"  ", " "},
}};

}  // namespace

std::string FoldWhiteSpace(std::string_view text)
{
    std::string folded(text);
    // The search skips a copy when a step has nothing to replace.
    for (const auto& [from, to] : kWhiteSpaceSteps)
        if (folded.find(from) != std::string::npos)
            folded = ReplaceAll(folded, from, to);
    return Trim(folded);
}

std::string CleanTitle(std::string_view rawUtf8)
{
    return FoldWhiteSpace(CodePage::current().fromUtf8(DecodeTitleText(rawUtf8)));
}

}  // namespace tw

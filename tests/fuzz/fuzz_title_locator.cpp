// The title found by following the markup must be the one the parser finds
// reading the document from its start, for any bytes, handed over whole and
// a few bytes at a time.
#include "ingest/HtmlTitle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> titleOf(const std::string& document, size_t step, bool byParsing)
{
    size_t shown = 0;
    tw::TitleSource source{[&] { return std::string_view(document).substr(0, shown); },
                           [&] {
                               if (shown >= document.size())
                                   return false;
                               shown = std::min(document.size(), shown + step);
                               return true;
                           },
                           [&](size_t from, size_t to) { return std::string_view(document).substr(0, to).substr(from); }};
    try {
        return byParsing ? tw::FindRawTitleByParsing(source) : tw::FindRawTitle(source);
    } catch (const tw::TitleTooCostly&) {
        return std::string("\x01too costly");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string document(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> expected = titleOf(document, document.size() + 1, true);
    for (size_t step : {size_t(5), document.size() + 1}) {
        std::optional<std::string> found = titleOf(document, step, false);
        if (found != expected && !(expected && *expected == "\x01too costly")) {
            std::fprintf(stderr, "locator found %s, the parser %s\n", found ? found->c_str() : "none",
                         expected ? expected->c_str() : "none");
            std::abort();
        }
    }
    return 0;
}

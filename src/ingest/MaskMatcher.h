#pragma once
// Wildcard masks over code-page paths, as the exclusion masks use them.
#include <string_view>

namespace tw {

// Whether `text` matches `pattern` as a whole. Letters compare without
// regard to case (the code page's upper-casing, Cyrillic included); "?"
// matches any one character and "*" (a run of them counts as one) any run
// of characters, also none. Without "*" the two must have equal length.
bool MatchesMask(std::string_view text, std::string_view pattern);

}  // namespace tw

#pragma once
// Turning the text of a page title into the text the history shows.
#include <string>
#include <string_view>

namespace tw {

// The title text of a page (UTF-8, as written between the tags) as the
// history keeps it: references decoded once (DecodeTitleText), converted to
// the code page ("?" for what it lacks), then FoldWhiteSpace.
std::string CleanTitle(std::string_view rawUtf8);

// On code-page text: tabs and line breaks become blanks, runs of five, four,
// three and two blanks are replaced by one in that order (so up to 38
// blanks become one, 39 become two), and characters 0 to 32 are trimmed at
// both ends.
std::string FoldWhiteSpace(std::string_view text);

}  // namespace tw

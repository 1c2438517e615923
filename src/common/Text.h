#pragma once
// Small text helpers shared by every subsystem. All text is code-page text.
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Replaces every occurrence of `from`, left to right and without overlap;
// inserted text is never scanned again. The text counts as ending at its
// first zero byte.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Prefixes `fill` until the text is `width` characters long.
std::string PadLeft(std::string_view text, char fill, size_t width);

// The counters of the Service tab: eight digits filled with "0".
std::string PadCounter(long long value);

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text);

// Comma text: items separated by commas; an item holding a blank, a control
// character, a comma or a double quote is quoted with inner quotes doubled.
std::string ToCommaText(const std::vector<std::string>& items);
// Reading also splits at unquoted blanks; a trailing comma adds an empty item.
std::vector<std::string> FromCommaText(std::string_view text);

}  // namespace tw

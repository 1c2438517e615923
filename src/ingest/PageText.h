#pragma once
// Turning the raw bytes of a page title into the text the history shows.
// All text is code-page text unless said otherwise.
#include <string>
#include <string_view>

namespace tw {

// Replaces the first numeric entity ("&#" followed by 1 to 4 characters up
// to the next ";" or the end) by its character: the low 16 bits of the
// number as a UTF-16 code, in the code page ("?" when it lacks it). The ";"
// goes with it. False when the first "&#" has no such 1 to 4 characters;
// later entities are then left alone. A number that cannot be read throws
// std::invalid_argument.
bool DecodeNumericEntity(std::string& text);

// An integer as "&#...;" may write it: leading blanks, an optional sign,
// then decimal digits or a hexadecimal prefix ("$", "x", "X", "0x", "0X")
// and hexadecimal digits, nothing after. Throws std::invalid_argument.
long long ParseEntityNumber(std::string_view text);

// The text of the bytes up to the first zero byte, with the named entities,
// tabs, line breaks and runs of blanks replaced, numeric entities decoded
// and blanks and control characters trimmed at both ends.
std::string CleanPageText(std::string_view raw);

// UTF-8 bytes to the code page; a lead byte without its continuation bytes
// makes the whole result empty.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace tw

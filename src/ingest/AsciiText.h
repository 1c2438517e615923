#pragma once
// ASCII-only character tests as HTML's tokenizer and its encoding pre-scan
// make them: bytes above 0x7F are never letters or white space here.
#include <algorithm>
#include <string_view>

namespace tw::ascii {

inline bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `lowerWord` at `at`, ASCII letters in any case.
inline bool startsWithNoCase(std::string_view text, size_t at, std::string_view lowerWord)
{
    if (text.size() - std::min(at, text.size()) < lowerWord.size())
        return false;
    for (size_t i = 0; i < lowerWord.size(); ++i)
        if (lower(text[at + i]) != lowerWord[i])
            return false;
    return true;
}

}  // namespace tw::ascii

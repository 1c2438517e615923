#pragma once
// A pattern searched without regard to case (the code page's letter case),
// without copying or upper-casing the text searched.
#include "platform/CodePage.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tw {

// A pattern searched without regard to case, so that the text is neither
// copied nor upper-cased byte by byte. A pattern holds no zero byte (it ends
// at its first one, as a C string), so no match spans a zero byte of the
// text: the first match is the one a search of each zero-terminated piece in
// turn would find.
//
// Where the first and the last byte of the pattern are each matched by one
// text byte, or by two that differ only in bit 0x20 (Latin and most Cyrillic
// letters), sixteen starting places are tested at once on those two bytes
// (SSE2) and only the rare candidates are compared in full; otherwise, and
// for the last few places, Boyer-Moore-Horspool.
class CaseFreePattern {
public:
    explicit CaseFreePattern(std::string_view pattern) : page_(CodePage::current())
    {
        upper_ = page_.upper(pattern.substr(0, pattern.find('\0')));
        const size_t length = upper_.size();
        skip_.fill(length);
        for (int b = 0; b < 256; ++b) {
            char upper = page_.upper(static_cast<char>(b));
            // The last occurrence before the pattern's end decides the shift.
            for (size_t i = 0; i + 1 < length; ++i)
                if (upper_[i] == upper)
                    skip_[b] = length - 1 - i;
        }
        if (length >= 2)
            wide_ = byteTest(upper_.front(), first_) && byteTest(upper_.back(), last_);
    }

    size_t size() const { return upper_.size(); }

    // Offset of the first match in text[0, length), or -1.
    long long findIn(const char* text, size_t length) const
    {
        const size_t m = upper_.size();
        if (m == 0 || length < m)
            return -1;
        size_t at = 0;
#ifdef __SSE2__
        if (wide_) {
            const __m128i firstOr = _mm_set1_epi8(static_cast<char>(first_.orMask));
            const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first_.value));
            const __m128i lastOr = _mm_set1_epi8(static_cast<char>(last_.orMask));
            const __m128i lastValue = _mm_set1_epi8(static_cast<char>(last_.value));
            for (; at + m + 15 <= length; at += 16) {
                __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
                __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + m - 1));
                __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstOr), firstValue),
                                             _mm_cmpeq_epi8(_mm_or_si128(tail, lastOr), lastValue));
                for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask; mask &= mask - 1) {
                    size_t candidate = at + static_cast<size_t>(__builtin_ctz(mask));
                    if (matchesAt(text + candidate))
                        return static_cast<long long>(candidate);
                }
            }
        }
#endif
        const char last = upper_[m - 1];
        while (at + m <= length) {
            char c = text[at + m - 1];
            if (page_.upper(c) == last && matchesAt(text + at))
                return static_cast<long long>(at);
            at += skip_[static_cast<unsigned char>(c)];
        }
        return -1;
    }

private:
    // Text bytes t with (t | orMask) == value are exactly those whose upper
    // case is the pattern byte.
    struct ByteTest {
        unsigned char orMask = 0;
        unsigned char value = 0;
    };

    bool byteTest(char patternByte, ByteTest& test) const
    {
        std::vector<unsigned char> matching;
        for (int b = 0; b < 256; ++b)
            if (page_.upper(static_cast<char>(b)) == patternByte)
                matching.push_back(static_cast<unsigned char>(b));
        if (matching.size() == 1) {
            test = {0, matching[0]};
            return true;
        }
        if (matching.size() == 2 && (matching[0] ^ matching[1]) == 0x20) {
            test = {0x20, static_cast<unsigned char>(matching[0] | 0x20)};
            return true;
        }
        return false;
    }

    bool matchesAt(const char* text) const
    {
        for (size_t i = 0; i < upper_.size(); ++i)
            if (page_.upper(text[i]) != upper_[i])
                return false;
        return true;
    }

    const CodePage& page_;
    std::string upper_;
    std::array<size_t, 256> skip_{};
    bool wide_ = false;
    ByteTest first_;
    ByteTest last_;
};

}  // namespace tw

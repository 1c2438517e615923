/*
 * Parses a LIKE pattern into the literal segments between its "%" signs. Text is matched by
 * anchoring the first segment at the start and the last at the end, then placing each middle
 * segment at its leftmost fit between them. Segments holding "_" are compared byte by byte, and
 * the others by plain comparison and substring search.
 */
#include "history/LikePattern.h"

namespace tw {

LikePattern::LikePattern(std::string_view pattern)
{
    // A first segment always exists, possibly empty, so front() is valid even for an empty
    // pattern.
    segments_.emplace_back();
    for (char c : pattern) {
        if (c == '%') {
            hasPercent_ = true;
            // Runs of "%" act as one.
            if (!segments_.back().empty() || segments_.size() == 1)
                segments_.emplace_back();
            continue;
        }
        segments_.back().bytes += c;
        segments_.back().hasWildcard |= c == '_';
    }
}

const std::string* LikePattern::plainInfix() const
{
    // For "%abc%" the segments are "", "abc" and "", and the answer is "abc".
    bool infix = hasPercent_ && segments_.size() == 3 && segments_[0].empty() && segments_[2].empty() &&
                 !segments_[1].hasWildcard;
    return infix ? &segments_[1].bytes : nullptr;
}

bool LikePattern::matchesAt(std::string_view text, size_t at, const Segment& segment)
{
    if (!segment.hasWildcard)
        return text.compare(at, segment.size(), segment.bytes) == 0;
    for (size_t i = 0; i < segment.size(); ++i)
        if (segment.bytes[i] != '_' && segment.bytes[i] != text[at + i])
            return false;
    return true;
}

// The first place at or after `from` where the segment lies wholly before
// `end`, or npos.
size_t LikePattern::find(std::string_view text, size_t from, size_t end, const Segment& segment)
{
    // The segment must fit within [from, end); for example, from 3, end 5 and a 3-byte segment
    // answer npos.
    if (end < from || end - from < segment.size())
        return std::string_view::npos;
    // Cutting the view at `end` keeps the search from matching a segment that runs into the last
    // segment's place.
    std::string_view window = text.substr(0, end);
    if (!segment.hasWildcard)
        return window.find(segment.bytes, from);
    for (size_t at = from; at + segment.size() <= end; ++at)
        if (matchesAt(text, at, segment))
            return at;
    return std::string_view::npos;
}

// Segments have fixed lengths, so taking each middle one at its leftmost
// place never loses a match.
bool LikePattern::matches(std::string_view text) const
{
    const Segment& first = segments_.front();
    if (!hasPercent_)
        return text.size() == first.size() && matchesAt(text, 0, first);
    const Segment& last = segments_.back();
    // First and last must fit without overlapping. For example, "ab%ba" needs at least 4
    // characters, so "aba" fails even though it starts with "ab" and ends with "ba".
    if (text.size() < first.size() + last.size() || !matchesAt(text, 0, first) ||
        !matchesAt(text, text.size() - last.size(), last))
        return false;
    size_t from = first.size();
    size_t end = text.size() - last.size();
    for (size_t i = 1; i + 1 < segments_.size(); ++i) {
        size_t at = find(text, from, end, segments_[i]);
        if (at == std::string_view::npos)
            return false;
        // The next segment is searched only after this one ends, so segments never share
        // characters.
        from = at + segments_[i].size();
    }
    return true;
}

}  // namespace tw

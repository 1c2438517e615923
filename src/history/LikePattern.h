#pragma once
// The SQL LIKE operator over single-byte text as the engine applies it to an
// upper-cased item: "%" stands for any run of characters, "_" for exactly one,
// there is no escape character, and trailing blanks count like any other
// character.
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class LikePattern {
public:
    explicit LikePattern(std::string_view pattern);

    bool matches(std::string_view text) const;
    // Every text matches: the pattern holds only "%" and at least one.
    bool matchesEverything() const { return hasPercent_ && segments_.size() == 2 && segments_[0].empty() && segments_[1].empty(); }
    // The pattern is "%" + literal + "%" with no "_" in the literal: a plain
    // substring search. Answers the literal, or nullptr.
    const std::string* plainInfix() const;

private:
    struct Segment {
        std::string bytes;
        bool hasWildcard = false;  // holds "_"
        bool empty() const { return bytes.empty(); }
        size_t size() const { return bytes.size(); }
    };
    static bool matchesAt(std::string_view text, size_t at, const Segment& segment);
    static size_t find(std::string_view text, size_t from, size_t end, const Segment& segment);

    // The parts between the "%" signs; one part when there is none.
    std::vector<Segment> segments_;
    bool hasPercent_ = false;
};

}  // namespace tw

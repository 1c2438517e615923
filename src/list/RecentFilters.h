#pragma once
// The remembered filters of the filter box, most recent first: no entry is
// blank, and no two are equal when letter case is ignored.
#include <string>
#include <vector>

namespace tw {

class RecentFilters {
public:
    explicit RecentFilters(std::vector<std::string> entries = {}) : entries_(std::move(entries)) {}

    const std::vector<std::string>& entries() const { return entries_; }

    // Puts `text` (untrimmed) at the top, replacing an entry equal to it in
    // any letter case. Blank texts are not remembered; false then.
    bool RememberFilter(const std::string& text);
    // Removes the entry equal to `text` in any letter case; false when none.
    bool ForgetFilter(const std::string& text);
    void clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

}  // namespace tw

/*
 * Keeps the remembered filters free of duplicates, comparing entries by the current code page's
 * upper-case mapping, and puts each new entry at the front.
 */
#include "list/RecentFilters.h"

#include "common/Text.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace tw {
namespace {

// Blanks and control characters count as empty around a filter.
bool blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

bool RecentFilters::RememberFilter(const std::string& text)
{
    if (blank(text))
        return false;
    // Removing any old entry first turns a repeat into a move to the top, with the new spelling
    // replacing the old one.
    ForgetFilter(text);
    entries_.insert(entries_.begin(), text);
    return true;
}

bool RecentFilters::ForgetFilter(const std::string& text)
{
    std::string key = upperCase(text);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const std::string& entry) { return upperCase(entry) == key; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

}  // namespace tw

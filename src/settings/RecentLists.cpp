/*
 * Converts the recent-page and recent-filter lists to and from their comma-text settings.
 * RecentPages keeps two parallel lists, urls and crcs, matched by index; a setting entry is
 * "crc:url". New pages go to the front and an existing equal url is removed first, so the newest
 * stays first and duplicates do not build up.
 */
#include "settings/RecentLists.h"

#include "common/Text.h"

namespace tw {

RecentPages RecentPages::fromSetting(const std::string& commaText)
{
    RecentPages pages;
    for (const std::string& entry : FromCommaText(commaText)) {
        size_t colon = entry.find(':');
        pages.urls.push_back(colon == std::string::npos ? entry : entry.substr(colon + 1));
        pages.crcs.push_back(colon == std::string::npos ? std::string() : entry.substr(0, colon));
    }
    return pages;
}

std::string RecentPages::toSetting() const
{
    std::vector<std::string> entries;
    for (size_t i = 0; i < urls.size(); ++i)
        entries.push_back((i < crcs.size() ? crcs[i] : std::string()) + ":" + urls[i]);
    return ToCommaText(entries);
}

void RecentPages::trimTo(size_t limit)
{
    if (urls.size() > limit)
        urls.resize(limit);
    if (crcs.size() > limit)
        crcs.resize(limit);
}

int RecentPages::indexOf(const std::string& url) const
{
    for (size_t i = 0; i < urls.size(); ++i)
        if (urls[i] == url)
            return static_cast<int>(i);
    return -1;
}

bool RecentPages::add(const std::string& url, const std::string& crc)
{
    // A url that is empty after trimming is refused; the trimmed form is what is stored and
    // matched.
    std::string trimmed = Trim(url);
    if (trimmed.empty())
        return false;
    remove(trimmed);
    // Padding crcs to the length of urls keeps the two lists aligned by index before both get
    // their new first entry.
    crcs.resize(urls.size());
    urls.insert(urls.begin(), trimmed);
    crcs.insert(crcs.begin(), crc);
    return true;
}

bool RecentPages::remove(const std::string& url)
{
    int index = indexOf(url);
    if (index < 0)
        return false;
    urls.erase(urls.begin() + index);
    // The crc is erased only when one exists at that index, as crcs may be shorter than urls.
    if (index < static_cast<int>(crcs.size()))
        crcs.erase(crcs.begin() + index);
    return true;
}

std::vector<std::string> RecentFiltersFromSetting(const std::string& commaText) { return FromCommaText(commaText); }

std::string RecentFiltersToSetting(std::vector<std::string> filters, size_t limit)
{
    // Keeps the first `limit` filters, the newest when the list is kept newest first.
    if (filters.size() > limit)
        filters.resize(limit);
    return ToCommaText(filters);
}

}  // namespace tw

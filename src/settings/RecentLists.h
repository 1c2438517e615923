#pragma once
// The remembered filters and pages, newest first, as the combo boxes of the
// History tab show them and as the settings store them.
#include <string>
#include <vector>

namespace tw {

constexpr size_t kRecentLimit = 25;

// The address bar's pages, with the crc text of each page kept at the same
// index (empty when unknown).
struct RecentPages {
    std::vector<std::string> urls;
    std::vector<std::string> crcs;

    // From the stored comma text of "crc:url" entries; only the first colon
    // splits, an entry without one is a URL with an empty crc.
    static RecentPages fromSetting(const std::string& commaText);
    // Each entry rejoined as crc, a colon, then the URL.
    std::string toSetting() const;
    // Keeps the newest `limit` entries of both lists.
    void trimTo(size_t limit);
    // The index of the first entry equal to `url` (exact), -1 when none.
    int indexOf(const std::string& url) const;
    // Moves the pair to the top (adding it when new); a blank URL is ignored.
    // False when nothing was added.
    bool add(const std::string& url, const std::string& crc);
    // Removes the first pair whose URL equals `url`; false when none.
    bool remove(const std::string& url);
};

std::vector<std::string> RecentFiltersFromSetting(const std::string& commaText);
std::string RecentFiltersToSetting(std::vector<std::string> filters, size_t limit = kRecentLimit);

}  // namespace tw

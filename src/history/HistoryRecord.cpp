/*
 * Builds a history item by joining the URL, the title cut to kTitleLimit characters and the dt
 * text, and splits an item back into those parts. The split uses urllen for the URL's end and a
 * fixed 19-character dt tail. It also turns a dotted date text into a QDate and falls back to the
 * zero date on any failure.
 */
#include "history/HistoryRecord.h"

#include <algorithm>

namespace tw {
namespace {

// Reads `count` decimal digits starting at `from` into `value`. It answers false when the text is
// too short or any of those bytes is not a digit; for example "0042" read from 0 with a count of 4
// gives 42.
bool readNumber(std::string_view text, size_t from, size_t count, int& value)
{
    if (text.size() < from + count)
        return false;
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string ComposeItem(std::string_view url, std::string_view title, std::string_view dt)
{
    std::string item(url);
    item.append(title.substr(0, std::min(title.size(), kTitleLimit)));
    item.append(dt);
    return item;
}

std::string ItemUrl(std::string_view item, int urllen)
{
    // A urllen larger than the item gives the whole item.
    return std::string(item.substr(0, std::clamp<size_t>(urllen, 0, item.size())));
}

std::string ItemTitle(std::string_view item, int urllen)
{
    size_t begin = std::clamp<size_t>(urllen, 0, item.size());
    // This is where the 19-character dt tail starts. An item of 19 characters or fewer has no
    // title, so `end` stays at or below `begin` and the answer is empty.
    size_t end = item.size() >= kDtLength ? item.size() - kDtLength : 0;
    return end > begin ? std::string(item.substr(begin, end - begin)) : std::string();
}

std::string ItemDt(std::string_view item)
{
    return std::string(item.size() >= kDtLength ? item.substr(item.size() - kDtLength) : item);
}

QDate ZeroDate() { return QDate(1899, 12, 30); }

QDate ParseDateText(std::string_view text)
{
    int year, month, day;
    // Only digit positions are checked, so any character may stand at positions 4 and 7 between
    // the numbers.
    if (!readNumber(text, 0, 4, year) || !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day))
        return ZeroDate();
    QDate date(year, month, day);
    // A month or day out of range, such as 13 or 32, makes an invalid QDate, and that also maps to
    // the zero date.
    return date.isValid() ? date : ZeroDate();
}

}  // namespace tw

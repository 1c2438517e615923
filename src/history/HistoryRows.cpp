/*
 * Derives the grid's display fields for a result row by reading the shared table through the row's
 * number. The item is trimmed, then split into URL and title using urllen and the 19-character dt
 * tail. Each field is cut to its display limit. find scans the result rows in order, comparing
 * crcs.
 */
#include "history/HistoryRows.h"

#include <algorithm>

namespace tw {
namespace {

std::string cut(std::string text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Every byte at or below the space counts, so tabs, newlines and other control bytes are trimmed
// as well; bytes above 0x7F are kept.
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

HistoryRows::HistoryRows(std::shared_ptr<const HistoryTable> table, std::vector<Row> rows)
    : table_(std::move(table)), rows_(std::move(rows))
{
}

void HistoryRows::clear()
{
    rows_.clear();
    table_.reset();
}

std::string_view HistoryRows::trimmedItem(size_t row) const
{
    std::string_view s = item(row);
    while (!s.empty() && blankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view HistoryRows::titlePart(size_t row) const
{
    std::string_view s = trimmedItem(row);
    // urllen is counted from the start of the trimmed item, so leading blanks shift the split
    // point. A negative urllen counts as 0.
    size_t n = std::min<size_t>(std::max(urllen(row), 0), s.size());
    std::string_view rest = s.substr(n);
    // Drops the trailing 19 characters of dt; a rest of 19 characters or fewer leaves an empty
    // title.
    return rest.substr(0, rest.size() > 19 ? rest.size() - 19 : 0);
}

std::string HistoryRows::url(size_t row) const
{
    std::string_view s = item(row);
    return std::string(s.substr(0, std::min<size_t>(std::max(urllen(row), 0), s.size())));
}

std::string HistoryRows::Url(size_t row) const
{
    std::string_view s = trimmedItem(row);
    // The leading blank counts toward kUrlLimit, so at most 254 characters of the URL remain.
    return cut(" " + std::string(s.substr(0, std::min<size_t>(std::max(urllen(row), 0), s.size()))), kUrlLimit);
}

std::string HistoryRows::Title(size_t row) const { return cut(" " + std::string(titlePart(row)), kTitleLimit); }

std::string HistoryRows::DtUrlTitle(size_t row) const
{
    // The dt, a blank and the cut Url (with its own leading blank) form the first line. The title
    // comes after the newline, and the whole text is cut again at kDtUrlTitleLimit.
    return cut(std::string(dt(row)) + " " + Url(row) + "\n" + std::string(titlePart(row)), kDtUrlTitleLimit);
}

long long HistoryRows::find(int32_t crc) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (table_->crc(rows_[i]) == crc)
            return static_cast<long long>(i);
    return -1;
}

}  // namespace tw

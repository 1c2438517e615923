#include "ingest/FileDates.h"

#include "history/HistoryDatabase.h"
#include "ingest/CacheScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tw {
namespace {

constexpr std::time_t kHour = 3600;

int64_t keyOf(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

std::optional<int64_t> keyOf(const struct tm& local)
{
    int64_t year = local.tm_year + 1900LL;
    if (year < 1000 || year > 9999)
        return std::nullopt;
    return keyOf(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The broken-down time of `seconds` counted from the epoch with no offset.
std::optional<int64_t> civilKey(int64_t seconds)
{
    using namespace std::chrono;
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t inDay = seconds - days * 86400;
    year_month_day date{sys_days{std::chrono::days{days}}};
    int64_t year = static_cast<int>(date.year());
    if (year < 1000 || year > 9999)
        return std::nullopt;
    return keyOf(year, static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), inDay / 3600,
                 inDay / 60 % 60, inDay % 60);
}

std::optional<int64_t> localKey(std::time_t time, long* offset = nullptr)
{
    struct tm local {};
    if (!localtime_r(&time, &local))
        return std::nullopt;
    if (offset)
        *offset = local.tm_gmtoff;
    return keyOf(local);
}

// The dt text a key was read from.
std::string textOfKey(int64_t key)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04lld.%02lld.%02lld %02lld:%02lld:%02lld", static_cast<long long>(key / 10000000000),
                  static_cast<long long>(key / 100000000 % 100), static_cast<long long>(key / 1000000 % 100),
                  static_cast<long long>(key / 10000 % 100), static_cast<long long>(key / 100 % 100),
                  static_cast<long long>(key % 100));
    return text;
}

}  // namespace

std::optional<int64_t> DateTextKey(std::string_view text)
{
    static constexpr std::string_view kForm = "0000.00.00 00:00:00";
    if (text.size() != kForm.size())
        return std::nullopt;
    int64_t key = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] != '0') {
            if (text[i] != kForm[i])
                return std::nullopt;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        key = key * 10 + (text[i] - '0');
    }
    return key;
}

std::optional<int64_t> LocalTimeKeys::key(std::time_t time)
{
    std::time_t hour = time - ((time % kHour) + kHour) % kHour;
    if (hours_.empty())
        hours_.resize(kHoursKept);
    Hour& kept = hours_[static_cast<uint64_t>(hour / kHour) % kHoursKept];
    if (!kept.known || kept.start != hour) {
        // The offset holds for the whole hour only when both of its ends
        // have it and the plain arithmetic gives what localtime gives
        // (not so in a zone that counts leap seconds).
        long first = 0, last = 0;
        std::optional<int64_t> atStart = localKey(hour, &first);
        std::optional<int64_t> atEnd = localKey(hour + kHour - 1, &last);
        kept.known = atStart && atEnd && first == last && civilKey(int64_t(hour) + first) == atStart &&
                     civilKey(int64_t(hour) + kHour - 1 + last) == atEnd;
        if (!kept.known)
            return localKey(time);
        kept.start = hour;
        kept.offset = first;
    }
    return civilKey(int64_t(time) + kept.offset);
}

bool FileIsNewer(std::time_t time, std::string_view storedDt, LocalTimeKeys& keys)
{
    std::optional<int64_t> stored = DateTextKey(storedDt);
    std::optional<int64_t> file = stored ? keys.key(time) : std::nullopt;
    if (stored && file)
        return *file > *stored;
    return FormatFileTime(time) > storedDt;
}

void StoredDates::load(HistoryDatabase& database)
{
    entries_.clear();
    oddTexts_.clear();
    database.ForEachStoredDate([this](int32_t crc, std::string_view dt) {
        std::optional<int64_t> key = DateTextKey(dt);
        if (!key)
            oddTexts_.try_emplace(crc, dt);
        entries_.push_back({crc, key.value_or(kOddText)});
    });
    // The first row of a crc counts, as a lookup by crc finds it first.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Row& a, const Row& b) { return a.crc < b.crc; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Row& a, const Row& b) { return a.crc == b.crc; }),
                   entries_.end());
    entries_.shrink_to_fit();
}

const StoredDates::Row* StoredDates::find(int32_t crc) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), crc,
                               [](const Row& row, int32_t wanted) { return row.crc < wanted; });
    return it == entries_.end() || it->crc != crc ? nullptr : &*it;
}

bool StoredDates::isNewer(const Row& row, std::time_t time, LocalTimeKeys& keys) const
{
    if (row.key == kOddText)
        return FormatFileTime(time) > oddTexts_.at(row.crc);
    std::optional<int64_t> file = keys.key(time);
    return file ? *file > row.key : FormatFileTime(time) > textOfKey(row.key);
}

}  // namespace tw

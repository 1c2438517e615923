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

// The kept span of `length` seconds that holds `time`, its offset probed
// at every `probeEvery` seconds from its start and at its last second. The
// offset holds for the whole span only when every probe has it and the
// plain arithmetic gives what localtime gives (not so in a zone that
// counts leap seconds).
LocalTimeKeys::Span& LocalTimeKeys::span(std::vector<Span>& kept, std::time_t time, std::time_t length,
                                         std::time_t probeEvery)
{
    std::time_t start = time - ((time % length) + length) % length;
    Span& span = kept[static_cast<uint64_t>(start / length) % kept.size()];
    if (span.state != Span::State::Unknown && span.start == start)
        return span;
    span.start = start;
    span.state = Span::State::Steady;
    for (std::time_t at = start;; at = std::min(at + probeEvery, start + length - 1)) {
        long offset = 0;
        std::optional<int64_t> local = localKey(at, &offset);
        if (at == start)
            span.offset = offset;
        if (!local || offset != span.offset || civilKey(int64_t(at) + offset) != local) {
            span.state = Span::State::Changing;
            break;
        }
        if (at == start + length - 1)
            break;
    }
    return span;
}

std::optional<int64_t> LocalTimeKeys::key(std::time_t time)
{
    if (days_.empty()) {
        days_.resize(kDaysKept);
        hours_.resize(kHoursKept);
    }
    const Span* steady = &span(days_, time, 24 * kHour, 6 * kHour);
    if (steady->state != Span::State::Steady)
        steady = &span(hours_, time, kHour, kHour);
    if (steady->state != Span::State::Steady)
        return localKey(time);
    return civilKey(int64_t(time) + steady->offset);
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
    rows_.clear();
    oddTexts_.clear();
    database.ForEachStoredDate([this](int32_t crc, std::string_view dt) {
        std::optional<int64_t> key = DateTextKey(dt);
        if (!key)
            oddTexts_.try_emplace(crc, dt);
        rows_.push_back({crc, key.value_or(kOddText)});
    });
    // At most half the slots taken, so that a look-up mostly ends at once.
    size_t slotCount = 16;
    while (slotCount < 2 * rows_.size())
        slotCount *= 2;
    slots_.assign(slotCount, 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        size_t slot = slotOf(rows_[i].crc);
        while (slots_[slot] != 0 && rows_[slots_[slot] - 1].crc != rows_[i].crc)
            slot = (slot + 1) & (slots_.size() - 1);
        // The first row of a crc counts, as a lookup by crc finds it first.
        if (slots_[slot] == 0)
            slots_[slot] = static_cast<uint32_t>(i + 1);
    }
}

// The crcs of one cache may be anything: they are spread over the slots by
// a multiplicative hash.
size_t StoredDates::slotOf(int32_t crc) const
{
    uint64_t spread = static_cast<uint32_t>(crc) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(spread >> 32) & (slots_.size() - 1);
}

std::optional<StoredDates::Row> StoredDates::find(int32_t crc) const
{
    if (slots_.empty())
        return std::nullopt;
    for (size_t slot = slotOf(crc);; slot = (slot + 1) & (slots_.size() - 1)) {
        uint32_t taken = slots_[slot];
        if (taken == 0)
            return std::nullopt;
        if (rows_[taken - 1].crc == crc)
            return rows_[taken - 1];
    }
}

bool StoredDates::isNewer(const Row& row, std::time_t time, LocalTimeKeys& keys) const
{
    if (row.key == kOddText)
        return FormatFileTime(time) > oddTexts_.at(row.crc);
    std::optional<int64_t> file = keys.key(time);
    return file ? *file > row.key : FormatFileTime(time) > textOfKey(row.key);
}

}  // namespace tw

#pragma once
// A cache file is newer than its row when the text FormatFileTime makes of
// its modification time sorts after the row's dt. A full scan asks this of
// every file, so the texts are compared as the numbers they spell
// (yyyymmddhhmmss) wherever both have the stored form; anything else is
// compared as text, exactly as before.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

class HistoryDatabase;

// The digits of a dt text "yyyy.mm.dd hh:mm:ss" as one number; nothing for
// any other text.
std::optional<int64_t> DateTextKey(std::string_view text);

// Local time as FormatFileTime writes it, as the same number. The offset
// from UTC is looked up once per hour of time and checked at both ends of
// that hour, so that a change of offset inside it is still taken exactly.
// The files of a cache come from many hours, so the offsets of the last
// few thousand hours met are kept.
class LocalTimeKeys {
public:
    // Nothing for a year FormatFileTime would not write with four digits.
    std::optional<int64_t> key(std::time_t time);

private:
    struct Hour {
        std::time_t start = 0;
        long offset = 0;
        bool known = false;
    };
    static constexpr size_t kHoursKept = 4096;  // about half a year
    std::vector<Hour> hours_;                   // by hour, made at the first key
};

// FormatFileTime(time) > storedDt, without making the text where it can.
bool FileIsNewer(std::time_t time, std::string_view storedDt, LocalTimeKeys& keys);

// Every row's dt by crc, as a scan began: sorted numbers, 16 bytes a row,
// and the texts that are not in the stored form beside them.
class StoredDates {
public:
    void load(HistoryDatabase& database);

    // The row of a crc as the scan began.
    struct Row {
        int32_t crc;
        int64_t key;  // kOddText: the text is in oddTexts_
    };
    // Nothing when the crc had no row.
    const Row* find(int32_t crc) const;
    // Whether `time` is newer than the row's dt.
    bool isNewer(const Row& row, std::time_t time, LocalTimeKeys& keys) const;

private:
    static constexpr int64_t kOddText = -1;
    std::vector<Row> entries_;
    std::unordered_map<int32_t, std::string> oddTexts_;
};

}  // namespace tw

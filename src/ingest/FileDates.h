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
// from UTC is looked up once per day of time (probed every six hours and at
// both ends of the day); in a day whose offset changes, once per hour
// (checked at both ends of the hour), so that the change is still taken
// exactly. The files of a cache come from many days, so the offsets of the
// last few years of days, and of the last few thousand hours, are kept.
class LocalTimeKeys {
public:
    // Nothing for a year FormatFileTime would not write with four digits.
    std::optional<int64_t> key(std::time_t time);

private:
    struct Span {
        std::time_t start = 0;
        long offset = 0;
        enum class State : unsigned char { Unknown, Steady, Changing } state = State::Unknown;
    };
    Span& span(std::vector<Span>& kept, std::time_t time, std::time_t length, std::time_t probeEvery);
    static constexpr size_t kDaysKept = 2048;   // over five years
    static constexpr size_t kHoursKept = 4096;  // about half a year
    std::vector<Span> days_, hours_;            // made at the first key
};

// FormatFileTime(time) > storedDt, without making the text where it can.
bool FileIsNewer(std::time_t time, std::string_view storedDt, LocalTimeKeys& keys);

// Every row's dt by crc, as a scan began: numbers, 16 bytes a row and a
// hash slot or two, and the texts that are not in the stored form beside
// them.
class StoredDates {
public:
    void load(HistoryDatabase& database);

    // The row of a crc as the scan began.
    struct Row {
        int32_t crc;
        int64_t key;  // kOddText: the text is in oddTexts_
    };
    // Nothing when the crc had no row.
    std::optional<Row> find(int32_t crc) const;
    // Whether `time` is newer than the row's dt.
    bool isNewer(const Row& row, std::time_t time, LocalTimeKeys& keys) const;

private:
    static constexpr int64_t kOddText = -1;
    std::vector<Row> rows_;
    // Open addressing over rows_: each slot holds a row's index + 1, or 0.
    std::vector<uint32_t> slots_;
    size_t slotOf(int32_t crc) const;
    std::unordered_map<int32_t, std::string> oddTexts_;
};

}  // namespace tw

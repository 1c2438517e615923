#pragma once
// The ready-made date ranges of the date pickers and the one clock that
// says what "today" is (tests fix it).
#include <QDate>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tw {

// The local calendar date now, unless a test has fixed it.
QDate Today();
void SetTodayForTests(std::function<QDate()> today);

struct DateRange {
    QDate start;
    QDate stop;
    bool operator==(const DateRange&) const = default;
    // Whether the local date of `time` lies in the range, both days whole.
    bool contains(std::time_t time) const;
};

enum class ReadyRange { Today, Yesterday, Week, Month };

// Both days count whole: a week is today - 7 to today, a month today - 30
// to today.
DateRange ComputeReadyRange(ReadyRange range, QDate today);

// The smallest and the largest of the dates of `dtTexts` (unparsable texts
// count as 30 December 1899); {} for no texts.
DateRange RangeOfDates(const std::vector<std::string_view>& dtTexts);

// The stop date follows the calendar: when it still shows the day that was
// taken as today and a new day has begun, the new today. A date the user
// picked stays.
QDate FollowToday(QDate stop, QDate lastToday, QDate today);

}  // namespace tw

/*
 * Computes the pickers' date ranges from a today that tests can replace, and checks the local
 * dates of timestamps against such ranges.
 */
#include "list/DateRanges.h"

#include "history/HistoryRecord.h"

namespace tw {
namespace {

std::function<QDate()>& todaySource()
{
    // Empty until SetTodayForTests sets it; then Today asks it instead of the system clock.
    static std::function<QDate()> source;
    return source;
}

}  // namespace

bool DateRange::contains(std::time_t time) const
{
    struct tm local {};
    // Convert to the local calendar day; tm counts years from 1900 and months from 0.
    localtime_r(&time, &local);
    QDate day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return day >= start && day <= stop;
}

QDate Today() { return todaySource() ? todaySource()() : QDate::currentDate(); }

void SetTodayForTests(std::function<QDate()> today) { todaySource() = std::move(today); }

DateRange ComputeReadyRange(ReadyRange range, QDate today)
{
    switch (range) {
    case ReadyRange::Today:
        return {today, today};
    case ReadyRange::Yesterday:
        return {today.addDays(-1), today.addDays(-1)};
    case ReadyRange::Week:
        return {today.addDays(-7), today};
    case ReadyRange::Month:
        return {today.addDays(-30), today};
    }
    return {today, today};
}

DateRange RangeOfDates(const std::vector<std::string_view>& dtTexts)
{
    if (dtTexts.empty())
        return {};
    // The bounds start inverted, so the first parsed date becomes both low and high.
    QDate low = ParseDateText("2222.12.31");
    QDate high = ParseDateText("0001.01.01");
    for (std::string_view text : dtTexts) {
        QDate date = ParseDateText(text);
        low = std::min(low, date);
        high = std::max(high, date);
    }
    return {low, high};
}

QDate FollowToday(QDate stop, QDate lastToday, QDate today)
{
    // Example: stop and lastToday on day N and today N+1 gives N+1; a stop of N-3 stays N-3.
    return stop == lastToday && today > lastToday ? today : stop;
}

}  // namespace tw

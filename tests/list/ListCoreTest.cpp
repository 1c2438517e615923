// The history list's logic without widgets: remembered filters, ready date
// ranges, the sort arrows' cycle, the selection status and the row kept
// after a deletion.
#include "list/DateRanges.h"
#include "list/GridCommands.h"
#include "list/RecentFilters.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::Cp;
using Entries = std::vector<std::string>;

// Runs the history list's widget-free helpers on fixed inputs. RecentFilters keeps one entry per
// text ignoring case, newest first, and refuses blank text. ComputeReadyRange and RangeOfDates
// give day ranges with both ends included, and FollowToday moves a stop date only when it showed
// the old day. SortArrows cycles a column's arrow, Ctrl deciding whether the other columns keep
// theirs. SelectionStatusText builds the status line, and RowAfterDeletion picks the row to select
// after rows are deleted.
TEST(RecentFilters, KeepsOneEntryPerTextInAnyCaseNewestFirst)
{
    RecentFilters recent({Cp("погода"), "news"});
    EXPECT_TRUE(recent.RememberFilter(Cp("ПОГОДА")));
    EXPECT_EQ(recent.entries(), (Entries{Cp("ПОГОДА"), "news"})) << "one entry, spelt as last used";
    EXPECT_FALSE(recent.RememberFilter("  \t "));
    EXPECT_FALSE(recent.RememberFilter(""));
    EXPECT_TRUE(recent.RememberFilter(" a b "));
    EXPECT_EQ(recent.entries().front(), " a b ") << "kept untrimmed";
    EXPECT_FALSE(recent.ForgetFilter("missing"));
    EXPECT_TRUE(recent.ForgetFilter("NEWS"));
    EXPECT_EQ(recent.entries(), (Entries{" a b ", Cp("ПОГОДА")}));
}

TEST(DateRanges, ReadyRangesCountBothDaysWhole)
{
    struct Case {
        ReadyRange range;
        QDate today;
        DateRange expected;
    };
    // Week reaches back 7 days and Month 30 days, both ends included. Trace: 10 March 2025 minus 7
    // is 3 March, and minus 30 is 8 February, because February 2025 has 28 days. Yesterday crosses
    // the year boundary.
    const Case cases[] = {
        {ReadyRange::Week, QDate(2025, 3, 10), {QDate(2025, 3, 3), QDate(2025, 3, 10)}},
        {ReadyRange::Month, QDate(2025, 3, 10), {QDate(2025, 2, 8), QDate(2025, 3, 10)}},
        {ReadyRange::Yesterday, QDate(2026, 1, 1), {QDate(2025, 12, 31), QDate(2025, 12, 31)}},
        {ReadyRange::Today, QDate(2026, 1, 1), {QDate(2026, 1, 1), QDate(2026, 1, 1)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeReadyRange(c.range, c.today), c.expected) << c.today.toString().toStdString();
}

TEST(DateRanges, RangeOfDatesTakesTheExtremesAndUnparsableAsTheZeroDate)
{
    // The earliest and latest dates win whatever their order. Times are dropped, so 00:00:01 on
    // the 7th still ends the range on the 7th.
    DateRange range = RangeOfDates({"2024.05.05 10:00:00", "2024.05.07 00:00:01", "2024.05.06 23:59:59"});
    EXPECT_EQ(range, (DateRange{QDate(2024, 5, 5), QDate(2024, 5, 7)}));
    // An unparsable string counts as the zero date, which precedes any real date and so becomes
    // the start.
    EXPECT_EQ(RangeOfDates({"garbage", "2024.05.05 10:00:00"}).start, QDate(1899, 12, 30));
}

TEST(DateRanges, StopDateFollowsANewDayOnlyWhenItShowedToday)
{
    QDate monday(2026, 12, 7), tuesday(2026, 12, 8);
    // The stop date moves only when it equals the old today and the day has actually changed.
    EXPECT_EQ(FollowToday(monday, monday, tuesday), tuesday);
    EXPECT_EQ(FollowToday(QDate(2026, 12, 1), monday, tuesday), QDate(2026, 12, 1)) << "a picked date stays";
    EXPECT_EQ(FollowToday(monday, monday, monday), monday);
}

TEST(SortArrows, CycleWithAndWithoutCtrl)
{
    SortArrows arrows;
    // A plain click on Dt toggles it between descending and ascending.
    EXPECT_EQ(arrows.arrow(SortArrows::Dt), SortArrow::Descending) << "the start order";
    arrows.click(SortArrows::Dt, false);
    EXPECT_EQ(arrows.arrow(SortArrows::Dt), SortArrow::Ascending);
    arrows.click(SortArrows::Dt, false);
    EXPECT_EQ(arrows.arrow(SortArrows::Dt), SortArrow::Descending);
    // With Ctrl a column cycles descending, ascending, then none, while other columns keep their
    // arrows.
    arrows.click(SortArrows::Url, true);
    EXPECT_EQ(arrows.arrow(SortArrows::Url), SortArrow::Descending);
    EXPECT_EQ(arrows.arrow(SortArrows::Dt), SortArrow::Descending) << "Ctrl keeps the other arrow";
    arrows.click(SortArrows::Url, true);
    arrows.click(SortArrows::Url, true);
    EXPECT_EQ(arrows.arrow(SortArrows::Url), SortArrow::None) << "Ctrl turns ascending off";
    arrows.click(SortArrows::Url, false);
    EXPECT_EQ(arrows.arrow(SortArrows::Url), SortArrow::Descending);
    EXPECT_EQ(arrows.arrow(SortArrows::Dt), SortArrow::None) << "a plain click removes the others";
}

TEST(GridCommands, SelectionStatusAndTheRowKeptAfterADeletion)
{
    EXPECT_EQ(SelectionStatusText(3, 1234, 9), Cp(" Выделено: 3 из 1234 (10)"));
    // Deleting rows 2 and 4 of 10 selects row 5, the one after the last deleted row. With no row
    // left, or nothing deleted, the result is -1.
    EXPECT_EQ(RowAfterDeletion({2, 4}, 10), 5);
    EXPECT_EQ(RowAfterDeletion({9}, 10), 8) << "the last row: the one before it";
    EXPECT_EQ(RowAfterDeletion({0}, 1), -1);
    EXPECT_EQ(RowAfterDeletion({}, 10), -1);
}

}  // namespace
}  // namespace tw

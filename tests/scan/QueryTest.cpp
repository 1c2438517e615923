/*
 * Tests HistoryQuery on rows inserted straight into the fixture database: the composed statement
 * text, filtering by pattern, the date range, requerying that keeps the current row, calculated
 * columns, mark filters and behaviour without a database. The fixture's query spans from 2000 to
 * today and keeps the count handed to onCountShown. crcs() reads the result's CRCs in shown order.
 */
#include "history/HistoryQuery.h"
#include "platform/CodePage.h"
#include "scan/ScanFixture.h"

namespace tw::test {
namespace {

class QueryTest : public ScanFixture {
protected:
    // A withtitle of 0 keeps the row out of every result, since the statement requires withtitle =
    // 1.
    void add(int32_t crc, const std::string& url, const std::string& title, const std::string& dt, int withtitle = 1)
    {
        db.InsertRecord(crc, dt, ComposeItem(url, title, dt), static_cast<int>(url.size()), 0, withtitle);
    }
    HistoryQuery query{db};
    void SetUp() override
    {
        ScanFixture::SetUp();
        query.startDate = QDate(2000, 1, 1);
        // Ending today means rows dated later than today fall outside the default range.
        query.stopDate = QDate::currentDate();
        query.onCountShown = [this](long long n) { shownCount = n; };
    }
    std::vector<int32_t> crcs() const
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < query.rows().size(); ++i)
            out.push_back(query.rows().crc(i));
        return out;
    }
    // Stays -1 until the count callback has run.
    long long shownCount = -1;
};

TEST_F(QueryTest, StatementText)
{
    // The default sort is by dt, newest first; the two spaces before the direction are part of the
    // expected text.
    EXPECT_EQ(HistoryQuery::composeStatement("dt", false, MarkMode::All),
              "select * from tracewood where (withtitle = 1) and (dt between ? and ?) and (upper(item) like ?)"
              " order by dt  desc");
    // Sorting by "url" orders by the item column, and MarkedOnly adds a condition on mark='T'.
    EXPECT_EQ(HistoryQuery::composeStatement("url", true, MarkMode::MarkedOnly),
              "select * from tracewood where (withtitle = 1) and (dt between ? and ?) and (upper(item) like ?)"
              " and (mark='T') order by item  asc");
    // The pattern is the upper-cased word wrapped in %, matching anywhere in the item.
    EXPECT_EQ(HistoryQuery::patternFor(Cp("новости")), Cp("%НОВОСТИ%"));
}

TEST_F(QueryTest, FilterMatchesAcrossAddressTitleAndDateWithoutCase)
{
    add(1, "http://news.example/a", Cp("Главные НОВОСТИ дня"), "2026.03.05 10:00:00");
    add(2, "http://NEWS.example/b", "Weather", "2026.04.01 10:00:00");
    add(3, "http://shop.example/c", Cp("Новостройки"), "2026.03.20 10:00:00");
    // This row matches several filters but is never shown, because its withtitle is 0.
    add(4, "http://news.example/hidden", Cp("новости"), "2026.03.06 10:00:00", 0);
    query.RunHistoryQuery();
    struct Case {
        std::string filter;
        std::vector<int32_t> expected;  // newest first
    };
    // Results come newest first by dt. "news" finds row 2 through its upper-case URL, and
    // "2026.03" matches the date inside the item. In "example/_", _ is the single-character
    // wildcard of LIKE, so all three rows match.
    for (const Case& c : std::vector<Case>{{Cp("новости"), {1}},
                                           {Cp("новост"), {3, 1}},
                                           {"news", {2, 1}},
                                           {"2026.03", {3, 1}},
                                           {"example/_", {2, 3, 1}},
                                           {"", {2, 3, 1}},
                                           {"nothing-like-this", {}}}) {
        SCOPED_TRACE(CodePage::current().toUtf8(c.filter));
        // True means the filter ran; the list and shown count are updated by the same call.
        ASSERT_TRUE(query.ApplyFilter(c.filter));
        EXPECT_EQ(crcs(), c.expected);
        EXPECT_EQ(shownCount, static_cast<long long>(c.expected.size()));
    }
}

TEST_F(QueryTest, DateRangeIncludesTheWholeEndDayAndAnInvertedRangeIsEmpty)
{
    // A row at 23:59:58 today must be included, so the end date covers its whole day.
    std::string today = QDate::currentDate().toString("yyyy.MM.dd").toStdString();
    add(1, "http://late.example/", "Late", today + " 23:59:58");
    add(2, "http://old.example/", "Old", "2001.01.01 00:00:00");
    query.RunHistoryQuery();
    EXPECT_EQ(crcs(), (std::vector<int32_t>{1, 2}));
    // FirstRowCrc and LastRowCrc hold the CRCs of the first and last shown rows.
    EXPECT_EQ(query.FirstRowCrc, 1);
    EXPECT_EQ(query.LastRowCrc, 2);

    // A start after the stop gives an empty result: count 0, both CRCs 0 and no current row (-1).
    query.startDate = QDate::currentDate().addDays(1);
    query.RunHistoryQuery();
    EXPECT_TRUE(crcs().empty());
    EXPECT_EQ(shownCount, 0);
    EXPECT_EQ(query.FirstRowCrc, 0);
    EXPECT_EQ(query.LastRowCrc, 0);
    EXPECT_EQ(query.currentRow(), -1);
}

TEST_F(QueryTest, RequeryKeepsTheRowOrFallsBackToTheFirst)
{
    for (int i = 1; i <= 4; ++i)
        add(i, "http://k.example/" + std::to_string(i), "T", "2026.01.0" + std::to_string(i) + " 00:00:00");
    query.RunHistoryQuery();
    // Positions the current row on CRC 2 before new rows arrive.
    ASSERT_TRUE(query.LocateByCrc(2));
    add(9, "http://k.example/new", "New", "2026.02.01 00:00:00");
    // The new row 9 is newest and comes first, yet the current row must still be CRC 2.
    query.RequeryKeepingRow();
    EXPECT_EQ(query.currentCrc(), 2);

    db.DeleteRecordByCrc(2);
    // With CRC 2 gone, the current row falls back to row 0, the newest row, CRC 9.
    query.RequeryKeepingRow();
    EXPECT_EQ(query.currentRow(), 0);
    EXPECT_EQ(query.currentCrc(), 9);
    EXPECT_FALSE(query.LocateByCrc(2));
}

TEST_F(QueryTest, CalculatedFieldsSortingAndMarks)
{
    add(1, "http://b.example/", "", "2026.01.01 00:00:00");
    // A 317-character URL, so the calculated URL column must be cut.
    add(2, "http://a.example/" + std::string(300, 'x'), std::string(10, 'T'), "2026.01.02 00:00:00");
    query.SortKey = "url";
    query.SortAscending = true;
    query.RunHistoryQuery();
    // Sorting by item ascending puts the a.example row first.
    ASSERT_EQ(crcs(), (std::vector<int32_t>{2, 1}));
    const HistoryRows& rows = query.rows();
    EXPECT_EQ(rows.Url(0).size(), 255u) << "cut at 255";
    EXPECT_EQ(rows.Title(1), " ") << "an empty title shows a single blank";
    EXPECT_EQ(rows.Url(1), " http://b.example/");
    EXPECT_EQ(rows.DtUrlTitle(1), "2026.01.01 00:00:00  http://b.example/\n");

    // Row 1 here is CRC 1, since the order is by URL ascending.
    query.setRowMark(1, true);
    query.markMode = MarkMode::MarkedOnly;
    query.RunHistoryQuery();
    EXPECT_EQ(crcs(), (std::vector<int32_t>{1}));
    query.markMode = MarkMode::UnmarkedOnly;
    query.RunHistoryQuery();
    // UnmarkedOnly shows only the row left unmarked.
    EXPECT_EQ(crcs(), (std::vector<int32_t>{2}));
}

// The filter bar names the missing database; the query only answers so.
TEST_F(QueryTest, WithoutADatabaseTheFilterAnswersNo)
{
    // With the database closed, the query must answer no and show no dialog of its own.
    db.CloseHistoryDatabase();
    EXPECT_FALSE(query.ApplyFilter("x"));
    // Starting an asynchronous filter gives 0 when there is no database to query.
    EXPECT_EQ(query.startApplyFilter("x"), 0u);
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace
}  // namespace tw::test

// Toggling, batches that the user can stop, and the two mark modes, on a
// real history database and the real history query.
#include "history/HistoryQuery.h"
#include "list/Marks.h"
#include "list/MarksFixture.h"

namespace tw {
namespace {

// Tests MarkPages, MarkRows, ToggleCurrentRowMark and MarkModeAfterClick on a real database from
// MarksFixture and a HistoryQuery over it. MarkBatch runs a callback per row and calls onStep
// after every hundred rows; Stop called from onStep ends the run there. While a batch runs, a
// second Run does nothing. An exception from a row ends the batch, keeps the rows already done and
// leaves running false. MarkRows marks pages by the crcs of the selected rows, so a filter applied
// mid-batch does not move its marks onto other pages.
class MarksTest : public test::MarksFixture {
protected:
    void SetUp() override
    {
        MarksFixture::SetUp();
        query.startDate = QDate(2000, 1, 1);
        query.stopDate = QDate::currentDate();
    }

    // Pages 1..count.
    std::vector<int32_t> addPages(int count)
    {
        std::vector<int32_t> crcs;
        for (int32_t crc = 1; crc <= count; ++crc) {
            add(crc, "http://page/" + std::to_string(crc));
            crcs.push_back(crc);
        }
        return crcs;
    }

    // db belongs to the base fixture, so it is built before this member takes it.
    HistoryQuery query{db};
};

// Esc arrives while pending messages are handled, after the first 100 rows.
TEST_F(MarksTest, StoppedBatchEndsAfterAMultipleOfOneHundredRows)
{
    // Stop is called at the first step, after 100 rows, so exactly pages 1 to 100 are marked and
    // 100 is the only step seen.
    std::vector<int32_t> crcs = addPages(250);
    MarkBatch batch;
    std::vector<size_t> steps;
    batch.onStep = [&](size_t done) {
        steps.push_back(done);
        EXPECT_TRUE(batch.running());
        batch.Stop();
    };
    MarkBatch::Result stopped = MarkPages(batch, db, crcs, true);
    EXPECT_EQ(stopped.done, 100u);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(batch.running());
    EXPECT_EQ(steps, std::vector<size_t>{100});
    EXPECT_EQ(marked().size(), 100u);
    EXPECT_EQ(*marked().rbegin(), 100);

    // Unmarking all 250 pages reports steps at 100 and 200 only; no step follows the last 50 rows.
    steps.clear();
    batch.onStep = [&](size_t done) { steps.push_back(done); };
    MarkBatch::Result whole = MarkPages(batch, db, crcs, false);
    EXPECT_EQ(whole.done, 250u);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(steps, (std::vector<size_t>{100, 200}));
    EXPECT_TRUE(marked().empty());
}

TEST_F(MarksTest, FailingRowEndsTheBatchAndKeepsTheRowsDone)
{
    std::vector<int32_t> crcs = addPages(5);
    MarkBatch batch;
    bool nested = false;
    EXPECT_THROW(batch.Run(crcs.size(),
                           [&](size_t i) {
                               // Rows 0 to 2 (pages 1 to 3) are marked before row 3 throws, and
                               // the exception reaches the caller.
                               if (i == 3)
                                   throw std::runtime_error("lost the database");
                               // A second batch while this one runs does nothing.
                               nested = nested || batch.Run(1, [](size_t) {}).done != 0;
                               db.SetMark(crcs[i], kMarked);
                           }),
                 std::runtime_error);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(batch.running());
    EXPECT_EQ(marked(), (std::set<int32_t>{1, 2, 3}));
}

TEST_F(MarksTest, RowsOfTheQueryTakeTheMarkWithoutMovingTheCurrentRow)
{
    addPages(4);
    query.RunHistoryQuery();
    ASSERT_EQ(query.rows().size(), 4u);
    query.setCurrentRow(1);
    MarkBatch batch;
    // Rows 0, 2 and 3 are marked while the current row stays at 1. The marks are read back both
    // from the database and from the query's rows.
    MarkRows(batch, query, {0, 2, 3}, true);
    EXPECT_EQ(query.currentRow(), 1);
    std::set<int32_t> expected = {query.rows().crc(0), query.rows().crc(2), query.rows().crc(3)};
    EXPECT_EQ(marked(), expected);
    EXPECT_TRUE(query.rows().marked(2));
    EXPECT_FALSE(query.rows().marked(1));
}

// The window runs between steps, so the user may filter the grid while a
// batch goes on: the batch still marks the pages that were selected.
TEST_F(MarksTest, FilterAppliedDuringABatchDoesNotMoveItsMarksToOtherPages)
{
    for (HistoryQuery::Method method : {HistoryQuery::Method::Index, HistoryQuery::Method::Statement}) {
        SCOPED_TRACE(method == HistoryQuery::Method::Index ? "index" : "statement");
        db.DeleteAllRecords();
        addPages(300);
        query.method = method;
        query.ApplyFilter("");
        ASSERT_EQ(query.rows().size(), 300u);
        std::vector<long long> rows;
        std::set<int32_t> selected;
        for (long long row = 0; row < 150; ++row) {
            rows.push_back(row);
            selected.insert(query.rows().crc(static_cast<size_t>(row)));
        }
        MarkBatch batch;
        // After 100 rows the filter narrows the grid. The remaining 50 selected rows must still
        // mark the pages selected at the start, not whatever rows now sit at those indexes.
        batch.onStep = [&](size_t done) {
            if (done == 100)
                query.ApplyFilter("%/2%");
        };
        EXPECT_FALSE(MarkRows(batch, query, rows, true).stopped);
        EXPECT_EQ(marked(), selected);
        // Every row still shown must carry a mark exactly when its page was among those selected.
        for (size_t row = 0; row < query.rows().size(); ++row)
            EXPECT_EQ(query.rows().marked(row), selected.count(query.rows().crc(row)) == 1) << "shown row " << row;
    }
}

TEST_F(MarksTest, ToggleFlipsTheCurrentRowAndNeedsOne)
{
    query.RunHistoryQuery();
    // With no rows the toggle returns nullopt and changes nothing; with a current row it returns
    // the new state.
    EXPECT_EQ(ToggleCurrentRowMark(query), std::nullopt) << "empty grid";

    addPages(2);
    query.RunHistoryQuery();
    query.setCurrentRow(1);
    int32_t crc = query.currentCrc();
    EXPECT_EQ(ToggleCurrentRowMark(query), true);
    EXPECT_EQ(marked(), std::set<int32_t>{crc});
    EXPECT_EQ(ToggleCurrentRowMark(query), false);
    EXPECT_TRUE(marked().empty());

    query.Close();
    // After Close there is no query to read, so the result is again nullopt.
    EXPECT_EQ(ToggleCurrentRowMark(query), std::nullopt) << "no query";
}

TEST_F(MarksTest, ClickingAModeItemTicksItOrUnticksIt)
{
    struct Case {
        MarkMode current, clicked, after;
    };
    // Clicking another mode switches to it, while clicking the ticked mode goes back to All.
    const std::vector<Case> cases = {
        {MarkMode::All, MarkMode::MarkedOnly, MarkMode::MarkedOnly},
        {MarkMode::All, MarkMode::UnmarkedOnly, MarkMode::UnmarkedOnly},
        {MarkMode::MarkedOnly, MarkMode::UnmarkedOnly, MarkMode::UnmarkedOnly},
        {MarkMode::UnmarkedOnly, MarkMode::MarkedOnly, MarkMode::MarkedOnly},
        {MarkMode::MarkedOnly, MarkMode::MarkedOnly, MarkMode::All},
        {MarkMode::UnmarkedOnly, MarkMode::UnmarkedOnly, MarkMode::All},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkModeAfterClick(c.current, c.clicked), c.after)
            << static_cast<int>(c.current) << " " << static_cast<int>(c.clicked);
}

}  // namespace
}  // namespace tw

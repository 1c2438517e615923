#pragma once
// Setting and clearing marks: the toggle of the current row, batches over
// many rows that the user can stop, and the two view modes that show only
// marked or only unmarked pages.
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The `mark` column's values.
constexpr const char* kMarked = "T";
constexpr const char* kUnmarked = "F";
inline const char* MarkValue(bool marked) { return marked ? kMarked : kUnmarked; }

// Flips the mark of the query's current row and writes it to the table.
// The new state, or nothing when there is no current row to flip.
std::optional<bool> ToggleCurrentRowMark(HistoryQuery& query);

// The mode after a click on the menu item of `clicked` (MarkedOnly or
// UnmarkedOnly): clicking the ticked item unticks it (all pages), clicking
// the other ticks it and unticks the first. The item of a mode is ticked
// exactly while the query has that mode.
MarkMode MarkModeAfterClick(MarkMode current, MarkMode clicked);

// Marks or unmarks many rows, one statement per row. The stop request is
// only looked at after every 100th row, where `onStep` runs (the worker
// takes in a stop request there): a batch is only ever stopped after a
// multiple of 100 rows.
class MarkBatch {
public:
    static constexpr size_t kRowsPerStep = 100;

    struct Result {
        size_t done = 0;  // rows whose mark was written
        bool stopped = false;
    };

    // Called with the count done after every 100th row.
    std::function<void(size_t done)> onStep;

    // Runs `markOne(i)` for i from 0 to count - 1 until all are done or a
    // stop was requested. A failure of `markOne` leaves the rows done so far
    // with their new mark and is rethrown; the batch ends in every case.
    Result Run(size_t count, const std::function<void(size_t index)>& markOne);

    bool running() const { return running_; }
    void Stop() { running_ = false; }

private:
    bool running_ = false;
};

// A batch over pages named by crc, written straight to the table.
MarkBatch::Result MarkPages(MarkBatch& batch, HistoryDatabase& database, const std::vector<int32_t>& crcs,
                            bool marked);
// The pages of the query's rows, taken before a batch starts: a filter run
// meanwhile would put other pages under the same row numbers.
std::vector<int32_t> PagesOfRows(const HistoryQuery& query, const std::vector<long long>& rows);
// A batch over rows of the query (e.g. the grid's selection): the table and
// the fetched rows take the new mark; the current row does not move, and a
// row that stops matching the mark mode stays until the next query.
MarkBatch::Result MarkRows(MarkBatch& batch, HistoryQuery& query, const std::vector<long long>& rows, bool marked);

}  // namespace tw

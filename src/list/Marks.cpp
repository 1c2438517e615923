/*
 * Changes page marks in two ways. The current row's mark is flipped through the query. Batches
 * write many marks one at a time through MarkBatch::Run, which calls onStep every kRowsPerStep
 * rows so that a stop request can clear running_. MarkRows turns rows into crcs before its batch
 * runs.
 */
#include "list/Marks.h"

namespace tw {

std::optional<bool> ToggleCurrentRowMark(HistoryQuery& query)
{
    long long row = query.currentRow();
    if (!query.isOpen() || row < 0 || row >= static_cast<long long>(query.rows().size()))
        return std::nullopt;
    // The new state is the opposite of the fetched row's mark, and SetRowMark writes it.
    bool marked = !query.rows().marked(static_cast<size_t>(row));
    query.SetRowMark(row, marked);
    return marked;
}

MarkMode MarkModeAfterClick(MarkMode current, MarkMode clicked)
{
    // Clicking the ticked mode returns to All: current MarkedOnly with clicked MarkedOnly gives
    // All, while clicked UnmarkedOnly gives UnmarkedOnly.
    return current == clicked ? MarkMode::All : clicked;
}

MarkBatch::Result MarkBatch::Run(size_t count, const std::function<void(size_t index)>& markOne)
{
    Result result;
    // A nested or second Run during a batch marks nothing and returns done 0, stopped false.
    if (running_)
        return result;
    running_ = true;
    // The flag is cleared also when a row fails.
    struct Ending {
        bool& running;
        ~Ending() { running = false; }
    } ending{running_};
    while (result.done < count && running_) {
        markOne(result.done);
        ++result.done;
        // With count 250, onStep runs at 100 and 200 but not at 250.
        if (result.done % kRowsPerStep == 0 && onStep)
            onStep(result.done);
    }
    // The batch is stopped only when Stop() cleared running_ before every row was done.
    result.stopped = result.done < count;
    return result;
}

MarkBatch::Result MarkPages(MarkBatch& batch, HistoryDatabase& database, const std::vector<int32_t>& crcs,
                            bool marked)
{
    return batch.Run(crcs.size(), [&](size_t i) { database.SetMark(crcs[i], MarkValue(marked)); });
}

std::vector<int32_t> PagesOfRows(const HistoryQuery& query, const std::vector<long long>& rows)
{
    std::vector<int32_t> crcs;
    crcs.reserve(rows.size());
    for (long long row : rows)
        if (row >= 0 && row < static_cast<long long>(query.rows().size()))
            crcs.push_back(query.rows().crc(static_cast<size_t>(row)));
    return crcs;
}

MarkBatch::Result MarkRows(MarkBatch& batch, HistoryQuery& query, const std::vector<long long>& rows, bool marked)
{
    std::vector<int32_t> crcs = PagesOfRows(query, rows);
    return batch.Run(crcs.size(), [&](size_t i) { query.setPageMark(crcs[i], marked); });
}

}  // namespace tw

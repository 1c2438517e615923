#pragma once
// The one result set behind the history grid: the titled pages in the date
// range whose address, title and date text match the filter pattern,
// optionally only the marked or unmarked ones, in the chosen order.
//
// The result is computed from the in-memory history index; the statement
// that gives the same result stays as the reference (Method::Statement).
#include "history/HistoryFilter.h"
#include "history/HistoryRows.h"
#include "history/HistorySearch.h"

#include <QDate>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tw {

class HistoryDatabase;
namespace fb {
class Statement;
}

class HistoryQuery {
public:
    explicit HistoryQuery(HistoryDatabase& database);
    ~HistoryQuery();

    // The statement text for an order and a mark mode.
    static std::string composeStatement(const std::string& sortKey, bool ascending, MarkMode markMode);
    // The filter box's text as the pattern bound to the statement: "%" around
    // it, upper-cased with the code page's rules.
    static std::string patternFor(const std::string& filterText);

    // How a run computes its result.
    enum class Method { Index, Statement };
    Method method = Method::Index;

    // Query state.
    std::string FilterPattern = "%";
    std::string SortKey = "dt";  // "dt" or "url"
    bool SortAscending = false;
    MarkMode markMode = MarkMode::All;
    QDate startDate;
    QDate stopDate;
    // Where the date range comes from each time the statement runs (the
    // window's two pickers); without it the two fields above are used.
    std::function<void(QDate& start, QDate& stop)> readDateRange;

    int32_t FirstRowCrc = 0;
    int32_t LastRowCrc = 0;
    bool QueryBusy = false;
    bool FollowRowPending = true;

    // The query state as the conditions and order of a result.
    HistoryFilter filter() const;

    bool isOpen() const { return open_; }
    const HistoryRows& rows() const { return rows_; }

    // The current row (the grid's), -1 when the result is empty.
    long long currentRow() const { return current_; }
    void setCurrentRow(long long row);
    int32_t currentCrc() const;

    void RunHistoryQuery();
    // Re-runs and goes back to the row that was current; when it is gone,
    // the first row stays current.
    void RequeryKeepingRow();
    // The filter box's single entry: a new pattern, then a re-run keeping
    // the row. False when there is no database.
    bool ApplyFilter(const std::string& filterText);
    bool LocateByCrc(int32_t crc);
    // Writes a row's mark to the table; the result shows it at once.
    void setRowMark(long long row, bool marked);
    void close();

    // The filter box's entry off the calling thread, for typing: sets the
    // pattern, reads the date range and starts computing on a worker; a
    // search still running is superseded. `onReady(generation)` runs on the
    // worker when the result is there; the owner then calls
    // finishApplyFilter(generation) on its own thread. Answers the
    // generation, or 0 when there is no database.
    uint64_t startApplyFilter(const std::string& filterText, std::function<void(uint64_t)> onReady = {});
    // Shows the result of search `generation`, keeping the current row, as
    // ApplyFilter does. False when a newer search or any synchronous run has
    // started since: a late result never replaces a newer one.
    bool finishApplyFilter(uint64_t generation);
    // The generation of the search started last, from startApplyFilter until
    // its result is shown or superseded; 0 otherwise.
    uint64_t pendingSearch() const { return pendingSearch_; }
    // Cancels a running search, waits for its worker, and drops its result.
    void cancelSearch();
    // Waits until search `generation` (and every earlier one) has ended.
    void waitForSearch(uint64_t generation) { search_.wait(generation); }

    // Marks the page `crc` wherever it is: in the shown result or not. A batch
    // uses it because a filter run between its steps renumbers the rows.
    void setPageMark(int32_t crc, bool marked);

    // After marks were written straight to the table (a batch on the
    // worker): the shown result takes them.
    void showPageMarks(const std::vector<int32_t>& crcs, bool marked);

    // Former names, kept until the window code follows the new ones.
    void SetRowMark(long long row, bool marked) { setRowMark(row, marked); }
    void Close() { close(); }

    // The count shown beside "Отфильтровано:".
    std::function<void(long long)> onCountShown;
    // Before and after the fetched rows are replaced (the model resets).
    std::function<void()> onAboutToReset;
    std::function<void()> onReset;
    // The current row moved (by the program or the user).
    std::function<void(long long)> onCurrentRowChanged;

private:
    fb::Statement& statementFor(const std::string& text);
    HistoryRows fetchWithStatement();
    HistoryRows selectFromIndex();
    HistoryRows rowsOfIndex(std::shared_ptr<const HistoryIndex> index, std::vector<HistoryRows::Row> numbers);
    // A synchronous run or a failed start supersedes the started search.
    void discardSearch();
    // Replaces the result and tells the model, the count and the current row.
    void showResult(HistoryRows rows);
    void locateKeptRow(bool hadRow, int32_t crc);
    // The result row with `crc`, -1 when none.
    long long resultRowOf(int32_t crc) const;

    HistoryDatabase& database_;
    std::map<std::string, std::unique_ptr<fb::Statement>> statements_;
    HistoryRows rows_;
    // The rows a statement fetched, for the marks to update.
    std::shared_ptr<HistoryTable> fetched_;
    // The index the shown result numbers rows of (none for a statement's).
    std::shared_ptr<const HistoryIndex> shownIndex_;
    // The index a started search reads, held until its result is shown.
    std::shared_ptr<const HistoryIndex> searchedIndex_;
    HistorySearch search_;
    uint64_t pendingSearch_ = 0;
    long long current_ = -1;
    bool open_ = false;
};

}  // namespace tw

#pragma once
// The one result set behind the history grid: the titled pages in the date
// range whose address, title and date text match the filter pattern,
// optionally only the marked or unmarked ones, in the chosen order. The
// whole result is fetched into memory on every run.
#include "history/HistoryRows.h"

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

enum class MarkMode { All, MarkedOnly, UnmarkedOnly };

class HistoryQuery {
public:
    explicit HistoryQuery(HistoryDatabase& database);
    ~HistoryQuery();

    // The statement text for an order and a mark mode.
    static std::string ComposeStatement(const std::string& sortKey, bool ascending, MarkMode markMode);
    // The filter box's text as the pattern bound to the statement: "%" around
    // it, upper-cased with the code page's rules.
    static std::string PatternFor(const std::string& filterText);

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

    bool isOpen() const { return open_; }
    const HistoryRows& rows() const { return rows_; }
    HistoryRows& rows() { return rows_; }

    // The current row (the grid's), -1 when the result is empty.
    long long currentRow() const { return current_; }
    void setCurrentRow(long long row);
    int32_t currentCrc() const;

    void RunHistoryQuery();
    // Re-runs and goes back to the row that was current; when it is gone,
    // the first row stays current.
    void RequeryKeepingRow();
    // The filter box's single entry: a new pattern, then a re-run keeping
    // the row. False when there is no database (the message was shown).
    bool ApplyFilter(const std::string& filterText);
    bool LocateByCrc(int32_t crc);
    // Writes a row's mark to the table and to the fetched row.
    void SetRowMark(long long row, bool marked);
    void Close();

    // The count shown beside "Отфильтровано:".
    std::function<void(long long)> onCountShown;
    // Before and after the fetched rows are replaced (the model resets).
    std::function<void()> onAboutToReset;
    std::function<void()> onReset;
    // The current row moved (by the program or the user).
    std::function<void(long long)> onCurrentRowChanged;

private:
    fb::Statement& statementFor(const std::string& text);

    HistoryDatabase& database_;
    std::map<std::string, std::unique_ptr<fb::Statement>> statements_;
    HistoryRows rows_;
    long long current_ = -1;
    bool open_ = false;
};

}  // namespace tw

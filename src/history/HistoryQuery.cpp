/*
 * Runs the history grid's query and keeps its result, current row and marks in step. A synchronous
 * run executes a cached prepared statement or selects row numbers from the database's in-memory
 * index. showResult then swaps the new result in between the onAboutToReset and onReset callbacks.
 * The typing path splits this in two: startApplyFilter hands the index and filter to HistorySearch
 * under a generation, and finishApplyFilter shows that generation only if nothing has superseded
 * it. fetched_ is set only for a statement's rows and shownIndex_ only for an index's, and marking
 * and row lookup branch on which one is held.
 */
#include "history/HistoryQuery.h"

#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace tw {
namespace {

// Clears a flag when the operation ends, also when it fails.
class BusyScope {
public:
    // Restores the previous value rather than false, so nested scopes, such as LocateByCrc inside
    // finishApplyFilter, leave QueryBusy set until the outermost scope ends.
    explicit BusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = was_; }

private:
    bool& flag_;
    bool was_;
};

std::string dateText(const QDate& date, const char* time)
{
    return date.toString(QStringLiteral("yyyy.MM.dd")).toStdString() + time;
}

}  // namespace

HistoryQuery::HistoryQuery(HistoryDatabase& database) : database_(database) {}

HistoryQuery::~HistoryQuery() { close(); }

// Only "url" sorts by item; any other key sorts by dt. The text is also statementFor's cache key,
// so with two keys, two directions and three mark clauses at most twelve statements are ever
// prepared.
std::string HistoryQuery::composeStatement(const std::string& sortKey, bool ascending, MarkMode markMode)
{
    std::string markClause = markMode == MarkMode::MarkedOnly     ? " and (mark='T')"
                             : markMode == MarkMode::UnmarkedOnly ? " and (mark='F')"
                                                                  : "";
    return "select * from tracewood where (withtitle = 1) and (dt between ? and ?) and (upper(item) like ?)" +
           markClause + " order by " + (sortKey == "url" ? "item" : "dt") + "  " + (ascending ? "asc" : "desc");
}

// "ab" becomes "%AB%"; an empty filter gives "%%", which LIKE matches against every item.
std::string HistoryQuery::patternFor(const std::string& filterText) { return "%" + upperCase(filterText) + "%"; }

HistoryFilter HistoryQuery::filter() const
{
    // The stop bound ends at 23:59:59, so both end days are included whole.
    return {dateText(startDate, " 00:00:00"), dateText(stopDate, " 23:59:59"), FilterPattern, markMode,
            SortKey == "url", SortAscending};
}

fb::Statement& HistoryQuery::statementFor(const std::string& text)
{
    // operator[] inserts an empty entry for a new text, which is then filled. If preparing throws,
    // the entry stays empty and is prepared again on the next call.
    auto& statement = statements_[text];
    if (!statement)
        statement = std::make_unique<fb::Statement>(database_.attachment(), database_.transaction(), text);
    return *statement;
}

HistoryRows HistoryQuery::fetchWithStatement()
{
    HistoryFilter f = filter();
    // The database lock is held for the whole bind, fetch and close.
    auto lock = database_.lock();
    fb::Statement& s = statementFor(composeStatement(SortKey, SortAscending, markMode));
    s.bind(0, f.startDt);
    s.bind(1, f.stopDt);
    s.bind(2, f.pattern);
    s.execute();
    auto table = std::make_shared<HistoryTable>();
    std::vector<HistoryRows::Row> numbers;
    // Columns 0 to 6 are taken by position into one record each, and each appended row number
    // joins the result in fetch order.
    while (s.fetch())
        numbers.push_back(table->append({static_cast<int32_t>(s.asInt(0)), s.textView(1), s.textView(2),
                                         static_cast<int>(s.asInt(3)), static_cast<int>(s.asInt(4)),
                                         static_cast<int>(s.asInt(5)), s.textView(6)}));
    s.close();
    // fetched_ lets later marks update this copy; shownIndex_ is cleared so resultRowOf searches
    // the result's own crcs.
    fetched_ = table;
    shownIndex_.reset();
    return HistoryRows(std::move(table), std::move(numbers));
}

HistoryRows HistoryQuery::selectFromIndex()
{
    std::shared_ptr<const HistoryIndex> index = database_.historyIndex();
    if (!index)
        throw std::runtime_error("the history database is not open");
    // The statement refuses a pattern longer than the column; so does the
    // index, the same way.
    if (FilterPattern.size() > kItemWidth)
        throw fb::ValueTooLong(FilterPattern.size(), kItemWidth);
    return rowsOfIndex(std::move(index), *index->select(filter()));
}

HistoryRows HistoryQuery::rowsOfIndex(std::shared_ptr<const HistoryIndex> index, std::vector<HistoryRows::Row> numbers)
{
    // fetched_ is cleared so marks reach this result through the index's journal, and shownIndex_
    // gives resultRowOf the index's crc lookup.
    fetched_.reset();
    shownIndex_ = index;
    // The result shares the index's life: it stays readable until replaced.
    return HistoryRows(std::shared_ptr<const HistoryTable>(std::move(index), &shownIndex_->table()), std::move(numbers));
}

void HistoryQuery::RunHistoryQuery()
{
    BusyScope busy(QueryBusy);
    // Dropping any started search makes its later finishApplyFilter return false instead of
    // replacing this result.
    discardSearch();
    if (readDateRange)
        readDateRange(startDate, stopDate);
    FirstRowCrc = LastRowCrc = 0;
    HistoryRows rows;
    try {
        rows = method == Method::Statement ? fetchWithStatement() : selectFromIndex();
    } catch (...) {
        // A statement that failed half-way is prepared afresh next time.
        statements_.clear();
        // The old result is emptied with the model told and open_ set to false, so the grid shows
        // nothing rather than stale rows when the error is rethrown.
        if (onAboutToReset)
            onAboutToReset();
        rows_.clear();
        current_ = -1;
        open_ = false;
        if (onReset)
            onReset();
        throw;
    }
    showResult(std::move(rows));
}

void HistoryQuery::showResult(HistoryRows rows)
{
    if (onAboutToReset)
        onAboutToReset();
    rows_ = std::move(rows);
    current_ = -1;
    open_ = true;
    FirstRowCrc = LastRowCrc = 0;
    // For an empty result the current row stays -1 and both crcs stay 0; otherwise the first row
    // becomes current.
    if (!rows_.empty()) {
        FirstRowCrc = rows_.crc(0);
        LastRowCrc = rows_.crc(rows_.size() - 1);
        current_ = 0;
    }
    // The callbacks run in a fixed order: reset, count, then current row, which is reported even
    // when it is -1.
    if (onReset)
        onReset();
    if (onCountShown)
        onCountShown(static_cast<long long>(rows_.size()));
    if (onCurrentRowChanged)
        onCurrentRowChanged(current_);
}

// After a run that failed, the next one is tried all the same.
void HistoryQuery::RequeryKeepingRow()
{
    if (!database_.isOpen())
        return;
    // The crc is taken before the run replaces the rows. If RunHistoryQuery throws, no row is
    // located and the exception passes on.
    bool hadRow = current_ >= 0;
    int32_t crc = currentCrc();
    RunHistoryQuery();
    locateKeptRow(hadRow, crc);
}

void HistoryQuery::locateKeptRow(bool hadRow, int32_t crc)
{
    // When the kept crc is not in the new result, the first row (or -1) that showResult chose
    // stays current.
    if (hadRow)
        LocateByCrc(crc);
}

bool HistoryQuery::ApplyFilter(const std::string& filterText)
{
    if (!database_.isOpen())
        return false;
    FilterPattern = patternFor(filterText);
    RequeryKeepingRow();
    return true;
}

uint64_t HistoryQuery::startApplyFilter(const std::string& filterText, std::function<void(uint64_t)> onReady)
{
    if (!database_.isOpen())
        return 0;
    FilterPattern = patternFor(filterText);
    try {
        if (readDateRange)
            readDateRange(startDate, stopDate);
        // searchedIndex_ keeps the worker's index alive until the result is shown or the search is
        // dropped; a failure here also drops any earlier search before rethrowing.
        searchedIndex_ = database_.historyIndex();
    } catch (...) {
        discardSearch();
        throw;
    }
    pendingSearch_ = search_.start(searchedIndex_, filter(), std::move(onReady));
    return pendingSearch_;
}

bool HistoryQuery::finishApplyFilter(uint64_t generation)
{
    // take gives nothing for a superseded generation; the shown result is then left untouched.
    std::optional<std::vector<HistoryRows::Row>> numbers = search_.take(generation);
    if (!numbers)
        return false;
    pendingSearch_ = 0;
    BusyScope busy(QueryBusy);
    bool hadRow = current_ >= 0;
    int32_t crc = currentCrc();
    // Moving searchedIndex_ into the result leaves it empty for the next search.
    showResult(rowsOfIndex(std::move(searchedIndex_), std::move(*numbers)));
    locateKeptRow(hadRow, crc);
    return true;
}

void HistoryQuery::discardSearch()
{
    search_.discard();
    searchedIndex_.reset();
    pendingSearch_ = 0;
}

void HistoryQuery::cancelSearch()
{
    search_.cancel();
    searchedIndex_.reset();
    pendingSearch_ = 0;
}

bool HistoryQuery::LocateByCrc(int32_t crc)
{
    BusyScope busy(QueryBusy);
    // QueryBusy stays set while the row moves, so onCurrentRowChanged runs with it set.
    long long row = resultRowOf(crc);
    if (row < 0)
        return false;
    setCurrentRow(row);
    return true;
}

// Through the index the few rows of the crc are known, and the result's row
// numbers are searched for them without reading every row's record.
long long HistoryQuery::resultRowOf(int32_t crc) const
{
    // A statement's result has no index, so rows_ searches its own crcs.
    if (!shownIndex_)
        return rows_.find(crc);
    std::vector<HistoryRows::Row> wanted = shownIndex_->rowsOf(crc);
    const std::vector<HistoryRows::Row>& numbers = rows_.rowNumbers();
    // Returns the earliest result position whose row number belongs to the crc, so the result's
    // order decides which of several rows is found.
    for (size_t i = 0; i < numbers.size() && !wanted.empty(); ++i)
        if (std::find(wanted.begin(), wanted.end(), numbers[i]) != wanted.end())
            return static_cast<long long>(i);
    return -1;
}

void HistoryQuery::setCurrentRow(long long row)
{
    // -1 is accepted and clears the current row; an unchanged or out-of-range row does nothing and
    // raises no callback.
    if (row < -1 || row >= static_cast<long long>(rows_.size()) || row == current_)
        return;
    current_ = row;
    if (onCurrentRowChanged)
        onCurrentRowChanged(current_);
}

// Gives 0 without a current row; locateKeptRow ignores that value because hadRow is false then.
int32_t HistoryQuery::currentCrc() const { return current_ >= 0 ? rows_.crc(static_cast<size_t>(current_)) : 0; }

void HistoryQuery::setRowMark(long long row, bool marked)
{
    // A row outside the result is ignored.
    if (row >= 0 && row < static_cast<long long>(rows_.size()))
        setPageMark(rows_.crc(static_cast<size_t>(row)), marked);
}

void HistoryQuery::setPageMark(int32_t crc, bool marked)
{
    char value = marked ? 'T' : 'F';
    database_.SetMark(crc, std::string(1, value));
    // With an index result, the index takes the written mark from the journal; a statement's rows
    // are patched below instead.
    if (!fetched_) {
        database_.ApplyJournalToIndex();
        return;
    }
    // A statement's rows are a copy: every row of the page takes the mark,
    // as every row of it does in the table.
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_.crc(row) == crc)
            fetched_->setMark(rows_.rowNumbers()[row], value);
}

void HistoryQuery::showPageMarks(const std::vector<int32_t>& crcs, bool marked)
{
    // Nothing is written to the database here. An index result applies the journal; a fetched copy
    // has each row of the listed pages patched.
    if (!fetched_) {
        database_.ApplyJournalToIndex();
        return;
    }
    // A set keeps the test for each row constant-time, however many pages are listed.
    std::unordered_set<int32_t> pages(crcs.begin(), crcs.end());
    for (size_t row = 0; row < rows_.size(); ++row)
        if (pages.contains(rows_.crc(row)))
            fetched_->setMark(rows_.rowNumbers()[row], marked ? 'T' : 'F');
}

// No worker reads the index once the query is closed.
void HistoryQuery::close()
{
    cancelSearch();
    statements_.clear();
    if (onAboutToReset)
        onAboutToReset();
    // Everything is emptied between onAboutToReset and onReset, as in showResult, and isOpen()
    // stays false until the next successful run.
    rows_.clear();
    fetched_.reset();
    shownIndex_.reset();
    current_ = -1;
    open_ = false;
    if (onReset)
        onReset();
}

}  // namespace tw

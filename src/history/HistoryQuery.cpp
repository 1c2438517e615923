#include "history/HistoryQuery.h"

#include "lang/ErrorMessage.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "platform/CodePage.h"

namespace tw {
namespace {

// Clears a flag when the operation ends, also when it fails.
class BusyScope {
public:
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

HistoryQuery::~HistoryQuery() { Close(); }

std::string HistoryQuery::ComposeStatement(const std::string& sortKey, bool ascending, MarkMode markMode)
{
    std::string markClause = markMode == MarkMode::MarkedOnly     ? " and (mark='T')"
                             : markMode == MarkMode::UnmarkedOnly ? " and (mark='F')"
                                                                  : "";
    return "select * from tracewood where (withtitle = 1) and (dt between ? and ?) and (upper(item) like ?)" +
           markClause + " order by " + (sortKey == "url" ? "item" : "dt") + "  " + (ascending ? "asc" : "desc");
}

std::string HistoryQuery::PatternFor(const std::string& filterText) { return "%" + upperCase(filterText) + "%"; }

fb::Statement& HistoryQuery::statementFor(const std::string& text)
{
    auto& statement = statements_[text];
    if (!statement)
        statement = std::make_unique<fb::Statement>(database_.attachment(), database_.transaction(), text);
    return *statement;
}

void HistoryQuery::RunHistoryQuery()
{
    BusyScope busy(QueryBusy);
    if (readDateRange)
        readDateRange(startDate, stopDate);
    FirstRowCrc = LastRowCrc = 0;
    if (onAboutToReset)
        onAboutToReset();
    rows_.clear();
    current_ = -1;
    open_ = false;
    try {
        fb::Statement& s = statementFor(ComposeStatement(SortKey, SortAscending, markMode));
        s.bind(0, dateText(startDate, " 00:00:00"));
        s.bind(1, dateText(stopDate, " 23:59:59"));
        s.bind(2, FilterPattern);
        s.execute();
        while (s.fetch())
            rows_.append(static_cast<int32_t>(s.asInt(0)), s.textView(1), s.textView(2), static_cast<int>(s.asInt(3)),
                         static_cast<int>(s.asInt(4)), static_cast<int>(s.asInt(5)), s.textView(6));
        s.close();
    } catch (...) {
        // A statement that failed half-way is prepared afresh next time.
        statements_.clear();
        if (onReset)
            onReset();
        throw;
    }
    open_ = true;
    if (!rows_.empty()) {
        FirstRowCrc = rows_.crc(0);
        LastRowCrc = rows_.crc(rows_.size() - 1);
        current_ = 0;
    }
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
    bool hadRow = current_ >= 0;
    int32_t crc = currentCrc();
    RunHistoryQuery();
    if (hadRow)
        LocateByCrc(crc);
}

bool HistoryQuery::ApplyFilter(const std::string& filterText)
{
    if (!database_.isOpen()) {
        ShowDatabaseNotOpened();
        return false;
    }
    FilterPattern = PatternFor(filterText);
    RequeryKeepingRow();
    return true;
}

bool HistoryQuery::LocateByCrc(int32_t crc)
{
    BusyScope busy(QueryBusy);
    long long row = rows_.find(crc);
    if (row < 0)
        return false;
    setCurrentRow(row);
    return true;
}

void HistoryQuery::setCurrentRow(long long row)
{
    if (row < -1 || row >= static_cast<long long>(rows_.size()) || row == current_)
        return;
    current_ = row;
    if (onCurrentRowChanged)
        onCurrentRowChanged(current_);
}

int32_t HistoryQuery::currentCrc() const { return current_ >= 0 ? rows_.crc(static_cast<size_t>(current_)) : 0; }

void HistoryQuery::SetRowMark(long long row, bool marked)
{
    if (row < 0 || row >= static_cast<long long>(rows_.size()))
        return;
    database_.SetMark(rows_.crc(static_cast<size_t>(row)), marked ? "T" : "F");
    rows_.setMarked(static_cast<size_t>(row), marked);
}

void HistoryQuery::Close()
{
    statements_.clear();
    if (onAboutToReset)
        onAboutToReset();
    rows_.clear();
    current_ = -1;
    open_ = false;
    if (onReset)
        onReset();
}

}  // namespace tw

/*
 * Presents the history query's rows to a Qt table view as four columns (address, title, date,
 * mark) and reads each cell from the query's row store when it is asked for, so the model holds no
 * rows of its own. attach ties the query's reset callbacks to the model's reset, and beginReset
 * and endReset let a caller bracket a reset by hand. Header texts and hints live in the model and
 * can be replaced through setHeaderData.
 */
#include "history/ui/HistoryModel.h"

#include "history/HistoryQuery.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "platform/CodePage.h"

namespace tw {

// The mark column gets no hint, so headerData gives it no tooltip.
HistoryModel::HistoryModel(HistoryQuery& query, QObject* parent) : QAbstractTableModel(parent), query_(query)
{
    headers_[UrlColumn] = toQt(cp("Адрес"));
    headers_[TitleColumn] = toQt(cp("Название"));
    headers_[DtColumn] = toQt(cp("Дата"));
    headers_[MarkColumn] = toQt(cp("Метка"));
    hints_[UrlColumn] = toQt(cp("Для сортировки по адресу кликнуть мышью"));
    hints_[TitleColumn] = toQt(cp("Сортировка по названию не предусмотрена"));
    hints_[DtColumn] = toQt(cp("Для сортировки по дате кликнуть мышью"));
}

void HistoryModel::attach()
{
    // Views must learn of a reset before the query replaces its rows, or they keep indexes into
    // the old result; the callbacks stay set until the query drops them.
    query_.onAboutToReset = [this] { beginResetModel(); };
    query_.onReset = [this] { endResetModel(); };
}

void HistoryModel::beginReset() { beginResetModel(); }

void HistoryModel::endReset() { endResetModel(); }

// Only the first column's text changes: the rows, the current row and the
// selection stay.
void HistoryModel::setTwoLineView(bool on)
{
    if (twoLine_ == on)
        return;
    twoLine_ = on;
    if (int rows = rowCount(); rows > 0)
        emit dataChanged(index(0, UrlColumn), index(rows - 1, UrlColumn));
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(query_.rows().size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // The row check turns away an index that outlived a result which has since shrunk.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HistoryRows& rows = query_.rows();
    auto row = static_cast<size_t>(index.row());
    // The mark column answers only the check state, so it shows a box and no text.
    if (index.column() == MarkColumn) {
        if (role == Qt::CheckStateRole)
            return rows.marked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // Display and tooltip give the same text, so a cut-off cell shows its whole text on hover.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case UrlColumn:
        return toQt(twoLine_ ? rows.DtUrlTitle(row) : rows.Url(row));
    case TitleColumn:
        return toQt(rows.Title(row));
    case DtColumn:
        return toQt(rows.dt(row));
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // For example, the section DtColumn gives "dt".
    if (role == kFieldNameRole)
        return QString::fromLatin1(fieldName(section));
    if (role == Qt::ToolTipRole)
        return hints_[section].isEmpty() ? QVariant() : QVariant(hints_[section]);
    return role == Qt::DisplayRole ? QVariant(headers_[section]) : QVariant();
}

// The mark column shows a check box but is read only: marks change through
// Ins and the grid's menu, not by clicking the box.
Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const { return QAbstractTableModel::flags(index); }

void HistoryModel::rowChanged(int row)
{
    // Repaints every column of the one row, such as after its mark changes.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool HistoryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // EditRole counts as text too, ToolTipRole sets the hint; a vertical header, any other role or
    // a section out of range changes nothing and gives false.
    bool textRole = role == Qt::DisplayRole || role == Qt::EditRole;
    if (orientation != Qt::Horizontal || !(textRole || role == Qt::ToolTipRole) || section < 0 ||
        section >= ColumnCount)
        return false;
    (textRole ? headers_ : hints_)[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

const char* HistoryModel::fieldName(int column)
{
    switch (column) {
    case UrlColumn:
        return "Url";
    case TitleColumn:
        return "Title";
    case DtColumn:
        return "dt";
    case MarkColumn:
        return "mark";
    }
    // An unknown column gets an empty string, not null, so a caller can still pass it to
    // QString::fromLatin1.
    return "";
}

}  // namespace tw

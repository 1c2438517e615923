/*
 * Serves the explorer's cache file list to Qt views as a flat three-column table over a vector of
 * CacheFileInfo. Rows grow by append a batch at a time, shrink by removeEntry and vanish by clear,
 * each wrapped in the matching begin and end notifications so attached views stay in step. Edits
 * to the Name column go to onRename, whose answer becomes setData's result, while readOnly_ blocks
 * them. findPath looks rows up by full path, optionally ignoring case through the current code
 * page.
 */
#include "cache/ui/CacheFileModel.h"

#include "platform/CodePage.h"

#include <QDateTime>
#include <QLocale>

namespace tw {

CacheFileModel::CacheFileModel(QObject* parent) : QAbstractTableModel(parent) {}

int CacheFileModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children, which keeps the table flat.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int CacheFileModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CacheFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CacheFileInfo& file = entry(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Tooltips carry the same text as the cell, so a clipped name or date can be read in full.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Name:
        return toQt(file.name);
    case Date:
        return dateText(file.modified);
    // Columns run 0 to 2, so the default branch serves only Size.
    default:
        return toQt(FormatCacheFileSize(file.size));
    }
}

QString CacheFileModel::dateText(qint64 modified)
{
    QLocale locale;
    QDateTime time = QDateTime::fromSecsSinceEpoch(modified);
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time.time(), QLocale::LongFormat);
}

QVariant CacheFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* captions[ColumnCount] = {"Имя", "Дата", "Размер"};
    return toQt(cp(captions[section]));
}

Qt::ItemFlags CacheFileModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The editable flag and setData's guard test the same two conditions.
    return index.column() == Name && !readOnly_ ? flags | Qt::ItemIsEditable : flags;
}

bool CacheFileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (readOnly_ || role != Qt::EditRole || index.column() != Name || !onRename)
        return false;
    return onRename(index.row(), fromQt(value.toString()));
}

void CacheFileModel::append(std::vector<CacheFileInfo> batch)
{
    // An empty batch would give beginInsertRows a last row below its first, so it returns early.
    if (batch.empty())
        return;
    int first = rowCount();
    // With 10 rows and a batch of 3, rows 10 to 12 are announced.
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    for (CacheFileInfo& file : batch)
        entries_.push_back(std::move(file));
    endInsertRows();
}

void CacheFileModel::clear()
{
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void CacheFileModel::removeEntry(int row)
{
    beginRemoveRows({}, row, row);
    entries_.erase(entries_.begin() + row);
    endRemoveRows();
}

void CacheFileModel::renameEntry(int row, const std::string& path)
{
    CacheFileInfo& file = entries_[static_cast<size_t>(row)];
    file.path = path;
    file.name = NameOf(path);
    // Only the Name cell is announced as changed, since date and size stay the same.
    emit dataChanged(index(row, Name), index(row, Name));
}

int CacheFileModel::findPath(const std::string& path, bool ignoreCase) const
{
    // The wanted path is lowered once and each candidate per comparison; the scan is linear and
    // the first match wins.
    std::string wanted = ignoreCase ? CodePage::current().lower(path) : path;
    for (size_t row = 0; row < entries_.size(); ++row) {
        const std::string& candidate = entries_[row].path;
        if ((ignoreCase ? CodePage::current().lower(candidate) : candidate) == wanted)
            return static_cast<int>(row);
    }
    return -1;
}

}  // namespace tw

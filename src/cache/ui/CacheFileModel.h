#pragma once
// The explorer's file list: name, date and size of each listed cache file,
// in the order the folders were read. Rows are appended a batch at a time.
#include "cache/CacheListing.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace tw {

class CacheFileModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Date, Size, ColumnCount };

    explicit CacheFileModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edited name goes to `onRename`, which renames the file and, when
    // that succeeded, the entry.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Nothing is written while long work owns the history.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // A modification time in the system's short date and long time formats.
    static QString dateText(qint64 modified);
    const CacheFileInfo& entry(int row) const { return entries_[static_cast<size_t>(row)]; }
    const std::vector<CacheFileInfo>& entries() const { return entries_; }
    void append(std::vector<CacheFileInfo> batch);
    void clear();
    void removeEntry(int row);
    void renameEntry(int row, const std::string& path);
    // The first row whose full path is `path`, -1 when none.
    int findPath(const std::string& path, bool ignoreCase) const;

    std::function<bool(int row, const std::string& newName)> onRename;

private:
    std::vector<CacheFileInfo> entries_;
    bool readOnly_ = false;
};

}  // namespace tw

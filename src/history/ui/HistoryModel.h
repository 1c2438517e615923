#pragma once
// The grid's view of the history query's fetched rows. It keeps no copy of
// the rows: every cell is computed from HistoryRows when it is painted.
#include <QAbstractTableModel>

namespace tw {

class HistoryQuery;

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { UrlColumn = 0, TitleColumn = 1, DtColumn = 2, MarkColumn = 3, ColumnCount = 4 };

    explicit HistoryModel(HistoryQuery& query, QObject* parent = nullptr);

    // Takes the query's reset notifications itself, where no window
    // context relays them (benchmarks).
    void attach();
    // Before and after the query replaces its rows.
    void beginReset();
    void endReset();
    // The row's cells changed in the query's rows (its mark).
    void rowChanged(int row);
    // One column with date, address and title on two lines instead of four.
    void setTwoLineView(bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // The query field each column shows, answered under kFieldNameRole; a
    // language file addresses the header by it ("DisplayLabel.Url").
    static const char* fieldName(int column);

private:
    HistoryQuery& query_;
    bool twoLine_ = false;
    QString headers_[ColumnCount];
    QString hints_[ColumnCount];
};

}  // namespace tw

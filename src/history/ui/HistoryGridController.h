#pragma once
// The History tab: the filter bar (filter box, date range) and the grid over
// the history query, with the recent filters that the filter box offers.
#include "settings/RecentLists.h"

#include <QObject>

#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QTableView;
class QWidget;

namespace tw {

class AppContext;
class HistoryModel;

class HistoryGridController : public QObject {
    Q_OBJECT

public:
    // The filter panel goes onto `toolbar`, the grid into `gridPanel`.
    HistoryGridController(AppContext& context, QWidget* window, QWidget* toolbar, QWidget* gridPanel);

    HistoryModel* model() { return model_; }
    std::vector<std::string>& recentFilters() { return recentFilters_; }

    // A tool button of another subsystem at the start of the filter bar.
    void addToolButton(QWidget* button);
    // The recent filters from the settings read at start-up, and back into
    // them at close.
    void fillRecentLists();
    void storeRecentLists();
    void focusGrid();

    // The filter box's text applied to the grid.
    void ApplyFilter(const std::string& filterText);

signals:
    // The user clicked a row with the left button alone.
    void rowClicked();

private:
    void buildWidgets(QWidget* toolbar, QWidget* gridPanel);
    void onDatabaseOpened();
    void onDatabaseAboutToClose();
    void showCurrentRowInGrid(long long row);
    void showQueryDates();

    AppContext& context_;
    QComboBox* eFilter_ = nullptr;
    QDateEdit* eStartDate_ = nullptr;
    QDateEdit* eStopDate_ = nullptr;
    QTableView* DBGrid_ = nullptr;
    QWidget* toolbar_ = nullptr;
    HistoryModel* model_ = nullptr;
    std::vector<std::string> recentFilters_;
};

}  // namespace tw

#pragma once
// The filter bar: the filter box with its remembered filters and its menu,
// the filter button of the manual mode, and the two date pickers with
// their ready-made ranges. It decides when the box's text and the range
// become a new history query.
#include "list/DateRanges.h"
#include "list/RecentFilters.h"
#include "settings/Settings.h"

#include <QList>
#include <QObject>

#include <string>
#include <string_view>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QMenu;
class QToolButton;
class QWidget;

namespace tw {

class AppContext;
class HistoryGridController;

class FilterBarController : public QObject {
    Q_OBJECT

public:
    FilterBarController(AppContext& context, HistoryGridController& grid, QWidget* window, QWidget* toolbar);

    // The recent filters from the settings read at start-up, and back.
    void fillRecentFilters();
    void storeRecentFilters();

    // The box's text and the pickers' range applied to the grid, keeping
    // the current row.
    void ApplyFilter();
    void RememberFilter(const std::string& text);
    void ForgetFilter(const std::string& text);
    void DateRangeSelected();
    void DateRangeFiltered();
    void DateRangeClear();
    bool applyRangeToExplorer() const { return applyRangeToExplorer_; }
    // The range the pickers show now.
    DateRange dateRange() const;
    // Stops watching the widgets and the search of the typed text (the
    // window is going).
    void detach();
    // The date pickers as the view option and the toolbar's width allow.
    void LayOutFilterBar();

signals:
    // Enter in the filter box: the browser shows the current row.
    void showCurrentRowRequested();
    // A query ran from the filter bar (the explorer refreshes its files).
    void filterApplied();
    void applyRangeToExplorerChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets(QWidget* window, QWidget* toolbar);
    void watchCalendars();
    void createFilterMenu(QWidget* window);
    void createDateMenus(QWidget* window);
    QMenu* dateMenu(QWidget* window, const char* name, bool setsStart, const char* suffix, const char* rangeSuffix);
    void onDatabaseOpened();
    void onHistoryIndexReady();
    void onSettingChanged(SettingId id);
    void eFilterChange();
    void filterAsYouType();
    void showTypedResult(uint64_t generation);
    void cancelTypedFilter();
    void eFilterKeyEnter();
    void eStopDateChange();
    void calendarOpened();
    void calendarClosed();
    // Sets the pickers without counting it as the user's change.
    void setRange(DateRange range);
    void setStart(QDate date) { setRange({date, dateRange().stop}); }
    void setStop(QDate date) { setRange({dateRange().start, date}); }
    void clearFilterText();
    void showRangeOf(const std::vector<std::string_view>& dates);
    void showRecentFilters();
    void followToday();
    void readRange(QDate& start, QDate& stop);
    QDate tableDate(bool latest);
    void toggleApplyRangeToExplorer();

    AppContext& context_;
    HistoryGridController& grid_;
    QComboBox* eFilter_ = nullptr;
    QToolButton* bFiltering_ = nullptr;
    QDateEdit* eStartDate_ = nullptr;
    QDateEdit* eStopDate_ = nullptr;
    QWidget* dateWidgets_[4] = {};
    QWidget* toolbar_ = nullptr;
    // Below this toolbar width the labels "с" and "по" give way.
    static constexpr int kLabelsMinWidth = 300;
    QAction* applyToExplorer_[2] = {};
    // The widgets whose events the bar follows: the toolbar, the filter box,
    // its line edit, its list's window and the two calendars.
    QList<QObject*> watched_;
    QObject* filterList_ = nullptr;
    QObject* calendars_[2] = {};
    RecentFilters recent_;
    bool calendarOpen_ = false;
    DateRange rangeAtOpening_;
    // The start date shown since the database opened, until the index can
    // tell the earliest visit.
    QDate startAtOpening_;
    QDate lastToday_;
    bool applyRangeToExplorer_ = true;
};

}  // namespace tw

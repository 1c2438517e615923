#pragma once
// The history grid: the rows of the history query, the current row and the
// selection, the status line, sorting by a click on a column's title, the
// grid's menu with copying, marking and deleting from the history.
#include "list/GridColumns.h"
#include "list/GridCommands.h"
#include "list/Marks.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QWidget;

namespace tw {

class AppContext;
class HistoryModel;
class SortHeader;

class HistoryGridController : public QObject {
    Q_OBJECT

public:
    // The grid goes into `gridPanel`, the selection status into
    // `statusText`.
    HistoryGridController(AppContext& context, QWidget* window, QWidget* gridPanel, QLabel* statusText);
    // Puts another subsystem's command into the grid's menu in the place
    // that its name has there, and makes its key work in the grid.
    void placeMenuItem(QAction* action);

    HistoryModel* model() { return model_; }
    QTableView* grid() { return DBGrid_; }
    void focusGrid();

    // The selected rows of the result, in result order.
    std::vector<long long> selectedRows() const;
    void NoSelectionNotice();
    std::string CurrentRowUrl() const;
    void clearSelection();
    // The status line under the grid: a selection count (the grid's own, or
    // the explorer's file list) or the count of files deleted so far.
    void showSelectionStatus(long long selected, long long total, long long position);
    void showDeletedCount(int count);
    // Says the status line's text again in the language loaded since.
    void refreshStatusLanguage();
    // "Открыть выделенные web-страницы внешним браузером" on the grid's toolbar.
    QWidget* externalBrowserButton() { return bExternalBrowser2_; }
    void DeleteSelectedFromHistory();
    void SelectAll();
    void CopyUrlToClipboard();
    void ToggleCurrentMark();
    void setMarkMode(bool markedOnly, bool on);
    void MarkSelected(bool marked);
    void OpenSelectedExternally();
    void SaveMarked();
    void LoadMarked();
    // Stops a running "Отметить выделенные" / "Снять отметку с выделенных";
    // false when none runs.

    // The columns as the window's layout gives them; kept for the grid of
    // the next database too.
    void applyColumnLayout(const GridColumnLayout& layout);
    // Date, address and title on two lines in the first column.
    void setTwoLineView(bool on);
    // What the grid's own parts take from a grid half `gridHalfWidth` wide.
    GridColumnMeasures columnMeasures(int gridHalfWidth) const;
    // The widths of the address, title and date columns now.
    void columnWidths(int& url, int& title, int& dt) const;
    // Whole rows: the pixels by which the grid's height exceeds them.
    int partialRowPixels() const;
    // The rows the grid has room for (never fewer than a screenful's worth
    // when it has not been laid out yet).
    size_t rowsInView() const;

signals:
    // The browser is to show the query's current row.
    void showCurrentRowRequested();
    void balloonRequested(const std::string& text);
    void dateRangeBySelectedRequested();
    // The selected rows, or the address bar's address (Ctrl+Enter), go to
    // the external browser.
    void openExternallyRequested(const std::vector<long long>& rows);
    void openAddressExternallyRequested();
    // The user sized a column (not the layout).
    void columnWidthsChangedByUser();
    // A mark was toggled: the mark column is to be shown.
    void markColumnWanted();
    // A plain click on a row: the explorer follows it.
    void rowClicked();
    // The grid took the keyboard focus.
    void gridFocused();
    // The mark mode changed: the filter bar runs the query.
    void filterRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus(std::function<std::string()> text);
    void buildWidgets(QWidget* gridPanel);
    void createMenu(QWidget* window);
    void onDatabaseOpened();
    void onDatabaseAboutToClose();
    void showCurrentRowInGrid(long long row);
    void deletedFromHistory(bool keepRow, int32_t keepCrc, const std::string& failure);
    void markWritten(int32_t crc, bool marked, const std::string& failure);
    void DBGridTitleClick(int column);
    void updateStatusLine();
    void gridKeyPressed(int key, Qt::KeyboardModifiers modifiers);
    void selectCurrentRowOnly();
    void requeryKeepingRow();
    void keepViewOverIndexSwitch();
    void restoreViewAfterIndexSwitch();
    std::string chooseMarkList(bool save);
    void showTitleHint(const std::string& text);

    AppContext& context_;
    QTableView* DBGrid_ = nullptr;
    SortHeader* header_ = nullptr;
    QLabel* pDBGridSatatusCaption_ = nullptr;
    std::function<std::string()> statusText_;
    QMenu* menuGrid_ = nullptr;
    QWidget* bExternalBrowser2_ = nullptr;
    QAction* showMarkedOnly_ = nullptr;
    QAction* showUnMarkedOnly_ = nullptr;
    HistoryModel* model_ = nullptr;
    SortArrows arrows_;
    bool deleteNoAsk_ = false;
    // The Ins writes of a page not yet shown: the mark the newest asks for.
    struct PendingMark {
        bool marked = false;
        int writes = 0;
    };
    std::unordered_map<int32_t, PendingMark> pendingMarks_;
    // The file each mark-list dialog chose last, offered again in this run.
    std::string lastSavedList_;
    std::string lastLoadedList_;
    // Set by the keys after which the browser follows the new current row.
    bool followRowPending_ = false;
    GridColumnLayout columnLayout_;
    bool twoLines_ = false;
    // Set while the layout sizes the columns: not the user's sizing.
    bool LayoutInProgress = false;
    // The scroll position and the selected pages while the first rows
    // shown at start give way to the whole result.
    struct KeptView {
        int scroll = 0;
        std::vector<int32_t> selected;
    };
    std::optional<KeptView> keptView_;
};

}  // namespace tw

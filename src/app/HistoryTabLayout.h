#pragma once
// The panel tree of the "История" tab: the grid half at the left and the
// browser half at the right of a collapsible splitter, each with a toolbar
// on top and a bottom area under a splitter of its own. Subsystems put
// their widgets into the named panels; the panels keep the component names
// that language files and the layout's settings refer to.
#include <QObject>

class QBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QWidget;

namespace tw {

class HistoryTabLayout : public QObject {
    Q_OBJECT

public:
    explicit HistoryTabLayout(QWidget* historyPage);

    // The History tab is the window's current tab.
    bool isCurrentTab() const;

    // Each panel has a box layout of its own for the widgets put into it.
    QWidget* gridToolbar() { return pToolbar1_; }      // queue button, filter bar
    QWidget* gridPanel() { return pDBGrid2_; }         // the grid
    QWidget* explorerPanel() { return pCacheBrowser_; }  // the cache explorer
    // The status line's button "Вид" and its text, shared by the grid, the
    // explorer and the deletions.
    QPushButton* viewSettingsButton() { return bViewSettings_; }
    QLabel* gridStatusText() { return pDBGridSatatusCaption_; }
    QWidget* browserToolbar() { return pToolbar2_; }   // address bar and browser buttons
    QWidget* browserPanel() { return pWebBrowser2_; }  // the browser control
    QWidget* pageTextPanel() { return pWebBrowser3_; } // page text and browser status bar

    // A button before, or after, everything else on the grid's toolbar.
    void putFirstOnGridToolbar(QWidget* button);
    void putLastOnGridToolbar(QWidget* button);

    QSplitter* halves() { return Splitter_; }
    QSplitter* gridSplitter() { return Splitter3_; }
    QSplitter* browserSplitter() { return Splitter1_; }
    QWidget* gridHalf() { return pDBGrid1_; }
    QWidget* browserHalf() { return pWebBrowser1_; }

    // The grid half's width; the browser half takes the rest.
    int gridHalfWidth() const;
    void setGridHalfWidth(int width);
    // Maximised: the grid half collapsed, the browser fills the tab.
    bool browserMaximized() const;
    void setBrowserMaximized(bool on);
    // The narrowest grid half that the splitter leaves open.
    void setMinGridWidth(int width);

    // The explorer above the grid's status line, `height` pixels high when
    // shown; hidden, only the status line is left under the grid.
    void setExplorerHeight(int height, bool shown);
    int explorerHeight() const;
    // The page text above the browser's status bar, likewise.
    void setTextViewHeight(int height, bool shown);
    int textViewHeight() const;
    int statusLineHeight() const;
    int browserStatusBarHeight() const;

signals:
    // The button on the splitter between the halves.
    void maximizeToggleClicked();
    // The user moved the splitter over the explorer or over the page text.
    void explorerSplitterMoved();
    void textViewSplitterMoved();

private:
    void fixBottomArea(QSplitter* splitter, QWidget* area, int wanted, bool open);

    QWidget* pDBGrid1_;
    QWidget* pWebBrowser1_;
    QWidget* pDBGrid3_;
    QWidget* pToolbar1_;
    QWidget* pDBGrid2_;
    QWidget* pCacheBrowser_;
    QWidget* pDBGridSatatus_;
    QPushButton* bViewSettings_;
    QLabel* pDBGridSatatusCaption_;
    QWidget* pToolbar2_;
    QWidget* pWebBrowser2_;
    QWidget* pWebBrowser3_;
    QSplitter* Splitter_;
    QSplitter* Splitter3_;
    QSplitter* Splitter1_;
};

// A panel named `name` whose box layout runs in `direction` without margins.
QWidget* NamedPanel(const char* name, bool horizontal);

}  // namespace tw

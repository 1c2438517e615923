#pragma once
// The arrangement of the "История" tab and the view options of "Внешний
// вид": which columns and panels show, the grid half's width beside the
// browser, the heights of the explorer and the page text, the columns'
// widths, and switching the embedded browser off and on. The remembered
// sizes go back into the settings at close.
#include "list/GridColumns.h"
#include "settings/Settings.h"

#include <QObject>
#include <QSize>

#include <vector>

class QAction;
class QCheckBox;
class QMainWindow;

namespace tw {

class AppContext;
class CacheExplorerController;
class HistoryGridController;
class HistoryTabLayout;
class TViewSettings;
class ViewerController;

class LayoutController : public QObject {
    Q_OBJECT

public:
    LayoutController(AppContext& context, QMainWindow* window, HistoryTabLayout& layout, HistoryGridController& grid,
                     ViewerController& viewer, CacheExplorerController& explorer);

    TViewSettings* viewSettings() { return viewSettings_; }
    int MinGridWidth() const { return minGridWidth_; }

    // Start-up, once the settings are read: the options restored into their
    // boxes without running their handlers, and the remembered sizes.
    void start();
    // The window is shown: the bottom areas as the options say (the first
    // time) and the columns fitted to the real width.
    void FormShow();
    // Start-up: the window where AppLeft and AppTop put it (both non-zero),
    // else centred on the desktop; a zero AppWidth or AppHeight keeps
    // `designed`.
    void applyWindowGeometry(QSize designed);
    // Close: the remembered sizes, the window's place and size among them,
    // into the settings.
    void storeLayout();

    void ApplyGridLayout(bool recompute);
    void ResetLayout();
    void bViewSettingsClick();
    // F4 and the button on the splitter: the browser half fills the tab or
    // gives the grid half its width back.
    void toggleBrowserMaximized();
    // Ticks an option as the user would, running its handler.
    void tick(QCheckBox* box, bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Option {
        QCheckBox* box;
        SettingId setting;
        void (LayoutController::*handler)();
    };

    void createOptionActions();
    void optionToggled(const Option& option, bool on);
    void columnOptionClick() { ApplyGridLayout(true); }
    void cbShowFilterClick();
    void cbSwitchWebBrowserClick();
    void cbCacheBrowserClick();
    void SwitchEmbeddedBrowser(bool on);
    void pageTextWithoutBrowser();
    void rememberUserColumnWidths();
    void snapHeightToRows();
    GridColumnOptions columnOptions() const;
    bool windowShown() const;

    AppContext& context_;
    QMainWindow* window_;
    HistoryTabLayout& layout_;
    HistoryGridController& grid_;
    ViewerController& viewer_;
    CacheExplorerController& explorer_;
    TViewSettings* viewSettings_;
    std::vector<Option> options_;

    int minGridWidth_ = 224;
    int RememberedGridWidth = 450;
    int ExplorerHeight = 176;
    int TextViewHeight = 176;
    bool shownOnce_ = false;
    // The page text's area is open (its height is the user's to keep).
    bool pageTextOpen_ = false;
    int snappedHeight_ = -1;
};

}  // namespace tw

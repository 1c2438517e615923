/*
 * Keeps the History tab's arrangement and the view options in step with the settings. The
 * constructor binds each option box to its setting and handler, and wires the splitters, the
 * viewer and the explorer. Calls run in this order: start() restores the boxes quietly once the
 * settings are read, FormShow() opens the bottom areas on the first show, and storeLayout() writes
 * the remembered sizes back at close. Between these, RememberedGridWidth, ExplorerHeight and
 * TextViewHeight hold each panel's last size while it is closed or collapsed. Resize events refit
 * the grid's columns through ApplyGridLayout.
 */
#include "app/LayoutController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "app/HistoryTabLayout.h"
#include "app/TViewSettings.h"
#include "cache/ui/CacheExplorerController.h"
#include "history/ui/HistoryGridController.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"
#include "settings/SettingsTable.h"
#include "viewer/ui/ViewerController.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>

namespace tw {
namespace {

constexpr int kDefaultPanelHeight = 176;
constexpr int kDefaultDirectoryWidth = 134;
// Used as the window's minimum height and as the floor below which snapping to whole rows will not
// shrink the window.
constexpr int kLowestWindow = 205;

// The setting's spec must hold an int member pointer, or std::get throws std::bad_variant_access;
// ShowCacheExplorer is handled outside this in both start() and optionToggled().
int& field(Settings& settings, SettingId id)
{
    return settings.*std::get<int Settings::*>(SpecOf(id).field);
}

// All three widths 0 means the user has sized no column.
bool hasUserColumnWidths(const Settings& s)
{
    return s.UrlColumnWitdh != 0 || s.TitleColumnWitdh != 0 || s.DateColumnWitdh != 0;
}

}  // namespace

LayoutController::LayoutController(AppContext& context, QMainWindow* window, HistoryTabLayout& layout,
                                   HistoryGridController& grid, ViewerController& viewer,
                                   CacheExplorerController& explorer)
    : QObject(window), context_(context), window_(window), layout_(layout), grid_(grid), viewer_(viewer),
      explorer_(explorer), viewSettings_(new TViewSettings(window))
{
    TViewSettings& v = *viewSettings_;
    using L = LayoutController;
    // Each entry ties a box to the setting its state is stored in and to the handler run after the
    // store.
    options_ = {
        {v.cbShowUrl, SettingId::ShowUrl, &L::columnOptionClick},
        {v.cbShowTitle, SettingId::ShowTitle, &L::columnOptionClick},
        {v.cbShowDt, SettingId::ShowDt, &L::columnOptionClick},
        {v.cbShowMark, SettingId::ShowMark, &L::columnOptionClick},
        {v.cbDBGridHeightAlign, SettingId::DBGridHeightAlign, &L::columnOptionClick},
        {v.cbShowDateRange, SettingId::ShowDateRange, &L::cbShowFilterClick},
        {v.cbSwitchWebBrowser, SettingId::EmbeddedWebBrowser, &L::cbSwitchWebBrowserClick},
        {v.cbCacheBrowser, SettingId::ShowCacheExplorer, &L::cbCacheBrowserClick},
        {v.cbCacheFileAsText, SettingId::CacheFileAsText, &L::cbCacheBrowserClick},
        {v.cbGroupBySite, SettingId::GroupBySite, &L::cbCacheBrowserClick},
    };
    for (const Option& option : options_)
        connect(option.box, &QCheckBox::toggled, this, [this, option](bool on) { optionToggled(option, on); });
    createOptionActions();
    connect(v.bReset, &QPushButton::clicked, this, &LayoutController::ResetLayout);
    connect(&layout_, &HistoryTabLayout::maximizeToggleClicked, this, &LayoutController::toggleBrowserMaximized);
    connect(&viewer_, &ViewerController::maximizeToggleRequested, this, &LayoutController::toggleBrowserMaximized);
    connect(&viewer_, &ViewerController::browserStartSettled, this, &LayoutController::pageTextWithoutBrowser);
    connect(&layout_, &HistoryTabLayout::explorerSplitterMoved, this,
            [this] { ExplorerHeight = layout_.explorerHeight(); });
    connect(&layout_, &HistoryTabLayout::textViewSplitterMoved, this,
            [this] { TextViewHeight = layout_.textViewHeight(); });
    connect(layout_.halves(), &QSplitter::splitterMoved, this, [this](int position) {
        // Position 0 means the grid half is collapsed: its toolbar hides, and that zero is not
        // kept as the width to give back.
        layout_.gridToolbar()->setVisible(position > 0);
        if (position > 0)
            RememberedGridWidth = position;
    });
    connect(&grid_, &HistoryGridController::columnWidthsChangedByUser, this,
            &LayoutController::rememberUserColumnWidths);
    connect(&grid_, &HistoryGridController::markColumnWanted, this, [this] { tick(viewSettings_->cbShowMark, true); });
    connect(&explorer_, &CacheExplorerController::explorerShown, this, [this] {
        // Ticked quietly so the explorer, already shown, is not set visible a second time through
        // cbCacheBrowserClick.
        TViewSettings::setQuietly(viewSettings_->cbCacheBrowser, true);
        layout_.setExplorerHeight(ExplorerHeight, true);
    });
    // Both filters feed eventFilter: the half's resizes and the rows area's resizes (a scroll bar
    // coming or going) both refit the columns.
    layout_.gridHalf()->installEventFilter(this);
    grid_.grid()->viewport()->installEventFilter(this);
}

// The keys of the options invert their boxes, as a click would.
void LayoutController::createOptionActions()
{
    for (const Option& option : options_) {
        QCheckBox* box = option.box;
        // The action takes the box's object name, so the window key that the action table gives
        // that name toggles this box.
        QAction* action = CreateAction(box->objectName().toLatin1().constData(), window_);
        // Toggling emits toggled, so the setting and the handler follow just as for a mouse click.
        connect(action, &QAction::triggered, box, [box] { box->toggle(); });
    }
    connect(CreateAction("SplitterMaximize", window_), &QAction::triggered, this,
            &LayoutController::toggleBrowserMaximized);
}

void LayoutController::start()
{
    Settings& s = context_.settings();
    // A URL box whose size hint is 17 pixels high gives a minimum of 200, any other height 224.
    minGridWidth_ = viewSettings_->cbShowUrl->sizeHint().height() == 17 ? 200 : 224;
    layout_.setMinGridWidth(minGridWidth_);
    window_->setMinimumSize(minGridWidth_ + 1, kLowestWindow);
    // The explorer's box always starts unticked here; it is ticked only when the explorer reports
    // itself shown.
    for (const Option& option : options_)
        TViewSettings::setQuietly(option.box, option.setting != SettingId::ShowCacheExplorer &&
                                                  field(s, option.setting) == 1);
    (s.DBGridView == 1 ? viewSettings_->rbTwoLines : viewSettings_->rbOneLine)->setChecked(true);
    ExplorerHeight = s.CacheBrowserHeight;
    TextViewHeight = s.CacheFileAsTextHeight;
    RememberedGridWidth = s.DBGridWidth;
    layout_.setGridHalfWidth(RememberedGridWidth);
    grid_.setTwoLineView(s.DBGridView == 1);
    // The columns are first fitted to the remembered width; user widths then replace them, but
    // only in the one-line view.
    GridColumnLayout columns = LayOutGridColumns(columnOptions(), grid_.columnMeasures(RememberedGridWidth), true);
    if (hasUserColumnWidths(s) && s.DBGridView != 1) {
        columns.url = s.UrlColumnWitdh;
        columns.title = s.TitleColumnWitdh;
        columns.dt = s.DateColumnWitdh;
    }
    grid_.applyColumnLayout(columns);
    // The quiet restore ran no handler, so the date range's listeners are told of its value here.
    context_.notifySettingChanged(SettingId::ShowDateRange);
}

void LayoutController::FormShow()
{
    if (!shownOnce_) {
        shownOnce_ = true;
        // A browser that start-up creates after the first paint shows the
        // page text once it is there.
        bool pageText =
            viewSettings_->cbCacheFileAsText->isChecked() && (viewer_.browser() || viewer_.browserExpected());
        TViewSettings::setQuietly(viewSettings_->cbCacheFileAsText, pageText);
        context_.settings().CacheFileAsText = pageText ? 1 : 0;
        layout_.setExplorerHeight(ExplorerHeight, viewSettings_->cbCacheBrowser->isChecked());
        layout_.setTextViewHeight(TextViewHeight, pageText);
        pageTextOpen_ = pageText;
        // The width is set again on the first show, when the splitter has its real size.
        if (context_.settings().EmbeddedWebBrowser == 1)
            layout_.setGridHalfWidth(RememberedGridWidth);
    }
    ApplyGridLayout(false);
}

void LayoutController::storeLayout()
{
    Settings& s = context_.settings();
    // Collapsed or without a browser, the splitter's width is not the user's, so the remembered
    // width is stored instead.
    bool gridHalfAsShown = viewer_.browser() && !layout_.browserMaximized();
    s.DBGridWidth = gridHalfAsShown ? layout_.gridHalfWidth() : RememberedGridWidth;
    // A height no taller than the status line means the explorer's area is not really open, so the
    // last real height is kept.
    if (viewSettings_->cbCacheBrowser->isChecked() && layout_.explorerHeight() > layout_.statusLineHeight())
        ExplorerHeight = layout_.explorerHeight();
    if (viewSettings_->cbCacheFileAsText->isChecked())
        TextViewHeight = layout_.textViewHeight();
    s.CacheBrowserHeight = ExplorerHeight;
    s.CacheFileAsTextHeight = TextViewHeight;
    s.AppLeft = window_->pos().x();
    s.AppTop = window_->pos().y();
    s.AppWidth = window_->width();
    s.AppHeight = window_->height();
}

void LayoutController::applyWindowGeometry(QSize designed)
{
    const Settings& s = context_.settings();
    // A zero in either setting keeps the designed value for that side only; for example, AppWidth
    // 0 and AppHeight 600 with a designed 900×700 give 900×600.
    QSize size(s.AppWidth ? s.AppWidth : designed.width(), s.AppHeight ? s.AppHeight : designed.height());
    window_->resize(size);
    // Both must be non-zero: a saved left of 0 with any top centres the window.
    if (s.AppLeft != 0 && s.AppTop != 0) {
        window_->move(s.AppLeft, s.AppTop);
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desktop = screen->availableGeometry();
        // For example, a 1920×1040 desktop at (0,0) and an 800×600 window give (560, 220).
        window_->move(desktop.x() + (desktop.width() - size.width()) / 2,
                      desktop.y() + (desktop.height() - size.height()) / 2);
    }
}

void LayoutController::optionToggled(const Option& option, bool on)
{
    if (option.setting == SettingId::ShowCacheExplorer)
        context_.settings().ShowCacheExplorer = on;
    else
        field(context_.settings(), option.setting) = on ? 1 : 0;
    (this->*option.handler)();
}

void LayoutController::tick(QCheckBox* box, bool on)
{
    // When the box already matches, no toggled signal comes and no handler runs.
    if (box->isChecked() != on)
        box->setChecked(on);
}

GridColumnOptions LayoutController::columnOptions() const
{
    GridColumnOptions o;
    o.url = viewSettings_->cbShowUrl->isChecked();
    o.title = viewSettings_->cbShowTitle->isChecked();
    o.dt = viewSettings_->cbShowDt->isChecked();
    o.mark = viewSettings_->cbShowMark->isChecked();
    o.twoLines = context_.settings().DBGridView == 1;
    return o;
}

// Once the user has sized a column, the columns keep their widths when the
// window or the panels change; switching a column on or off fits them once.
void LayoutController::ApplyGridLayout(bool recompute)
{
    const Settings& s = context_.settings();
    // Fitting happens when a column was switched on or off, or while the user has sized no column.
    bool fit = recompute || !hasUserColumnWidths(s);
    int width = layout_.gridHalfWidth();
    // A collapsed or not yet laid out grid half has no width to fit, so the columns are left as
    // they are.
    if (width <= 0)
        return;
    grid_.applyColumnLayout(LayOutGridColumns(columnOptions(), grid_.columnMeasures(width), fit));
    if (viewSettings_->cbDBGridHeightAlign->isChecked())
        snapHeightToRows();
}

// The window loses the part of a row at the grid's bottom, so the grid
// shows whole rows; never while maximised, and once per height.
void LayoutController::snapHeightToRows()
{
    // The remembered height stops a loop: the resize below fires another resize event, which comes
    // back here and stops on the equal height.
    if (window_->isMaximized() || window_->isFullScreen() || window_->height() == snappedHeight_)
        return;
    int excess = grid_.partialRowPixels();
    // For example, a 700-pixel window with 13 pixels of partial row becomes 687; a result under
    // kLowestWindow leaves the height alone.
    if (excess <= 0 || window_->height() - excess < kLowestWindow)
        return;
    snappedHeight_ = window_->height() - excess;
    window_->resize(window_->width(), snappedHeight_);
}

void LayoutController::rememberUserColumnWidths()
{
    Settings& s = context_.settings();
    grid_.columnWidths(s.UrlColumnWitdh, s.TitleColumnWitdh, s.DateColumnWitdh);
}

void LayoutController::cbShowFilterClick() { context_.notifySettingChanged(SettingId::ShowDateRange); }

void LayoutController::cbSwitchWebBrowserClick()
{
    // Before the first show only the setting changes (optionToggled stored it), and FormShow acts
    // on it.
    if (shownOnce_)
        SwitchEmbeddedBrowser(viewSettings_->cbSwitchWebBrowser->isChecked());
}

// The browser that start-up was to create is not there (its module could
// not be loaded, or the history did not open): the page text cannot show.
void LayoutController::pageTextWithoutBrowser()
{
    if (viewer_.browser() || context_.settings().EmbeddedWebBrowser != 1 ||
        !viewSettings_->cbCacheFileAsText->isChecked())
        return;
    TViewSettings::setQuietly(viewSettings_->cbCacheFileAsText, false);
    context_.settings().CacheFileAsText = 0;
    layout_.setTextViewHeight(TextViewHeight, false);
    pageTextOpen_ = false;
}

// Off, the grid half's width is remembered; on again, it is given back and
// the browser shows the current row.
void LayoutController::SwitchEmbeddedBrowser(bool on)
{
    if (!on) {
        // While maximised the grid half is collapsed, so the width remembered before that is kept.
        if (!layout_.browserMaximized())
            RememberedGridWidth = layout_.gridHalfWidth();
        if (viewSettings_->cbCacheFileAsText->isChecked())
            TextViewHeight = layout_.textViewHeight();
        viewer_.setBrowserEnabled(false);
    } else {
        // The browser is enabled before its width and page text come back, since both need it.
        viewer_.setBrowserEnabled(true);
        layout_.gridToolbar()->show();
        layout_.setGridHalfWidth(RememberedGridWidth);
        if (viewSettings_->cbCacheFileAsText->isChecked()) {
            viewer_.setPageTextShown(true, false);
            layout_.setTextViewHeight(TextViewHeight, true);
            pageTextOpen_ = true;
        }
    }
    viewer_.ShowCurrentRow();
    if (layout_.isCurrentTab())
        grid_.focusGrid();
    ApplyGridLayout(false);
}

// The explorer, the page text and the grouping by site: each panel's height
// is remembered when it closes and given back when it opens.
void LayoutController::cbCacheBrowserClick()
{
    TViewSettings& v = *viewSettings_;
    bool shown = windowShown();
    // A panel closing now was open until now: its height is the user's.
    if (!v.cbCacheBrowser->isChecked() && shown && layout_.explorerPanel()->isVisible() &&
        layout_.explorerHeight() > layout_.statusLineHeight())
        ExplorerHeight = layout_.explorerHeight();
    if (!v.cbCacheFileAsText->isChecked() && shown && pageTextOpen_ &&
        layout_.textViewHeight() > layout_.browserStatusBarHeight())
        TextViewHeight = layout_.textViewHeight();
    bool pageText = v.cbCacheFileAsText->isChecked();
    // Page text asked for without a browser is refused: the box goes off quietly, and only after
    // the first show does the viewer show its message.
    if (pageText && !viewer_.browser()) {
        if (shownOnce_)
            viewer_.setPageTextShown(true, false);  // tells why it cannot
        TViewSettings::setQuietly(v.cbCacheFileAsText, false);
        context_.settings().CacheFileAsText = 0;
        pageText = false;
    }
    bool explorer = v.cbCacheBrowser->isChecked();
    explorer_.setExplorerVisible(explorer);
    layout_.setExplorerHeight(ExplorerHeight, explorer);
    viewer_.setPageTextShown(pageText, false);
    layout_.setTextViewHeight(TextViewHeight, pageText);
    pageTextOpen_ = pageText;
}

void LayoutController::toggleBrowserMaximized()
{
    // Without a browser there is nothing to maximise, and the key and button do nothing.
    if (!viewer_.browser())
        return;
    if (layout_.browserMaximized()) {
        layout_.setBrowserMaximized(false);
        layout_.setGridHalfWidth(RememberedGridWidth);
    } else {
        // The width is taken before collapsing, since afterwards the grid half has none.
        RememberedGridWidth = layout_.gridHalfWidth();
        layout_.setBrowserMaximized(true);
    }
}

void LayoutController::ResetLayout()
{
    TViewSettings& v = *viewSettings_;
    // Set before the ticks, so turning the browser on again gives back this width; with a minimum
    // of 224 it is 474.
    RememberedGridWidth = minGridWidth_ + 250;
    layout_.setBrowserMaximized(false);
    // These ticks run their handlers, which may remember the closing panels' heights; the defaults
    // below then replace those heights.
    tick(v.cbCacheBrowser, false);
    tick(v.cbCacheFileAsText, false);
    tick(v.cbSwitchWebBrowser, true);
    tick(v.cbShowDateRange, true);
    tick(v.cbDBGridHeightAlign, false);
    // Each column tick that changes a box refits the columns through columnOptionClick.
    for (QCheckBox* column : {v.cbShowMark, v.cbShowDt, v.cbShowTitle, v.cbShowUrl})
        tick(column, true);
    tick(v.cbGroupBySite, false);
    ExplorerHeight = kDefaultPanelHeight;
    TextViewHeight = kDefaultPanelHeight;
    explorer_.setDirectoryTreeWidth(kDefaultDirectoryWidth);
    Settings& s = context_.settings();
    // With all three widths zero the grid counts as never sized by the user, so the fit below fits
    // the columns to the width.
    s.UrlColumnWitdh = s.TitleColumnWitdh = s.DateColumnWitdh = 0;
    layout_.setGridHalfWidth(RememberedGridWidth);
    ApplyGridLayout(false);
}

void LayoutController::bViewSettingsClick()
{
    viewSettings_->placeBeside(layout_.viewSettingsButton());
    viewSettings_->show();
    viewSettings_->raise();
}

bool LayoutController::windowShown() const { return shownOnce_ && window_->isVisible(); }

// The grid half resized (window, splitter, browser switched) or its rows
// area (a scroll bar came or went): the columns follow, and the window's
// height may snap to whole rows.
bool LayoutController::eventFilter(QObject* watched, QEvent* event)
{
    // Before the first show, resizes during start-up are ignored; FormShow does the first fit.
    if (event->type() == QEvent::Resize && shownOnce_ &&
        (watched == layout_.gridHalf() || watched == grid_.grid()->viewport()))
        ApplyGridLayout(false);
    // The event always goes on to its widget.
    return false;
}

}  // namespace tw

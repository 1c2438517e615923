/*
 * The main window holds the History, Service and Settings tabs and the controllers behind them,
 * all sharing context_. The constructor builds the tabs, creates the controllers, connects them,
 * lets the caller's wire callback connect its own signals, and then runs FormCreate, which reads
 * the settings. Start-up goes one of two ways. It can open the database at once, or wait for the
 * first paint (event, then startAfterFirstPaint, then createBrowserAtStart), which emits
 * startCompleted. Closing goes through FormCloseQuery and a single FormClose. EndSession waits
 * while the context is busy. The flags closed_, endingSession_ and settingsFailed_ keep later
 * steps from running after a failed or ended start.
 */
#include "app/TMain.h"

#include "app/BusyCommands.h"
#include "app/CacheSeams.h"
#include "app/HistoryTabLayout.h"
#include "app/KeyRouter.h"
#include "app/LayoutController.h"
#include "app/ServiceInfo.h"
#include "app/ShellController.h"
#include "app/TViewSettings.h"
#include "app/TrayIcon.h"
#include "app/WheelRouter.h"
#include "cache/ui/CacheArchiveController.h"
#include "cache/ui/CacheDeletionController.h"
#include "cache/ui/CacheExplorerController.h"
#include "history/ui/HistoryGridController.h"
#include "list/ui/FilterBarController.h"
#include "ingest/ErrorLog.h"
#include "ingest/ui/ServiceController.h"
#include "lang/ErrorMessage.h"
#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/TConfirm.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/ui/SettingsController.h"
#include "settings/ui/SettingsPage.h"
#include "viewer/ui/ViewerController.h"

#include <QCloseEvent>
#include <QAction>
#include <QComboBox>
#include <QTableView>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace tw {

// The wire callback runs after the window's own connections and before FormCreate, so the caller's
// connections already exist for anything FormCreate sets off.
TMain::TMain(const std::function<void(TMain&)>& wire, QWidget* parent, StartUp startUp)
    : QMainWindow(parent), startAfterPaint_(startUp == StartUp::AfterFirstPaint)
{
    buildTabs();
    buildControllers();
    connectControllers();
    if (wire)
        wire(*this);
    FormCreate();
}

// Detaches the filter bar, clears the error balloon and closes the database.
TMain::~TMain() { FormDestroy(); }

void TMain::buildTabs()
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Tracewood"));
    PageControl = new QTabWidget;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    setCentralWidget(PageControl);
    tsHistory = new QWidget;
    tsHistory->setObjectName(QStringLiteral("tsHistory"));
    tsService = new QWidget;
    tsService->setObjectName(QStringLiteral("tsService"));
    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    PageControl->addTab(tsHistory, toQt(cp("История")));
    PageControl->addTab(tsService, toQt(cp("Сервис")));
    PageControl->addTab(tsSettings, toQt(cp("Настройки")));
}

void TMain::buildControllers()
{
    // The order follows the references each constructor takes. The grid comes before the filter
    // bar, and the viewer before the explorer, which takes its status bar. The explorer comes
    // before the deletion and archive controllers, and the layout comes last because it takes the
    // grid, the viewer and the explorer.
    shell_ = new ShellController(context_, this);
    confirm_ = new TConfirm(this);
    auto* layout = new HistoryTabLayout(tsHistory);
    grid_ = new HistoryGridController(context_, this, layout->gridPanel(), layout->gridStatusText());
    filterBar_ = new FilterBarController(context_, *grid_, this, layout->gridToolbar());
    viewer_ = new ViewerController(context_, this, *layout, tsHistory);
    new WheelRouter(this);
    service_ = new ServiceController(context_, this, tsService, tsHistory);
    settingsTab_ = new SettingsController(context_, this, tsSettings);
    explorer_ = new CacheExplorerController(context_, this, layout->explorerPanel(), viewer_->statusBar());
    cacheDeletion_ = new CacheDeletionController(context_, this, *explorer_, layout->viewSettingsButton(),
                                                 layout->browserToolbar());
    cacheArchive_ = new CacheArchiveController(context_, this, *explorer_);
    layout_ = new LayoutController(context_, this, *layout, *grid_, *viewer_, *explorer_);
    keys_ = new KeyRouter(this, layout_->viewSettings());
    layout->putFirstOnGridToolbar(service_->checkQueueButton());
    layout->putLastOnGridToolbar(grid_->externalBrowserButton());
}

void TMain::connectControllers()
{
    // exitRequested_ lets FormCloseQuery accept the close even when CloseToTray is set.
    connect(shell_, &ShellController::exitRequested, this, [this] {
        exitRequested_ = true;
        close();
    });
    connect(shell_, &ShellController::closeToTrayChosen, settingsTab_, &SettingsController::chooseCloseToTray);
    connect(service_, &ServiceController::scanRunningChanged, shell_, &ShellController::setScanRunning);
    connect(service_, &ServiceController::balloonRequested, shell_, &ShellController::ShowTrayBalloon);
    connect(grid_, &HistoryGridController::balloonRequested, shell_, &ShellController::ShowTrayBalloon);
    connect(service_, &ServiceController::captionChanged, this, &QWidget::setWindowTitle);
    connect(settingsTab_, &SettingsController::languageChanged, this, &TMain::LoadLanguage);
    connect(grid_, &HistoryGridController::showCurrentRowRequested, viewer_, &ViewerController::ShowCurrentRow);
    connect(filterBar_, &FilterBarController::showCurrentRowRequested, viewer_, &ViewerController::ShowCurrentRow);
    connect(grid_, &HistoryGridController::openExternallyRequested, viewer_,
            &ViewerController::OpenSelectedRowsExternally);
    connect(grid_, &HistoryGridController::openAddressExternallyRequested, viewer_,
            [this] { viewer_->OpenInExternalBrowser(viewer_->addressBarText()); });
    connect(viewer_, &ViewerController::captionChanged, this, &QWidget::setWindowTitle);
    connect(viewer_, &ViewerController::hideToTrayRequested, shell_, &ShellController::HideToTray);
    connect(shell_, &ShellController::stayOnTopChanged, viewer_, &ViewerController::reloadAfterStayOnTop);
    // The grid's column headers exist only once the database is open.
    connect(&context_, &AppContext::databaseOpened, this, &TMain::LoadLanguage);
    connect(&context_, &AppContext::busyChanged, this, &TMain::onBusyChanged);
    BindBusyCommands(context_, this);
    connectCacheControllers();
    connectKeys();
    // Set here so that the first tab change knows which tab was left.
    shownPage_ = PageControl->currentWidget();
    connect(PageControl, &QTabWidget::currentChanged, this, &TMain::PageControlChange);
}

// The cache subsystem reads the date range, the selection and the address
// bar through the list's controllers, and puts its commands into the grid's
// menu; until the browser exists, a chosen page goes to the address bar.
void TMain::connectCacheControllers()
{
    explorer_->setDateRangeSource([this] { return filterBar_->dateRange(); });
    explorer_->setAddressBarSource([this] { return viewer_->addressBarText(); });
    explorer_->attachKeyScopes(grid_->grid(), viewer_->addressBar());
    auto selectedRows = [this] { return grid_->selectedRows(); };
    cacheDeletion_->setSelectedRowsSource(selectedRows);
    cacheDeletion_->attachGrid(grid_->grid(), grid_->grid()->viewport());
    cacheArchive_->setSelectedRowsSource(selectedRows);
    cacheArchive_->attachGrid(grid_->grid());
    // Each action found under these object names goes into the grid's menu; a name with no
    // matching action adds nothing.
    for (const char* name :
         {"mnDeleteSelectedItemsFromCache", "mnRestoreSelectedItemFromCompressedBackup", "mnGoToFileInCacheExplorer"})
        for (QAction* action : findChildren<QAction*>(QString::fromLatin1(name)))
            grid_->placeMenuItem(action);
    connect(cacheDeletion_, &CacheDeletionController::noSelection, grid_, &HistoryGridController::NoSelectionNotice);
    connect(cacheArchive_, &CacheArchiveController::noSelection, grid_, &HistoryGridController::NoSelectionNotice);
    connect(filterBar_, &FilterBarController::applyRangeToExplorerChanged, explorer_,
            &CacheExplorerController::setApplyRangeToExplorer);
    connect(filterBar_, &FilterBarController::filterApplied, explorer_, &CacheExplorerController::RefreshCacheFileList);
    connect(tray()->mnBackupCache, &QAction::triggered, cacheArchive_, &CacheArchiveController::BackupCache);
    connect(tray()->mnRestoreCache, &QAction::triggered, cacheArchive_, [this] { cacheArchive_->RestoreFromArchive({}); });
    connect(explorer_, &CacheExplorerController::pageChosen, viewer_, &ViewerController::ShowChosenPage);
    ConnectCacheSeams(grid_, viewer_, explorer_, cacheDeletion_);
}

// Esc stops a mark batch or a deletion before it hides the window; the page
// in the browser keeps its keys; F4, F5 and Ctrl+F5 work on the History tab.
void TMain::connectKeys()
{
    keys_->addEscapeStop([this] { return context_.stopByEscape(); });
    keys_->inPage = [this](QWidget* widget) { return viewer_->showsPage(widget); };
    // Other key places are always active; the History places need that tab current, and with the
    // browser, a browser that exists.
    keys_->placeActive = [this](KeyPlace place) {
        bool historyTab = PageControl->currentWidget() == tsHistory;
        if (place == KeyPlace::HistoryTab)
            return historyTab;
        if (place == KeyPlace::HistoryTabWithBrowser)
            return historyTab && viewer_->browser() != nullptr;
        return true;
    };
    connect(cacheDeletion_, &CacheDeletionController::viewSettingsRequested, layout_,
            &LayoutController::bViewSettingsClick);
}

void TMain::FormCreate()
{
    // The priority is saved and then raised for start-up; FormShow restores it.
    shell_->SaveStartPriority();
    shell_->RaisePriority();
    SettingsStore store(Registry::user());
    bool notRemoveUserAgent = store.ReadNotRemoveUserAgent();
    store.ForceHttp11InternetSettings();

    MessageCatalogue::instance().clear();
    // Requires the eFilter combo box built by the controllers. A height other than 21 pixels is
    // taken as large fonts when choosing the defaults.
    bool largeFonts = findChild<QComboBox*>(QStringLiteral("eFilter"))->sizeHint().height() != 21;
    // When reading fails, the window opens on the Settings tab, skips the language file and does
    // not open the database.
    settingsFailed_ = !store.ReadSettings(settings(), SettingsDefaults::forThisMachine(largeFonts));
    if (!store.readError().empty())
        ShowErrorMessage(store.readError());
    // EndSession may already have run by now, through a signal wired before FormCreate.
    if (endingSession_)
        return;
    // A start that opens on the History tab builds the Settings page, the
    // Service tab's information and the cache explorer after the first paint.
    if (!startAfterPaint_ || settingsFailed_)
        buildLaterPages();
    if (!settingsFailed_)
        LoadLanguage();
    PageControl->setCurrentWidget(settingsFailed_ ? tsSettings : tsHistory);
    filterBar_->fillRecentFilters();
    viewer_->start(notRemoveUserAgent);
    layout_->start();
    shell_->fillTrayMenu();
    settingsTab_->fill();
    layout_->applyWindowGeometry({kDesignedWidth, kDesignedHeight});
    // The toolbar's buttons follow the modes as read.
    context_.notifySettingChanged(SettingId::CheckQueue);
    context_.notifySettingChanged(SettingId::FilterMode);
    // Installed whatever happens next, so that a start without a database
    // still follows activation and the queue once one is there.
    shell_->installActivationHandlers();
    service_->installIdleHandler();
    // A browser is expected only when the database will be tried after the paint.
    if (startAfterPaint_)
        viewer_->expectBrowser(!settingsFailed_);
    else
        openHistoryAtStart();
}

void TMain::openHistoryAtStart()
{
    // Opens without a row count; the databaseOpened signal then loads the language file.
    if (!settingsFailed_ && context_.openDatabase())
        viewer_->databaseOpenedAtStart();
    context_.announceFirstPaint();
}

// The window paints before anything that can wait: the history shows the
// rows the grid has room for while its index loads beside the window, what
// else waited for the paint comes next, and the browser right after.
bool TMain::event(QEvent* event)
{
    bool handled = QMainWindow::event(event);
    // std::exchange clears the flag, so only the first paint starts this. Both calls are queued to
    // run after the paint has finished.
    if (event->type() == QEvent::Paint && std::exchange(startAfterPaint_, false)) {
        QTimer::singleShot(0, this, &TMain::startAfterFirstPaint);
        QTimer::singleShot(0, &context_, &AppContext::announceFirstPaint);
    }
    return handled;
}

void TMain::startAfterFirstPaint()
{
    if (closed_ || endingSession_)
        return;
    // Passes the number of rows the grid has room for, so those rows can show first.
    if (!settingsFailed_ && context_.openDatabase(grid_->rowsInView())) {
        // The rows show before the browser's engine starts, which then holds
        // the window's thread a while: an index soon read from its snapshot
        // is taken first.
        repaint();
        buildPagesAfterPaint();
        browserStartPending_ = true;
        HistoryDatabase& database = context_.database();
        bool indexSoon = database.indexLoading() && std::filesystem::exists(database.snapshotPath());
        // Both the index signal and the timer call createBrowserAtStart; browserStartPending_ lets
        // only the first one act. For example, with the index loading and a snapshot present, the
        // timer waits kBrowserWaitsForIndexMs; otherwise it waits 0.
        connect(&context_, &AppContext::historyIndexReady, this, &TMain::createBrowserAtStart,
                Qt::SingleShotConnection);
        QTimer::singleShot(indexSoon ? kBrowserWaitsForIndexMs : 0, this, &TMain::createBrowserAtStart);
        return;
    }
    // Without a database, the later pages are still built, no browser is expected, and the start
    // counts as completed.
    buildPagesAfterPaint();
    viewer_->expectBrowser(false);
    emit startCompleted();
}

// What no first paint shows; true when some of it was built now.
bool TMain::buildLaterPages()
{
    bool built = false;
    // Each part is built once; the result tells the caller whether the language file must be
    // applied to new widgets.
    if (!serviceInfoBuilt_) {
        service_->addBelowControls(new ServiceInfo);
        serviceInfoBuilt_ = built = true;
    }
    if (!settingsTab_->pageBuilt()) {
        settingsTab_->page();
        built = true;
    }
    // ensureWidgets is called first, so the || cannot skip it once built is true.
    built = explorer_->ensureWidgets() || built;
    return built;
}

void TMain::buildPagesAfterPaint()
{
    // Nothing new means nothing to translate.
    if (!buildLaterPages())
        return;
    LoadLanguage();
    // Work that began before the page was there reads its fields.
    if (context_.busy())
        ApplyBusyState(this, true);
}

void TMain::createBrowserAtStart()
{
    // Returns when already done, or when the window has closed or its session is ending.
    if (!std::exchange(browserStartPending_, false) || closed_ || endingSession_)
        return;
    viewer_->databaseOpenedAtStart();
    // The History tab showed before its row could be shown.
    if (isVisible() && PageControl->currentWidget() == tsHistory)
        viewer_->tabShown(true);
    emit startCompleted();
}

void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // While FormShow runs, HideToTray does nothing, so the window cannot hide itself while it is
    // being shown.
    shell_->setShowing(true);
    FormShow();
    shell_->setShowing(false);
}

void TMain::FormShow()
{
    viewer_->tabShown(PageControl->currentWidget() == tsHistory);
    // The first show focuses the grid and lets tray clicks take effect.
    if (firstShowPending_) {
        grid_->focusGrid();
        firstShowPending_ = false;
        shell_->setShownOnce();
    }
    layout_->FormShow();
    shell_->RestorePriority();
}

void TMain::closeEvent(QCloseEvent* event)
{
    // A refused close hides the window into the tray, except during a scan, when it stays as it
    // is.
    if (!FormCloseQuery()) {
        event->ignore();
        if (!scanRunning())
            shell_->HideToTray();
        return;
    }
    FormClose();
    event->accept();
}

bool TMain::FormCloseQuery()
{
    viewer_->closing();
    if (scanRunning())
        return false;
    // A running scan refuses every close. Otherwise the window closes when CloseToTray is 0, after
    // Exit from the tray, or when the session is ending.
    return settings().CloseToTray == 0 || exitRequested_ || endingSession_;
}

void TMain::FormClose()
{
    // EndSession, the tray's Exit and repeated close calls can all arrive here; the settings are
    // stored and formClosed emitted only the first time.
    if (std::exchange(closed_, true))
        return;
    shell_->RaisePriority();
    filterBar_->storeRecentFilters();
    viewer_->storeRecentLists();
    layout_->storeLayout();
    saveSettings();
    emit formClosed();
}

void TMain::saveSettings()
{
    SettingsStore store(Registry::user());
    // A failed write always goes to standard error; the message box is left out while the session
    // is ending.
    if (store.WriteSettings(settingsTab_->settingsToWrite()))
        return;
    std::string reason = store.lastError();
    std::fprintf(stderr, "tracewood: %s\n", reason.c_str());
    if (!endingSession_)
        ShowErrorMessage(MsgOr("Msg.SettingsNotSaved", cp("Настройки не сохранены: ")) + cp(reason));
}

void TMain::FormDestroy()
{
    filterBar_->detach();
    SetErrorBalloon(nullptr);
    context_.closeDatabase();
}

void TMain::EndSession()
{
    // While busy, the request is remembered and onBusyChanged calls EndSession again once busy
    // drops.
    if (context_.busy()) {
        // Work on the history is between two steps: stop it and end the
        // session once it has unwound.
        endSessionPending_ = true;
        context_.requestStop();
        return;
    }
    // Set before close, so FormCloseQuery accepts and FormClose skips the message box.
    endingSession_ = true;
    close();
    context_.closeDatabase();
    QCoreApplication::exit(0);
}

void TMain::onBusyChanged(bool busy)
{
    // Queued, so that EndSession runs after the busy-change handlers have returned.
    if (!busy && endSessionPending_)
        QTimer::singleShot(0, this, &TMain::EndSession);
}

void TMain::BringToFront()
{
    // showNormal undoes the minimised state that show would keep.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        shell_->windowStateChanged();
}

void TMain::LoadLanguage()
{
    LanguageFile file;
    // When the file does not load, the texts stay as they are, but the tray hint and the grid's
    // status are still refreshed.
    if (file.load(LanguageFileName(settings().BinPath, settings().languageName()))) {
        std::vector<ItemListBinding> itemLists = settingsTab_->itemLists();
        ApplyLanguageFile(this, file, &itemLists, &MessageCatalogue::instance());
        ApplyLanguageFile(confirm_, file);
        ApplyLanguageFile(layout_->viewSettings(), file);
    }
    shell_->RefreshTrayHint();
    grid_->refreshStatusLanguage();
}

// Leaving the Settings tab needs a database; the other tabs can always be
// left. Every tab shows the program's name as the caption.
void TMain::PageControlChange(int index)
{
    QWidget* page = PageControl->widget(index);
    // Signals are blocked while the Settings tab is put back, so this handler does not run again
    // and shownPage_ stays on Settings.
    if (shownPage_ == tsSettings && page != tsSettings && !database().isOpen()) {
        QSignalBlocker block(PageControl);
        PageControl->setCurrentWidget(tsSettings);
        return;
    }
    shownPage_ = page;
    // The Settings and Service tabs are where the deferred pages appear, so they are built on
    // first visit.
    if (page == tsSettings || page == tsService)
        buildPagesAfterPaint();
    setWindowTitle(QStringLiteral("Tracewood"));
    viewer_->tabShown(page == tsHistory);
    // Opening the Service tab refreshes its counters.
    if (page == tsService)
        service_->ShowCounters();
}

TrayIcon* TMain::tray() { return shell_->tray(); }
SettingsPage* TMain::settingsPage() { return settingsTab_->page(); }
HistoryModel* TMain::historyModel() { return grid_->model(); }
RecentPages& TMain::recentPages() { return viewer_->recentPages(); }
bool TMain::notRemoveUserAgent() const { return viewer_->notRemoveUserAgent(); }
bool TMain::scanRunning() const { return service_->scanRunning(); }

// These button handlers only forward to the controllers that own the work.
void TMain::bRescanClick() { service_->bRescanClick(); }
void TMain::bStopClick() { service_->bStopClick(); }
void TMain::bClearClick() { service_->bClearClick(); }
void TMain::bCheckQueueClick() { service_->bCheckQueueClick(); }
void TMain::ApplyFilter() { filterBar_->ApplyFilter(); }

}  // namespace tw

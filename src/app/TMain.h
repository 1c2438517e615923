#pragma once
// The main window: the composition root. It builds the application context
// and one controller per subsystem, connects them, and carries out start-up
// and shutdown; every other handler forwards to the controller that owns
// the work.
#include "app/AppContext.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "settings/RecentLists.h"

#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

class QTabWidget;

namespace tw {

class CacheArchiveController;
class CacheDeletionController;
class CacheExplorerController;
class FilterBarController;
class HistoryGridController;
class HistoryModel;
class KeyRouter;
class LayoutController;
class ServiceController;
class SettingsController;
class SettingsPage;
class ShellController;
class TConfirm;
class TrayIcon;
class ViewerController;

class TMain : public QMainWindow {
    Q_OBJECT

public:
    // The window's designed size, kept when AppWidth / AppHeight are 0.
    static constexpr int kDesignedWidth = 1000;
    static constexpr int kDesignedHeight = 700;

    // When the history and the browser come: before the window shows, or
    // only once it has painted first (the program's own start).
    enum class StartUp { BeforeShowing, AfterFirstPaint };

    // `wire`, when given, sees the window before start-up runs, so that
    // requests to end the program reach it also while a start-up message
    // box is open.
    explicit TMain(const std::function<void(TMain&)>& wire = {}, QWidget* parent = nullptr,
                   StartUp startUp = StartUp::BeforeShowing);
    ~TMain() override;

    AppContext& context() { return context_; }
    Settings& settings() { return context_.settings(); }
    HistoryDatabase& database() { return context_.database(); }
    HistoryQuery* query() { return context_.query(); }
    bool settingsFailed() const { return settingsFailed_; }
    bool notRemoveUserAgent() const;
    // Set once the session has ended (also during start-up).
    bool sessionEnded() const { return endingSession_; }

    ShellController& shell() { return *shell_; }
    ServiceController& service() { return *service_; }
    HistoryGridController& grid() { return *grid_; }
    FilterBarController& filterBar() { return *filterBar_; }
    SettingsController& settingsTab() { return *settingsTab_; }
    CacheExplorerController& explorer() { return *explorer_; }
    CacheDeletionController& cacheDeletion() { return *cacheDeletion_; }
    CacheArchiveController& cacheArchive() { return *cacheArchive_; }
    ViewerController& viewer() { return *viewer_; }
    LayoutController& layout() { return *layout_; }
    KeyRouter& keys() { return *keys_; }
    TrayIcon* tray();
    SettingsPage* settingsPage();
    HistoryModel* historyModel();
    RecentPages& recentPages();
    TConfirm* confirmWindow() { return confirm_; }
    bool scanRunning() const;

    QTabWidget* PageControl = nullptr;
    QWidget* tsHistory = nullptr;
    QWidget* tsService = nullptr;
    QWidget* tsSettings = nullptr;

    void bRescanClick();
    void bStopClick();
    void bClearClick();
    void bCheckQueueClick();
    void ApplyFilter();
    void LoadLanguage();

signals:
    // FormClose has run: the program ends.
    void formClosed();
    // What waited for the first paint has run: the history shows its first
    // rows and the browser exists (as far as the settings ask for them).
    void startCompleted();

public slots:
    // The user's session ends (or the program is told to terminate): close,
    // save, commit, then leave the event loop with exit code 0.
    void EndSession();
    // A second start asked this instance to come to the front.
    void BringToFront();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildTabs();
    void buildControllers();
    void connectControllers();
    void connectCacheControllers();
    void connectKeys();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void openHistoryAtStart();
    void startAfterFirstPaint();
    bool buildLaterPages();
    void buildPagesAfterPaint();
    void createBrowserAtStart();
    void saveSettings();
    void PageControlChange(int index);
    void onBusyChanged(bool busy);

    AppContext context_{this};
    ShellController* shell_ = nullptr;
    ServiceController* service_ = nullptr;
    HistoryGridController* grid_ = nullptr;
    FilterBarController* filterBar_ = nullptr;
    SettingsController* settingsTab_ = nullptr;
    CacheExplorerController* explorer_ = nullptr;
    CacheDeletionController* cacheDeletion_ = nullptr;
    CacheArchiveController* cacheArchive_ = nullptr;
    ViewerController* viewer_ = nullptr;
    LayoutController* layout_ = nullptr;
    KeyRouter* keys_ = nullptr;
    TConfirm* confirm_ = nullptr;
    // The radio groups whose items the language file may replace.
    // The tab shown last, which the next change of tab leaves.
    QWidget* shownPage_ = nullptr;

    bool settingsFailed_ = false;
    bool serviceInfoBuilt_ = false;
    // Set until the first paint has started what waits for it.
    bool startAfterPaint_ = false;
    bool browserStartPending_ = false;
    // How long the browser waits at start for an index read from its
    // snapshot.
    static constexpr int kBrowserWaitsForIndexMs = 1500;
    bool firstShowPending_ = true;
    bool exitRequested_ = false;
    bool endingSession_ = false;
    bool endSessionPending_ = false;
    bool closed_ = false;
};

}  // namespace tw

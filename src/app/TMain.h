#pragma once
// The main window: the composition root. It owns the settings in memory, the
// history database, the recent lists and the widgets, and forwards each
// handler to the subsystem that does the work.
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "ingest/CacheScan.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "settings/RecentLists.h"
#include "settings/Settings.h"

#include <QMainWindow>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QFileSystemWatcher;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace tw {

class CacheNaming;
class HistoryModel;
class PageReader;
class SettingsPage;
class TConfirm;
class TrayIcon;

class TMain : public QMainWindow {
    Q_OBJECT

public:
    // The window's designed size, kept when AppWidth / AppHeight are 0.
    static constexpr int kDesignedWidth = 1000;
    static constexpr int kDesignedHeight = 700;

    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    Settings& settings() { return settings_; }
    HistoryDatabase& database() { return database_; }
    bool settingsFailed() const { return settingsFailed_; }
    bool notRemoveUserAgent() const { return notRemoveUserAgent_; }
    RecentPages& recentPages() { return recentPages_; }
    std::vector<std::string>& recentFilters() { return recentFilters_; }
    // The grid's result set; null while there is no database.
    HistoryQuery* query() { return query_.get(); }
    HistoryModel* historyModel() { return model_; }
    // A scan runs exactly while "Прервать обновление" is enabled.
    bool scanRunning() const;

    // The tabs and controls, by their component names.
    QTabWidget* PageControl = nullptr;
    QWidget* tsHistory = nullptr;
    QWidget* tsService = nullptr;
    QWidget* tsSettings = nullptr;
    QComboBox* eFilter = nullptr;
    QComboBox* eUrl = nullptr;
    QTableView* DBGrid = nullptr;
    QDateEdit* eStartDate = nullptr;
    QDateEdit* eStopDate = nullptr;
    QToolButton* bCheckQueue = nullptr;
    QPushButton* bRescan = nullptr;
    QPushButton* bStop = nullptr;
    QPushButton* bClear = nullptr;
    QLineEdit* eFilteredCount = nullptr;
    QLineEdit* eRecordCount = nullptr;
    QLineEdit* eFileCount = nullptr;

    // Service tab and queue handlers.
    void bRescanClick();
    void bStopClick();
    void bClearClick();
    void bCheckQueueClick();
    void RunQueueCheck();
    // "Записей в истории:" and "Файлов в кэше:" as 8-digit counters.
    void ShowCounters();
    // The filter box's text applied to the grid.
    void ApplyFilter(const std::string& filterText);

    // Tray, window state, priority, tabs and language (TMainShell.cpp).
    TrayIcon* tray() { return tray_; }
    SettingsPage* settingsPage() { return settingsPage_; }
    TConfirm* confirmWindow() { return confirm_; }
    void ShowFromTray();
    void ShowTrayBalloon(const std::string& text);
    void RefreshTrayHint();
    void SaveStartPriority();
    void RaisePriority();
    void RestorePriority();
    void LowerPriority();
    void LoadLanguage();

signals:
    // FormClose has run: the program ends.
    void formClosed();

public slots:
    // The user's session ends (or the program is told to terminate): close,
    // save, commit, then leave the event loop with exit code 0.
    void EndSession();
    // A second start asked this instance to come to the front.
    void BringToFront();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void HideToTray();

    void buildWidgets();
    void buildShell();
    void addServiceInfo();
    void fillShell();
    void installActivationHandlers();
    void TrayIconClick();
    void mnStayOnTopClick();
    void mnCloseToTrayClick();
    void mnExitClick();
    void eLanguageChange();
    void SettingsChanged(const QString& name);
    void PageControlChange(int index);
    void tsHistoryShow();
    void tsServiceShow();
    void tsSettingsShow();
    void buildServiceControls();
    bool openHistory();
    void closeHistory();
    void showCurrentRowInGrid(long long row);
    void gridRowChanged(long long row);
    void installIdleHandler();
    void onIdle();
    void armQueueWakeUp(std::optional<double> due);
    void rerunKeepingRow(int32_t crc);
    void fillRecentLists();
    void applyInitialGeometry();
    void rememberGeometry();
    void saveSettings();

    Settings settings_;
    HistoryDatabase database_;
    RecentPages recentPages_;
    std::vector<std::string> recentFilters_;

    bool settingsFailed_ = false;
    bool notRemoveUserAgent_ = false;
    bool firstShowPending_ = true;
    bool exitRequested_ = false;
    bool endingSession_ = false;
    bool closed_ = false;
    bool showingWindow_ = false;

    TrayIcon* tray_ = nullptr;
    TConfirm* confirm_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    // The radio groups whose items the language file may replace.
    std::vector<ItemListBinding> itemLists_;
    // The tab shown last, which the next change of tab leaves.
    QWidget* shownPage_ = nullptr;

    std::unique_ptr<HistoryQuery> query_;
    HistoryModel* model_ = nullptr;
    std::unique_ptr<CacheNaming> naming_;
    std::unique_ptr<PageReader> reader_;
    std::unique_ptr<IngestContext> ingest_;
    std::unique_ptr<CacheScan> scan_;
    bool renameQueueFiles_ = false;
    // Set while a database operation lets the event loop run, so that the
    // idle queue check never starts inside it.
    bool databaseBusy_ = false;
    bool endSessionPending_ = false;
    QFileSystemWatcher* queueWatcher_ = nullptr;
    QTimer* queueWake_ = nullptr;
};

}  // namespace tw

#pragma once
// The main window: the composition root. It owns the settings in memory, the
// history database, the recent lists and the widgets, and forwards each
// handler to the subsystem that does the work.
#include "history/HistoryDatabase.h"
#include "settings/RecentLists.h"
#include "settings/Settings.h"

#include <QMainWindow>

#include <memory>

class QComboBox;
class QTabWidget;
class QTableView;

namespace tw {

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

    // The tabs and controls, by their component names.
    QTabWidget* PageControl = nullptr;
    QWidget* tsHistory = nullptr;
    QWidget* tsService = nullptr;
    QWidget* tsSettings = nullptr;
    QComboBox* eFilter = nullptr;
    QComboBox* eUrl = nullptr;
    QTableView* DBGrid = nullptr;

public slots:
    // The user's session ends (or the program is told to terminate): close,
    // save, commit, then leave the event loop with exit code 0.
    void EndSession();
    // A second start asked this instance to come to the front.
    void BringToFront();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void HideToTray();

    void buildWidgets();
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
};

}  // namespace tw

#pragma once
// The Service tab and the building of the history: the full scan with its
// stop button, clearing the history, the counters, and the queue check, by
// hand (the toolbar button, Ctrl+F5) and whenever the program is idle.
#include "common/WorkRunner.h"
#include "ingest/CacheScan.h"
#include "ingest/QueueCheck.h"
#include "settings/Settings.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QFileSystemWatcher;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace tw {

class AppContext;
class CacheNaming;
class PageReader;

class ServiceController : public QObject {
    Q_OBJECT

public:
    // The widgets become components of `window`; the controls go onto
    // `servicePage`, the queue button waits for a place on a toolbar, and
    // the queue check's key works inside `queueKeyScope`.
    ServiceController(AppContext& context, QWidget* window, QWidget* servicePage, QWidget* queueKeyScope);
    ~ServiceController() override;

    QToolButton* checkQueueButton() { return bCheckQueue_; }
    // Places a widget below the scan controls.
    void addBelowControls(QWidget* widget);

    // Whether a full scan is between its start and its end.
    bool scanRunning() const { return scanRunning_; }

    void bRescanClick();
    void bStopClick();
    void bClearClick();
    void bCheckQueueClick();
    // Starts a check on the worker; false when none was started (no
    // database, or other work runs: the queue files wait for a later check).
    bool RunQueueCheck();
    // "Записей в истории:" and "Файлов в кэше:" as 8-digit counters.
    void ShowCounters();
    // Starts the automatic check; called once start-up is complete.
    void installIdleHandler();

signals:
    void scanRunningChanged(bool running);
    void captionChanged(const QString& caption);
    void balloonRequested(const std::string& text);

private:
    void buildControls(QWidget* servicePage);
    void createActions(QWidget* window, QWidget* queueKeyScope);
    void onDatabaseOpened();
    void onDatabaseAboutToClose();
    void onSettingChanged(SettingId id);
    void onWorkRunning(bool running);
    void showBusyCursor(bool shown);
    void onWorkProgress(WorkKind kind, const WorkProgress& progress);
    // Puts the current CachePath and masks, as the Settings page holds them
    // now, into the ingest context when the work starts.
    std::function<void()> currentSettingsTaker();
    void scanOnWorker(WorkControl& control);
    void scanFinished(const std::string& failure);
    void queueCheckFinished(const QueueCheck::Result& result, const std::string& failure);
    void rerunKeepingRow(int32_t crc);
    void onIdle();
    void armQueueWakeUp(std::optional<double> due);
    void markQueueDirty();

    AppContext& context_;
    QPushButton* bRescan_ = nullptr;
    QPushButton* bStop_ = nullptr;
    QPushButton* bClear_ = nullptr;
    QToolButton* bCheckQueue_ = nullptr;
    QLineEdit* eFilteredCount_ = nullptr;
    QLineEdit* eRecordCount_ = nullptr;
    QLineEdit* eFileCount_ = nullptr;
    QAction* rescanAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* checkQueueAction_ = nullptr;
    QWidget* servicePage_ = nullptr;

    std::unique_ptr<CacheNaming> naming_;
    std::unique_ptr<PageReader> reader_;
    std::unique_ptr<IngestContext> ingest_;
    std::unique_ptr<CacheScan> scan_;
    bool renameQueueFiles_ = false;
    bool scanRunning_ = false;
    // A failure of the automatic check is shown once until a check succeeds.
    std::string lastIdleFailure_;
    // The automatic check runs when the queue folder may hold work: after a
    // change in it, at the wake-up of a waiting file, or for a later retry.
    bool queueDirty_ = true;
    bool checkByHand_ = false;
    bool cursorShown_ = false;
    QFileSystemWatcher* queueWatcher_ = nullptr;
    QTimer* queueWake_ = nullptr;
};

}  // namespace tw

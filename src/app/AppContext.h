#pragma once
// What the window's subsystems share: the settings in memory, the history
// database, the history query behind the grid, and the one worker that runs
// long work beside the window. Every change is announced by a signal that
// any number of controllers may follow; no controller reaches into
// another's widgets.
#include "common/WorkRunner.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "settings/Settings.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>

namespace tw {

class AppContext : public QObject {
    Q_OBJECT

public:
    explicit AppContext(QObject* parent = nullptr);
    ~AppContext() override;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    HistoryDatabase& database() { return database_; }
    // The grid's result set; null while there is no database.
    HistoryQuery* query() { return query_.get(); }

    // Opens the history in DataPath and runs the query once. False when
    // there is no database for this run (the message has been shown).
    // With `firstRows`, the query shows that many rows at once and the
    // whole result once the history index has loaded beside the window.
    bool openDatabase(size_t firstRows = 0);
    // Takes the index loaded beside the window (also when nothing waits).
    void finishIndexLoad();
    // Safe to call when nothing is open.
    void closeDatabase();

    // Announces a change made to the settings in memory.
    void notifySettingChanged(SettingId id);
    // The window has painted for the first time (a window built to show at
    // once: start-up is over): what waited for it follows, once.
    void announceFirstPaint();
    bool firstPaintAnnounced() const { return firstPaintAnnounced_; }
    // Runs `work` in `receiver`'s context once the window has first painted
    // (at once when it has).
    void afterFirstPaint(QObject* receiver, std::function<void()> work);

    // Long work runs here; while it runs the database is the worker's, the
    // commands that change the history or what the work reads are disabled
    // (busyChanged), and a request to end the program waits for its end.
    WorkRunner& work() { return work_; }
    bool busy() const { return work_.running(); }
    // The date range goes back to the earliest visit and today (after a
    // rescan).
    void resetDateRange() { emit dateRangeResetRequested(); }
    // Asks the running work to stop at its next stop point.
    void requestStop() { work_.requestStop(); }
    // Esc stops a mark batch, a cache deletion or a restore (not a scan);
    // true when it did.
    bool stopByEscape();
    // What a command says when other work holds the history (status-line
    // text: it begins with a blank).
    static std::string busyNotice();
    // While the user edits something that work would make read-only under
    // him (a file name in the explorer), automatic work (the queue check)
    // waits; it starts once the last edit has ended.
    void holdAutomaticWork() { ++automaticWorkHolds_; }
    void releaseAutomaticWork() { automaticWorkHolds_ = std::max(0, automaticWorkHolds_ - 1); }
    bool automaticWorkHeld() const { return automaticWorkHolds_ > 0; }

signals:
    void settingChanged(tw::SettingId id);
    // What can wait for the window's first paint comes now: the tray icon
    // and its balloons, the date pickers' calendars, the language list.
    void firstPainted();
    void databaseOpened();
    void databaseAboutToClose();
    void busyChanged(bool busy);
    void dateRangeResetRequested();
    // The history query's events, for every listener.
    void queryAboutToReset();
    void queryReset();
    void queryCountShown(qint64 count);
    void queryCurrentRowChanged(qint64 row);
    // The history index has loaded beside the window and the query has
    // moved onto it.
    void historyIndexReady();

private:
    void relayQueryEvents();

    Settings settings_;
    HistoryDatabase database_;
    std::unique_ptr<HistoryQuery> query_;
    WorkRunner work_{this};
    bool firstPaintAnnounced_ = false;
    int automaticWorkHolds_ = 0;
};

}  // namespace tw

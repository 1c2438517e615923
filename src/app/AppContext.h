#pragma once
// What the window's subsystems share: the settings in memory, the history
// database, the history query behind the grid, and one busy guard. Every
// change is announced by a signal that any number of controllers may
// follow; no controller reaches into another's widgets.
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "settings/Settings.h"

#include <QObject>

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
    bool openDatabase();
    // Safe to call when nothing is open.
    void closeDatabase();

    // Announces a change made to the settings in memory.
    void notifySettingChanged(SettingId id);

    // Work that lets the event loop run holds the guard; while it is held,
    // commands that touch the same data are refused and a request to end
    // the program waits for the work's next safe point.
    bool busy() const { return busyDepth_ > 0; }
    class BusyScope {
    public:
        explicit BusyScope(AppContext& context);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        AppContext& context_;
    };
    // The date range goes back to the earliest visit and today (after a
    // rescan).
    void resetDateRange() { emit dateRangeResetRequested(); }
    // Asks the work that holds the guard to stop at its next safe point.
    void requestStop() { emit stopRequested(); }

signals:
    void settingChanged(tw::SettingId id);
    void databaseOpened();
    void databaseAboutToClose();
    void busyChanged(bool busy);
    void stopRequested();
    void dateRangeResetRequested();
    // The history query's events, for every listener.
    void queryAboutToReset();
    void queryReset();
    void queryCountShown(qint64 count);
    void queryCurrentRowChanged(qint64 row);
    // The live count of titled rows while a scan inserts them.
    void liveRecordCountShown(int count);

private:
    void relayQueryEvents();

    Settings settings_;
    HistoryDatabase database_;
    std::unique_ptr<HistoryQuery> query_;
    int busyDepth_ = 0;
};

}  // namespace tw

// The main window's handlers for building the history: the full scan, the
// queue check (by hand and when the program is idle) and clearing.
#include "app/TMain.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "history/ErrorMessage.h"
#include "ingest/QueueCheck.h"
#include "lang/Confirmation.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace tw {
namespace {

// Marks a database operation that lets the event loop run; a request to end
// the session that arrives meanwhile is carried out when it is over.
class BusyOperation {
public:
    BusyOperation(bool& busy, bool& endSessionPending, TMain* window)
        : busy_(busy), pending_(endSessionPending), window_(window), outer_(busy)
    {
        busy_ = true;
    }
    ~BusyOperation()
    {
        busy_ = outer_;
        if (!outer_ && pending_)
            QTimer::singleShot(0, window_, &TMain::EndSession);
    }

private:
    bool& busy_;
    bool& pending_;
    TMain* window_;
    bool outer_;
};

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

bool TMain::scanRunning() const { return bStop->isEnabled(); }

void TMain::bRescanClick()
{
    if (!database_.isOpen()) {
        ShowDatabaseNotOpened();
        return;
    }
    if (!DirectoryExists(settings_.CachePath)) {
        ShowErrorMessage(cp("Каталог <") + settings_.CachePath + cp("> не найден."));
        return;
    }
    BusyOperation busy(databaseBusy_, endSessionPending_, this);
    database_.LiveRecordCount = database_.CountTitledRecords();
    bStop->setEnabled(true);
    bClear->setEnabled(false);
    bRescan->setEnabled(false);
    scan_->onProgress = [this](const std::string& caption) { setWindowTitle(toQt(caption)); };
    std::string failure;
    {
        WaitCursor wait;
        LowerPriority();
        try {
            QApplication::processEvents();
            database_.EnsureTransaction();
            scan_->Run();
        } catch (const std::exception& e) {
            failure = cp(e.what());
        }
        try {
            int32_t crc = query_->currentCrc();
            eStartDate->setDate(ParseDateText(database_.MinDateText()));
            eStopDate->setDate(QDate::currentDate());
            query_->startDate = eStartDate->date();
            query_->stopDate = eStopDate->date();
            database_.CommitHistory();
            rerunKeepingRow(crc);
        } catch (const std::exception& e) {
            failure = cp(e.what());
        }
    }
    bStop->setEnabled(false);
    bClear->setEnabled(true);
    bRescan->setEnabled(true);
    RestorePriority();
    tsServiceShow();
    ShowTrayBalloon(cp("Обновление истории посещений завершено"));
    if (!failure.empty())
        ShowErrorMessage(failure);
}

void TMain::bStopClick()
{
    if (scan_)
        scan_->StopRequested = true;
}

void TMain::bClearClick()
{
    if (!database_.isOpen()) {
        ShowDatabaseNotOpened();
        return;
    }
    if (!AskConfirmation(Msg("Confirm.ClearHistory")))
        return;
    {
        WaitCursor wait;
        database_.DeleteAllRecords();
    }
    query_->RunHistoryQuery();
    tsServiceShow();
}

void TMain::bCheckQueueClick()
{
    WaitCursor wait;
    RunQueueCheck();
}

// A check without a database does nothing and leaves the queue files for a
// later run.
void TMain::RunQueueCheck()
{
    if (!database_.isOpen() || !ingest_)
        return;
    BusyOperation busy(databaseBusy_, endSessionPending_, this);
    bool wasBusy = query_->QueryBusy;
    query_->QueryBusy = true;
    QueueCheck check(*ingest_, settings_.DataPath + "Queue/", renameQueueFiles_);
    QueueCheck::Result result;
    try {
        result = check.RunQueueCheck(settings_.CheckQueueTimeOut, QueueCheck::Now());
        if (result.historyChanged) {
            int32_t crc = query_->currentCrc();
            database_.CommitHistory();
            database_.EnsureTransaction();
            rerunKeepingRow(crc);
        }
    } catch (...) {
        query_->QueryBusy = wasBusy;
        throw;
    }
    query_->QueryBusy = wasBusy;
    armQueueWakeUp(result.nextDue);
}

// The automatic check runs whenever the event loop is about to wait, never
// inside another database operation and never re-entered. A watch on the
// queue folder and a wake-up for the youngest waiting file make sure the
// loop wakes when there is something to do, so nothing polls.
void TMain::installIdleHandler()
{
    queueWatcher_ = new QFileSystemWatcher(this);
    std::string queueDir = settings_.DataPath + "Queue";
    if (DirectoryExists(queueDir))
        queueWatcher_->addPath(toQt(queueDir));
    connect(queueWatcher_, &QFileSystemWatcher::directoryChanged, this, [] {});
    queueWake_ = new QTimer(this);
    queueWake_->setSingleShot(true);
    connect(queueWake_, &QTimer::timeout, this, [] {});
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, &TMain::onIdle);
}

void TMain::onIdle()
{
    if (settings_.CheckQueue != 0 || databaseBusy_ || !database_.isOpen())
        return;
    try {
        RunQueueCheck();
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
    }
}

void TMain::armQueueWakeUp(std::optional<double> due)
{
    if (!queueWake_)
        return;
    if (!due) {
        queueWake_->stop();
        return;
    }
    auto ms = static_cast<qint64>(std::max(0.0, (*due - QueueCheck::Now()) * 1000.0)) + 20;
    if (!queueWake_->isActive() || queueWake_->remainingTime() > ms)
        queueWake_->start(static_cast<int>(std::min<qint64>(ms, 24 * 3600 * 1000)));
}

}  // namespace tw

#include "app/AppContext.h"

#include "history/HistoryRecord.h"
#include "lang/ErrorMessage.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <utility>

namespace tw {

AppContext::AppContext(QObject* parent) : QObject(parent)
{
    connect(&work_, &WorkRunner::runningChanged, this, &AppContext::busyChanged);
}

AppContext::~AppContext() { closeDatabase(); }

bool AppContext::openDatabase(size_t firstRows)
{
    if (!database_.OpenHistoryDatabase(settings_.DataPath)) {
        ShowErrorMessage(database_.openingError());
        return false;
    }
    query_ = std::make_unique<HistoryQuery>(database_);
    // Without the index the earliest visit takes reading the whole table:
    // until the index is there the range starts at the zero date, which
    // holds the same rows.
    query_->startDate = firstRows ? ParseDateText("") : database_.startDate();
    query_->stopDate = database_.stopDate();
    relayQueryEvents();
    emit databaseOpened();
    // A listener's message box may have let the program end meanwhile.
    if (!query_)
        return false;
    if (firstRows == 0) {
        query_->RunHistoryQuery();
        return true;
    }
    // The load reads beside the statement that finds the first rows.
    database_.startIndexLoad(
        [this] { QMetaObject::invokeMethod(this, &AppContext::finishIndexLoad, Qt::QueuedConnection); });
    query_->showFirstRows(firstRows);
    return true;
}

void AppContext::announceFirstPaint()
{
    if (!std::exchange(firstPaintAnnounced_, true))
        emit firstPainted();
}

void AppContext::afterFirstPaint(QObject* receiver, std::function<void()> work)
{
    if (firstPaintAnnounced_)
        work();
    else
        connect(this, &AppContext::firstPainted, receiver, std::move(work), Qt::SingleShotConnection);
}

// A load that failed leaves the index to load when the query asks for it.
void AppContext::finishIndexLoad()
{
    if (!query_)
        return;
    database_.finishIndexLoad();
    try {
        query_->indexReady();
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
    }
    emit historyIndexReady();
}

// The query reports through single slots; they are taken here once and
// re-emitted as signals.
void AppContext::relayQueryEvents()
{
    query_->onAboutToReset = [this] { emit queryAboutToReset(); };
    query_->onReset = [this] { emit queryReset(); };
    query_->onCountShown = [this](long long count) { emit queryCountShown(count); };
    query_->onCurrentRowChanged = [this](long long row) { emit queryCurrentRowChanged(row); };
}

// Work that still runs is stopped and waited for: the database is closed
// under no one.
void AppContext::closeDatabase()
{
    work_.stopAndWait();
    if (query_) {
        emit databaseAboutToClose();
        query_->Close();
        query_.reset();
    }
    database_.CloseHistoryDatabase();
}

bool AppContext::stopByEscape()
{
    WorkKind kind = work_.kind();
    if (kind != WorkKind::MarkBatch && kind != WorkKind::CacheDeletion && kind != WorkKind::Restore)
        return false;
    requestStop();
    return true;
}

std::string AppContext::busyNotice() { return MsgOr("Msg.Busy", cp(" Идёт другая работа с историей")); }

void AppContext::notifySettingChanged(SettingId id)
{
    settings_.markKnown(id);
    emit settingChanged(id);
}

}  // namespace tw

#include "app/AppContext.h"

#include "lang/ErrorMessage.h"

namespace tw {

AppContext::AppContext(QObject* parent) : QObject(parent) {}

AppContext::~AppContext() { closeDatabase(); }

bool AppContext::openDatabase()
{
    if (!database_.OpenHistoryDatabase(settings_.DataPath)) {
        ShowErrorMessage(database_.openingError());
        return false;
    }
    query_ = std::make_unique<HistoryQuery>(database_);
    query_->startDate = database_.startDate();
    query_->stopDate = database_.stopDate();
    relayQueryEvents();
    emit databaseOpened();
    // A listener's message box may have let the program end meanwhile.
    if (!query_)
        return false;
    query_->RunHistoryQuery();
    return true;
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

void AppContext::closeDatabase()
{
    if (query_) {
        emit databaseAboutToClose();
        query_->Close();
        query_.reset();
    }
    database_.CloseHistoryDatabase();
}

void AppContext::notifySettingChanged(SettingId id)
{
    settings_.markKnown(id);
    emit settingChanged(id);
}

AppContext::BusyScope::BusyScope(AppContext& context) : context_(context)
{
    if (context_.busyDepth_++ == 0)
        emit context_.busyChanged(true);
}

AppContext::BusyScope::~BusyScope()
{
    if (--context_.busyDepth_ == 0)
        emit context_.busyChanged(false);
}

}  // namespace tw

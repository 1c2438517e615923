#include "cache/ui/CacheArchiveController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "cache/CacheArchive.h"
#include "cache/CacheRestore.h"
#include "cache/ui/CacheExplorerController.h"
#include "ingest/CacheNaming.h"
#include "lang/Confirmation.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QWidget>

namespace tw {

CacheArchiveController::CacheArchiveController(AppContext& context, QWidget* window,
                                               CacheExplorerController& explorer)
    : QObject(window), context_(context), explorer_(explorer)
{
    restoreSelected_ = CreateMenuItem("mnRestoreSelectedItemFromCompressedBackup",
                                      "Восстановить выделенную web-страницу в кэш из упакованного архива кэша", this,
                                      nullptr);
    connect(restoreSelected_, &QAction::triggered, this, &CacheArchiveController::RestoreSelectedPage);
}

void CacheArchiveController::attachGrid(QWidget* grid)
{
    if (grid)
        grid->addAction(restoreSelected_);
}

// The packer runs on its own; its result is not looked at.
void CacheArchiveController::BackupCache() { StartBackup(context_.settings()); }

void CacheArchiveController::RestoreSelectedPage()
{
    HistoryQuery* query = context_.query();
    std::vector<long long> selected = selectedRows_ ? selectedRows_() : std::vector<long long>();
    if (!query || selected.empty()) {
        emit noSelection();
        return;
    }
    if (selected.size() > 1) {
        Dialogs().showMessage(MsgOr("Msg.OnlyOnePage", cp("Должна быть выделена только одна web-страница")));
        return;
    }
    if (!explorer_.naming())
        return;
    std::string file;
    try {
        file = explorer_.naming()->Url2FileName(context_.settings().CachePath,
                                                 query->rows().url(static_cast<size_t>(selected.front())));
    } catch (const std::exception&) {
        return;
    }
    RestoreFromArchive(file);
}

// The unpacker runs on the worker; Esc stops it (the archiver is killed and
// the history is left as it was). After one page came back, its row is
// built again from the restored file there too.
void CacheArchiveController::RestoreFromArchive(const std::string& cacheFile)
{
    if (context_.busy()) {
        explorer_.showStatus(AppContext::busyNotice());
        return;
    }
    if (!cacheFile.empty() && !AskConfirmation(Msg("Confirm.RestoreItemFromBackup")))
        return;
    // The row to rebuild is the one current now: the window runs while the
    // unpacker works, and the user may move meanwhile.
    HistoryQuery* query = context_.query();
    int32_t crc = query ? query->currentCrc() : 0;
    bool rebuild = !cacheFile.empty() && query && explorer_.naming();
    auto rebuilt = std::make_shared<bool>(false);
    auto refused = std::make_shared<std::string>();
    context_.work().start(
        WorkKind::Restore,
        [this, settings = context_.settings(), cacheFile, crc, rebuild, rebuilt, refused](WorkControl& control) {
            RestoreOutcome outcome = RestoreIntoCache(settings, cacheFile, [&control](const ArchiverCommand& command) {
                return RunAndWait(command, [&control] { return control.stopRequested(); });
            });
            *refused = outcome.report.text();
            if (outcome.status < 0 || !rebuild || control.stopRequested())
                return;
            *rebuilt = RebuildRestoredPage(context_.database(), *explorer_.naming(), settings, cacheFile, crc);
        },
        [this, crc, rebuilt, refused](const std::string& failure) {
            HistoryQuery* query = context_.query();
            if (*rebuilt && query) {
                query->RequeryKeepingRow();
                query->LocateByCrc(crc);
            }
            if (!refused->empty())
                Dialogs().showMessage(*refused);
            if (!failure.empty())
                Dialogs().showMessage(failure);
        });
}

}  // namespace tw

#include "app/BusyCommands.h"

#include "app/AppContext.h"
#include "cache/ui/CacheFileModel.h"

#include <QAction>
#include <QWidget>

namespace tw {
namespace {

// The commands that change the history or the cache under the work.
constexpr const char* kHistoryCommands[] = {
    "bRescan", "bClear", "bCheckQueue", "mnMark", "mnMarkSelected", "mnUnMarkSelected", "mnSaveMarked",
    "mnLoadMarked", "mnDeleteSelectedItemsFromHistory", "mnRenameCacheFile", "mnDeleteFileFromCache",
    "mnDeleteCacheDirectory", "mnDeleteFileFromCacheByBrowserStatusBar", "mnDeleteSelectedItemsFromCache",
    "mnRestoreSelectedItemFromCompressedBackup", "mnRestoreCache", "ToolButton1",
};

// The Settings page's values that the work reads (the naming library, the
// cache, the queue, the exclusions) and the language of its messages.
constexpr const char* kSettingsTheWorkReads[] = {
    "eBinPath", "eCachePath", "eDataPath", "eLanguage", "eExcludeExts", "eExcludeMasks", "eCheckQueueTimeOut",
};

}  // namespace

void BindBusyCommands(AppContext& context, QWidget* window)
{
    QObject::connect(&context, &AppContext::busyChanged, window, [window](bool busy) { ApplyBusyState(window, busy); });
}

void ApplyBusyState(QWidget* window, bool busy)
{
    for (const char* name : kHistoryCommands)
        for (QAction* action : window->findChildren<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(!busy);
    for (const char* name : kSettingsTheWorkReads)
        for (QWidget* field : window->findChildren<QWidget*>(QString::fromLatin1(name)))
            field->setEnabled(!busy);
    for (CacheFileModel* model : window->findChildren<CacheFileModel*>())
        model->setReadOnly(busy);
}

}  // namespace tw

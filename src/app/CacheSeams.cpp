/*
 * Connects the grid, the browser view, the cache explorer and the cache deletion controller, which
 * do not know one another. Each connection names the receiving controller as its context, so the
 * lambda runs in that object's thread and is dropped when that object goes. The one pull-style
 * link is the viewed-page source handed to the deletion controller, which it calls whenever it
 * needs the address bar's page.
 */
#include "app/CacheSeams.h"

#include "cache/ui/CacheDeletionController.h"
#include "cache/ui/CacheExplorerController.h"
#include "history/ui/HistoryGridController.h"
#include "viewer/ui/ViewerController.h"

namespace tw {

void ConnectCacheSeams(HistoryGridController* grid, ViewerController* viewer, CacheExplorerController* explorer,
                       CacheDeletionController* deletion)
{
    // The grid's row clicks and the browser's sync requests both take the explorer to a file with
    // an empty argument.
    auto syncExplorer = [=] { explorer->SyncExplorerToFile({}); };
    QObject::connect(grid, &HistoryGridController::rowClicked, explorer, syncExplorer);
    QObject::connect(viewer, &ViewerController::explorerSyncRequested, explorer, syncExplorer);
    QObject::connect(explorer, &CacheExplorerController::selectionCountShown, grid, [=](int selected, int total, int at) {
        // While a cache deletion runs, the explorer's selection counts are dropped, which leaves
        // the grid's status line to the deletion's fileDeleted reports.
        if (!deletion->CacheDeletionRunning())
            grid->showSelectionStatus(selected, total, at);
    });
    QObject::connect(explorer, &CacheExplorerController::fileListFocusChanged, viewer, &ViewerController::explorerFocusChanged);
    QObject::connect(grid, &HistoryGridController::gridFocused, viewer, [=] { viewer->setAddressBarEditable(false); });
    QObject::connect(explorer, &CacheExplorerController::externalBrowserRequested, viewer,
            &ViewerController::OpenInExternalBrowser);
    QObject::connect(explorer, &CacheExplorerController::showCurrentRowRequested, viewer, &ViewerController::ShowCurrentRow);
    QObject::connect(deletion, &CacheDeletionController::showCurrentRow, viewer, &ViewerController::ShowCurrentRow);
    QObject::connect(deletion, &CacheDeletionController::fileDeleted, grid, &HistoryGridController::showDeletedCount);
    QObject::connect(deletion, &CacheDeletionController::gridSelectionCleared, grid,
            &HistoryGridController::clearSelection);
    // The page in the address bar, when it is one the browser showed.
    deletion->setViewedPageSource([viewer]() -> std::optional<CacheDeletionController::ViewedPage> {
        // The page counts only when the address bar's text exactly equals one of the recent URLs.
        // The first equal one wins, and its checksum comes from the same index.
        const RecentPages& pages = viewer->recentPages();
        std::string text = viewer->addressBarText();
        for (size_t i = 0; i < pages.urls.size(); ++i)
            if (pages.urls[i] == text)
                return CacheDeletionController::ViewedPage{text, i < pages.crcs.size() ? pages.crcs[i] : ""};
        return std::nullopt;
    });
}

}  // namespace tw

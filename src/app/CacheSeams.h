#pragma once
// Where the grid, the browser and the explorer follow one another.
namespace tw {

class CacheDeletionController;
class CacheExplorerController;
class HistoryGridController;
class ViewerController;

// The explorer goes to the current row's file, its file list takes the
// status line and the browser's status bar while it has the focus, after a
// deletion the browser shows the row the grid now stands on, and deleting
// the viewed page takes the page the browser shows.
void ConnectCacheSeams(HistoryGridController* grid, ViewerController* viewer, CacheExplorerController* explorer,
                       CacheDeletionController* deletion);

}  // namespace tw

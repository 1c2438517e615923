#pragma once
// Packing the cache into an archive (tray menu), unpacking it all (tray
// menu) or the one page selected in the grid (Ctrl+B), through the
// archiver command lines of the settings. A restore waits for the unpacker
// with the window alive, then reads the restored page into the history.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace tw {

class AppContext;
class CacheExplorerController;

class CacheArchiveController : public QObject {
    Q_OBJECT

public:
    CacheArchiveController(AppContext& context, QWidget* window, CacheExplorerController& explorer);

    void setSelectedRowsSource(std::function<std::vector<long long>()> source) { selectedRows_ = std::move(source); }
    // Ctrl+B works in the grid.
    void attachGrid(QWidget* grid);

    void BackupCache();
    // An empty path restores every newer file of the archive.
    void RestoreFromArchive(const std::string& cacheFile);
    void RestoreSelectedPage();

signals:
    void noSelection();

private:
    AppContext& context_;
    CacheExplorerController& explorer_;
    QAction* restoreSelected_ = nullptr;
    std::function<std::vector<long long>()> selectedRows_;
};

}  // namespace tw

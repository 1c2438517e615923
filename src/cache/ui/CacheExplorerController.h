#pragma once
// The cache explorer under the history grid: the folder tree of the proxy's
// cache (read lazily, one level per expansion) and the file list of the
// selected folder (filled in batches so that a site of 100,000 files keeps
// the window responsive), optionally flattened to one level of sites and
// narrowed to the date range. It keeps in step with the grid, renames files
// with their history rows, and copies or opens names.
#include "cache/CacheListing.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QModelIndex;
class QStandardItem;
class QSplitter;
class QStandardItemModel;
class QTimer;
class QTreeView;
class QWidget;

namespace tw {

class AppContext;
class CacheFileModel;
class CacheNaming;

class CacheExplorerController : public QObject {
    Q_OBJECT

public:
    // The tree and the list go into `explorerPanel`; the status bar the
    // explorer writes file paths into goes into `statusPanel`.
    // Its status texts go to `statusBar`, the browser's status bar.
    CacheExplorerController(AppContext& context, QWidget* window, QWidget* explorerPanel, QLabel* statusBar);
    ~CacheExplorerController() override;

    // What the window supplies: the date pickers' range, the address bar's
    // text, and the widgets where the grid's and the address bar's keys work.
    void setDateRangeSource(std::function<DateRange()> source) { dateRange_ = std::move(source); }
    void setAddressBarSource(std::function<std::string()> source) { addressBarText_ = std::move(source); }
    void attachKeyScopes(QWidget* grid, QWidget* addressBar);

    // The view option "Проводник кэша".
    void setExplorerVisible(bool visible);
    void setDirectoryTreeWidth(int width);
    bool explorerVisible() const;
    // "Применить диапазон к проводнику каталогов кэша", on at start.
    void setApplyRangeToExplorer(bool on);
    // "Проводник кэша" or "Группировать по сайту" changed.
    void viewOptionsChanged();

    void BuildCacheTree();
    std::string SelectedDirectoryPath() const;
    std::string SelectedCacheFile() const;
    std::vector<std::string> SelectedCacheFiles() const;
    void SelectCacheDirectory(const std::string& directory);
    void SyncExplorerToFile(const std::string& filePath);
    void GoToCacheFile(const std::string& url);
    void RefreshCacheFileList();

    // Whether the file list is still being filled, and filling it to its end
    // at once (before work that needs every entry).
    bool fillRunning() const { return walker_ != nullptr; }
    void finishFill();

    // Builds the tree and the list unless they are there; true when built now.
    bool ensureWidgets();
    // Menu items of the list and of the tree (added there once they exist).
    void addFileListAction(QAction* action);
    void addDirectoryTreeAction(QAction* action);

    // For the deletions: the list's entries and the tree's selected node.
    CacheFileModel& files()
    {
        ensureWidgets();
        return *files_;
    }
    QTreeView* fileList()
    {
        ensureWidgets();
        return CacheFiles_;
    }
    QTreeView* directoryTree()
    {
        ensureWidgets();
        return CacheDirectories_;
    }
    void selectEntry(int row, bool asUserChoice);
    void removeSelectedNode();
    bool selectedNodeIsRoot() const;
    QLabel* statusBar() { return pStatusBar_; }
    void showStatus(const std::string& text, const std::string& hint = {});
    // Null until the database is open.
    const CacheNaming* naming() const { return naming_.get(); }
    // For measurements: the first batch and the whole of a file list are
    // shown.
    std::function<void()> onFirstFilesShown;
    std::function<void()> onFileListFilled;

signals:
    // The user chose a file: its page should be shown.
    void pageChosen(const QString& url);
    // The explorer showed itself (Ctrl+G while hidden).
    void explorerShown();
    // Selected entries, all entries, position of the first selected one;
    // only while at least one entry is selected.
    void selectionCountShown(int selected, int total, int position);
    // The file list took or lost the keyboard focus (the browser's status
    // bar and the address bar are the explorer's while it has it).
    void fileListFocusChanged(bool focused);
    // A cache file, or the page it stands for, goes to the external browser.
    void externalBrowserRequested(const std::string& target);
    // A renamed file's row is current under its new address: show it.
    void showCurrentRowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void createActions(QWidget* window);
    void onDatabaseOpened();
    void onDatabaseAboutToClose();
    QStandardItem* root() const;
    QStandardItem* selectedNode() const;
    std::string nodePath(const QStandardItem* node) const;
    void ExpandCacheFolder(QStandardItem* node);
    void CacheDirectoriesExpanding(const QModelIndex& index);
    void CacheDirectoriesChange();
    void FillCacheFileList(const std::string& directory, bool recursive);
    void fillNextBatch();
    void selectPending();
    void CacheFilesChange();
    void CacheFilesSelectItem();
    bool CacheFilesEdited(int row, const std::string& newName);
    void rekeyHistoryRow(const std::string& oldPath, const std::string& newPath);
    void rekeyedHistoryRow(int32_t newCrc, const std::string& failure);
    bool groupBySite() const;
    std::string fileOfUrl(const std::string& url) const;

    AppContext& context_;
    QWidget* window_;
    QList<QAction*> fileListActions_;
    QList<QAction*> treeActions_;
    QTreeView* CacheDirectories_ = nullptr;
    QSplitter* Splitter2_ = nullptr;
    QTreeView* CacheFiles_ = nullptr;
    QLabel* pStatusBar_ = nullptr;
    QWidget* panel_ = nullptr;
    QStandardItemModel* tree_ = nullptr;
    CacheFileModel* files_ = nullptr;
    QTimer* fillTimer_ = nullptr;
    std::unique_ptr<CacheFileWalker> walker_;
    std::unique_ptr<CacheNaming> naming_;
    std::function<DateRange()> dateRange_;
    std::function<std::string()> addressBarText_;
    QAction* goToFile_ = nullptr;
    QAction* goToFile2_ = nullptr;
    // The file to select once the list holds it.
    std::string pendingSelection_;
    bool ApplyRangeToExplorer = true;
    // Set while the program itself changes the list's selection or empties
    // it, so that only the user's choices navigate.
    bool ClearingFileList = false;
};

}  // namespace tw

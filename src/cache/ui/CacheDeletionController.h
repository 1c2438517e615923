#pragma once
// Deleting pages from the cache with their history rows, from five places:
// the grid's selected rows, the page on view, the explorer's selected files,
// an explorer folder, and the file named in the status bar. Every deletion
// runs on the worker; "Стоп" on bViewSettings (or Esc) ends an explorer
// deletion before the next file. Files that could not be deleted keep their
// rows and are reported once at the end.
#include "cache/CacheDeletion.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QWidget;

namespace tw {

class AppContext;
class CacheExplorerController;
class WorkControl;

class CacheDeletionController : public QObject {
    Q_OBJECT

public:
    // "Вид"/"Стоп" and the count label go into `gridStatus`; the button that
    // deletes the page on view goes onto `browserToolbar`.
    // "Стоп" is the status line's button `viewSettings` while a deletion
    // runs; progress goes to `statusText`.
    CacheDeletionController(AppContext& context, QWidget* window, CacheExplorerController& explorer,
                            QPushButton* viewSettings, QLabel* statusText, QWidget* browserToolbar);

    // The page on view: its address and the crc the address bar keeps for
    // it; nothing when the address is not among the address bar's pages.
    struct ViewedPage {
        std::string url;
        std::string crc;
    };
    // What the window supplies: the grid's selected rows (in selection
    // order) and the page on view; the grid, where Del and the hover work.
    void setSelectedRowsSource(std::function<std::vector<long long>()> source) { selectedRows_ = std::move(source); }
    void setViewedPageSource(std::function<std::optional<ViewedPage>()> source) { viewedPage_ = std::move(source); }
    void attachGrid(QWidget* grid, QWidget* gridViewport);

    bool CacheDeletionRunning() const { return running_; }
    bool RequeryOnGridHover = false;
    bool CacheDeletionNoAsk = false;
    bool ViewedPageDeletionNoAsk = false;

    void DeleteSelectedPagesFromCache();
    void DeleteViewedPage();
    void DeleteSelectedCacheFiles();
    void DeleteCacheDirectory();
    void DeleteStatusBarFile();
    // "Стоп": the running explorer deletion ends before its next file.
    void stop();

signals:
    // "Вид" was pressed while no deletion runs.
    void viewSettingsRequested();
    // The grid has no selected row.
    void noSelection();
    // An explorer deletion removed a file; `count` so far.
    void fileDeleted(int count);
    // The page the grid now stands on should be shown.
    void showCurrentRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a deletion on the worker works with and hands back.
    struct DeletionJob {
        CachePageRows rows;
        DeletionFailures failures{};
        WorkControl* control = nullptr;
        long long count = 0;
        std::vector<std::string> deleted{};
        std::string removedDirectory{};
    };
    void createActions();
    bool refusedWithoutDatabase();
    bool ask(const char* key, bool& noMore);
    bool startDeletion(bool explorerDeletion, std::function<void(DeletionJob&)> job,
                       std::function<void(DeletionJob&)> finish);
    void endDeletion(bool explorerDeletion);
    static bool deletePageOfRow(DeletionJob& job, int32_t crc, const std::string& file);
    std::string fileOfPage(const std::string& url) const;
    void showDeletedFiles(const std::vector<std::string>& deleted, const std::string& removedDirectory);
    void showStatusBarFileDeleted(const DeletionJob& job);
    void showProgress(const std::string& path, int count);
    void reportFailures(const DeletionFailures& failures);
    void moveToCrcAfterRequery(std::optional<int32_t> crc);

    AppContext& context_;
    CacheExplorerController& explorer_;
    QPushButton* bViewSettings_ = nullptr;
    QLabel* pDBGridSatatusCaption_ = nullptr;
    QAction* deleteSelectedPages_ = nullptr;
    QWidget* gridViewport_ = nullptr;
    std::function<std::vector<long long>()> selectedRows_;
    std::function<std::optional<ViewedPage>()> viewedPage_;
    bool running_ = false;
};

}  // namespace tw

#include "cache/ui/CacheDeletionController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "cache/CacheDeletion.h"
#include "cache/CacheListing.h"
#include "cache/ui/CacheExplorerController.h"
#include "cache/ui/CacheFileModel.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/ui/WidgetHelpers.h"
#include "ingest/CacheNaming.h"
#include "lang/Confirmation.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace tw {

// What every deletion holds while it runs: the busy guard and the query's
// busy flag (the explorer does not follow the grid meanwhile); explorer
// deletions also show "Стоп" and the hourglass and listen for Esc.
class CacheDeletionController::Run {
public:
    Run(CacheDeletionController& owner, bool explorerDeletion)
        : owner_(owner), busy_(owner.context_), explorerDeletion_(explorerDeletion)
    {
        if (HistoryQuery* query = owner_.context_.query())
            query->QueryBusy = true;
        if (!explorerDeletion_)
            return;
        owner_.running_ = true;
        caption_ = owner_.bViewSettings_->text();
        owner_.bViewSettings_->setText(toQt(MsgOr("Msg.Stop", cp("Стоп"))));
        qApp->installEventFilter(&owner_);
        QObject::connect(&owner_.context_, &AppContext::stopRequested, &owner_, &CacheDeletionController::stop);
    }
    ~Run()
    {
        owner_.explorer_.showStatus({});
        if (HistoryQuery* query = owner_.context_.query())
            query->QueryBusy = false;
        owner_.context_.database().CommitHistory();
        if (!explorerDeletion_)
            return;
        QObject::disconnect(&owner_.context_, &AppContext::stopRequested, &owner_, &CacheDeletionController::stop);
        qApp->removeEventFilter(&owner_);
        owner_.running_ = false;
        owner_.RequeryOnGridHover = true;
        owner_.bViewSettings_->setText(caption_);
        emit owner_.gridSelectionCleared();
    }

private:
    CacheDeletionController& owner_;
    AppContext::BusyScope busy_;
    WaitCursor wait_;
    bool explorerDeletion_;
    // "Вид" in the language of the window.
    QString caption_;
};

CacheDeletionController::CacheDeletionController(AppContext& context, QWidget* window,
                                                 CacheExplorerController& explorer, QPushButton* viewSettings,
                                                 QWidget* browserToolbar)
    : QObject(window), context_(context), explorer_(explorer), bViewSettings_(viewSettings)
{
    connect(bViewSettings_, &QPushButton::clicked, this, [this] {
        if (running_)
            stop();
        else
            emit viewSettingsRequested();
    });
    auto* ToolButton1 = named(new QToolButton(window), "ToolButton1");
    ToolButton1->setText(QStringLiteral("X"));
    ToolButton1->setToolTip(toQt(cp("Удалить просматриваемую web-страницу из кэша")));
    browserToolbar->layout()->addWidget(ToolButton1);
    createActions();
    BindButton(ToolButton1, findChild<QAction*>(QStringLiteral("ToolButton1")));
}

void CacheDeletionController::createActions()
{
    auto add = [this](const char* name, const char* caption, QWidget* scope,
                      void (CacheDeletionController::*handler)()) {
        QAction* action = CreateMenuItem(name, caption, this, scope);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    deleteSelectedPages_ = add("mnDeleteSelectedItemsFromCache", "Удалить выделенные web-страницы из кэша", nullptr,
                               &CacheDeletionController::DeleteSelectedPagesFromCache);
    add("ToolButton1", "Удалить просматриваемую web-страницу из кэша", nullptr, &CacheDeletionController::DeleteViewedPage);
    add("mnDeleteFileFromCache", "Удалить файл из кэша", explorer_.fileList(), &CacheDeletionController::DeleteSelectedCacheFiles);
    add("mnDeleteCacheDirectory", "Удалить каталог из кэша", explorer_.directoryTree(), &CacheDeletionController::DeleteCacheDirectory);
    add("mnDeleteFileFromCacheByBrowserStatusBar", "Удалить файл из кэша", explorer_.statusBar(),
        &CacheDeletionController::DeleteStatusBarFile);
}

void CacheDeletionController::attachGrid(QWidget* grid, QWidget* gridViewport)
{
    if (grid)
        grid->addAction(deleteSelectedPages_);
    gridViewport_ = gridViewport;
    if (gridViewport_)
        gridViewport_->installEventFilter(this);
}

// The first mouse move over the grid after an explorer deletion re-runs the
// query.
bool CacheDeletionController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == gridViewport_ && event->type() == QEvent::MouseMove && RequeryOnGridHover && !context_.busy()) {
        RequeryOnGridHover = false;
        if (HistoryQuery* query = context_.query())
            query->RequeryKeepingRow();
    }
    return QObject::eventFilter(watched, event);
}

bool CacheDeletionController::refusedWhileBusy()
{
    if (!context_.database().isOpen() || !explorer_.naming()) {
        return true;
    }
    if (context_.busy()) {
        explorer_.showStatus(MsgOr("Msg.Busy", cp(" Идёт другая работа с историей")));
        return true;
    }
    return false;
}

bool CacheDeletionController::ask(const char* key, bool& noMore)
{
    return noMore || AskConfirmationNoMore(Msg(key), noMore);
}

std::optional<CachePageRows> CacheDeletionController::pageRows()
{
    return CachePageRows(context_.database(), *explorer_.naming(), context_.settings().CachePath);
}

void CacheDeletionController::showProgress(const std::string& path, int count)
{
    explorer_.showStatus(Msg("Msg.Deleting") + " " + path);
    emit fileDeleted(count);
}

void CacheDeletionController::reportFailures(const DeletionFailures& failures)
{
    std::string text = failures.report();
    if (!text.empty())
        Dialogs().showMessage(text);
}

// After a re-run the grid stands on `crc` (when it is still there), that
// row alone selected, and the page is shown.
void CacheDeletionController::moveToCrcAfterRequery(std::optional<int32_t> crc)
{
    HistoryQuery* query = context_.query();
    if (!query)
        return;
    query->RequeryKeepingRow();
    if (crc)
        query->LocateByCrc(*crc);
    emit showCurrentRow();
}

void CacheDeletionController::DeleteSelectedPagesFromCache()
{
    HistoryQuery* query = context_.query();
    if (refusedWhileBusy() || !query)
        return;
    std::vector<long long> selected = selectedRows_ ? selectedRows_() : std::vector<long long>();
    if (selected.empty()) {
        emit noSelection();
        return;
    }
    if (!ask(selected.size() == 1 ? "Confirm.DeleteSelectedPageFromCache1" : "Confirm.DeleteSelectedPageFromCache2",
             CacheDeletionNoAsk))
        return;
    // The rows are copied first: the grid can change under the window's events.
    const HistoryRows& rows = query->rows();
    std::vector<std::pair<int32_t, std::string>> pages;
    for (long long row : selected)
        pages.emplace_back(rows.crc(static_cast<size_t>(row)), rows.url(static_cast<size_t>(row)));
    // The row after the lowest selected one, or the one before at the end.
    long long lowest = *std::max_element(selected.begin(), selected.end());
    long long next = lowest + 1 < static_cast<long long>(rows.size()) ? lowest + 1 : lowest - 1;
    std::optional<int32_t> target;
    if (next >= 0)
        target = rows.crc(static_cast<size_t>(next));
    DeletionFailures failures;
    {
        Run run(*this, false);
        CachePageRows pageRows = *this->pageRows();
        for (const auto& [crc, url] : pages) {
            std::string file;
            try {
                file = explorer_.naming()->Url2FileName(context_.settings().CachePath, url);
            } catch (const std::exception&) {
            }
            if (!file.empty() && !DeleteCacheFile(file, failures))
                continue;
            if (!file.empty())
                RemoveDirIfEmpty(file, context_.settings().CachePath);
            pageRows.Delete(crc);
        }
    }
    moveToCrcAfterRequery(target);
    reportFailures(failures);
}

void CacheDeletionController::DeleteViewedPage()
{
    HistoryQuery* query = context_.query();
    if (refusedWhileBusy() || !query)
        return;
    std::optional<ViewedPage> page = viewedPage_ ? viewedPage_() : std::nullopt;
    if (!page) {
        Dialogs().showMessage(Msg("Msg.DeletingFromCacheError"));
        return;
    }
    if (!ask("Confirm.DeletePageFromCache3", ViewedPageDeletionNoAsk))
        return;
    long long current = query->currentRow();
    long long next = current + 1 < static_cast<long long>(query->rows().size()) ? current + 1 : current - 1;
    std::optional<int32_t> target;
    if (next >= 0)
        target = query->rows().crc(static_cast<size_t>(next));
    DeletionFailures failures;
    {
        Run run(*this, false);
        std::string file;
        try {
            file = explorer_.naming()->Url2FileName(context_.settings().CachePath, page->url);
        } catch (const std::exception&) {
        }
        bool gone = file.empty() || DeleteCacheFile(file, failures);
        if (gone && !file.empty())
            RemoveDirIfEmpty(file, context_.settings().CachePath);
        if (gone && !page->crc.empty())
            pageRows()->Delete(static_cast<int32_t>(std::stol(page->crc)));
    }
    moveToCrcAfterRequery(target);
    reportFailures(failures);
}

void CacheDeletionController::DeleteSelectedCacheFiles()
{
    if (refusedWhileBusy())
        return;
    CacheFileModel& files = explorer_.files();
    QModelIndexList selection = explorer_.fileList()->selectionModel()->selectedRows();
    if (selection.empty())
        return;
    if (!ask(selection.size() == 1 ? "Confirm.DeleteFileFromCache" : "Confirm.DeleteSelectedFilesFromCache",
             CacheDeletionNoAsk))
        return;
    explorer_.finishFill();
    // A copy of the work list, walked from the last entry to the first.
    std::vector<std::string> paths;
    for (const QModelIndex& index : selection)
        paths.push_back(files.entry(index.row()).path);
    std::sort(paths.begin(), paths.end(), [&files](const std::string& a, const std::string& b) {
        return files.findPath(a, false) > files.findPath(b, false);
    });
    DeletionFailures failures;
    std::string removed;
    int position = -1;
    {
        Run run(*this, true);
        CachePageRows rows = *pageRows();
        int count = 0;
        for (const std::string& path : paths) {
            QApplication::processEvents();
            if (!running_)
                break;
            bool deleted = false;
            std::string dir = rows.DeletePageFile(path, failures, &deleted);
            if (!deleted)
                continue;
            removed = dir;
            showProgress(path, ++count);
            int row = files.findPath(path, false);
            if (row >= 0) {
                position = row;
                files.removeEntry(row);
            }
        }
    }
    if (position >= files.rowCount())
        position = files.rowCount() - 1;
    if (position >= 0)
        explorer_.selectEntry(position, true);
    if (!removed.empty() && removed == explorer_.SelectedDirectoryPath())
        explorer_.removeSelectedNode();
    reportFailures(failures);
}

void CacheDeletionController::DeleteCacheDirectory()
{
    if (refusedWhileBusy())
        return;
    std::string directory = explorer_.SelectedDirectoryPath();
    if (directory.empty() || !ask("Confirm.DeleteDirectoryFromCache", CacheDeletionNoAsk))
        return;
    DeletionFailures failures;
    {
        Run run(*this, true);
        CachePageRows rows = *pageRows();
        TreeDeletion deletion{rows, failures, [this] {
                                  QApplication::processEvents();
                                  return running_;
                              },
                              [this](const std::string& path, int count) { showProgress(path, count); }};
        DeleteCacheDirectoryTree(directory, true, deletion);
    }
    if (!DirectoryExists(directory))
        explorer_.removeSelectedNode();
    else
        explorer_.RefreshCacheFileList();
    reportFailures(failures);
}

void CacheDeletionController::DeleteStatusBarFile()
{
    if (refusedWhileBusy())
        return;
    std::string path = Trim(fromQt(explorer_.statusBar()->text()));
    if (!LiesInCache(path, context_.settings().CachePath) || !ask("Confirm.DeleteFileFromCache", CacheDeletionNoAsk))
        return;
    DeletionFailures failures;
    std::string removed;
    {
        Run run(*this, false);
        bool deleted = false;
        removed = pageRows()->DeletePageFile(path, failures, &deleted);
        CacheFileModel& files = explorer_.files();
        int row = deleted && explorer_.explorerVisible() ? files.findPath(path, false) : -1;
        if (row >= 0) {
            files.removeEntry(row);
            if (files.rowCount() > 0)
                explorer_.selectEntry(std::min(row, files.rowCount() - 1), false);
        }
        if (!removed.empty() && removed == explorer_.SelectedDirectoryPath())
            explorer_.removeSelectedNode();
    }
    if (HistoryQuery* query = context_.query())
        query->RequeryKeepingRow();
    reportFailures(failures);
}

}  // namespace tw

/*
 * Deletes cached pages, their files and their history rows from the grid's selection, the page on
 * view, the explorer's list, an explorer folder and the status bar's file. Each entry point checks
 * that the database is open and the explorer has its naming, then asks the user unless they opted
 * out. It takes what it needs on the window's thread and hands a job to startDeletion, which runs
 * it on the worker with a DeletionJob shared with a finish callback. The finish callback runs
 * after the commit: it restores the busy flag and caption through endDeletion, updates the
 * explorer or the grid, and reports files that could not be deleted.
 */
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

CacheDeletionController::CacheDeletionController(AppContext& context, QWidget* window,
                                                 CacheExplorerController& explorer, QPushButton* viewSettings,
                                                 QWidget* browserToolbar)
    : QObject(window), context_(context), explorer_(explorer), bViewSettings_(viewSettings)
{
    // One button serves both roles: running_ is true only during an explorer deletion, so that is
    // the only time a click stops work instead of asking for the view settings.
    connect(bViewSettings_, &QPushButton::clicked, this, [this] {
        if (running_)
            stop();
        else
            emit viewSettingsRequested();
    });
    // Grid deletions leave running_ false, so their progress reports are ignored here; only
    // explorer deletions update the status line and the count.
    connect(&context_.work(), &WorkRunner::progress, this, [this](WorkKind kind, const WorkProgress& progress) {
        if (kind == WorkKind::CacheDeletion && running_)
            showProgress(progress.text, static_cast<int>(progress.done));
    });
    auto* ToolButton1 = named(new QToolButton(window), "ToolButton1");
    ToolButton1->setText(QStringLiteral("X"));
    ToolButton1->setToolTip(toQt(cp("Удалить просматриваемую web-страницу из кэша")));
    browserToolbar->layout()->addWidget(ToolButton1);
    createActions();
    // findChild looks up the action that createActions registered under the same name
    // "ToolButton1", so it relies on createActions having run first.
    BindButton(ToolButton1, findChild<QAction*>(QStringLiteral("ToolButton1")));
}

void CacheDeletionController::createActions()
{
    // Each action is created, connected to its handler and returned, so a caller can hand it to
    // the explorer's list or tree, or keep it.
    auto add = [this](const char* name, const char* caption, QWidget* scope,
                      void (CacheDeletionController::*handler)()) {
        QAction* action = CreateMenuItem(name, caption, this, scope);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Kept so that attachGrid can add it to the grid, where its shortcut then works.
    deleteSelectedPages_ = add("mnDeleteSelectedItemsFromCache", "Удалить выделенные web-страницы из кэша", nullptr,
                               &CacheDeletionController::DeleteSelectedPagesFromCache);
    add("ToolButton1", "Удалить просматриваемую web-страницу из кэша", nullptr, &CacheDeletionController::DeleteViewedPage);
    explorer_.addFileListAction(
        add("mnDeleteFileFromCache", "Удалить файл из кэша", nullptr, &CacheDeletionController::DeleteSelectedCacheFiles));
    explorer_.addDirectoryTreeAction(
        add("mnDeleteCacheDirectory", "Удалить каталог из кэша", nullptr, &CacheDeletionController::DeleteCacheDirectory));
    // Scoped to the explorer's status bar, whose text names the file that DeleteStatusBarFile
    // deletes.
    add("mnDeleteFileFromCacheByBrowserStatusBar", "Удалить файл из кэша", explorer_.statusBar(),
        &CacheDeletionController::DeleteStatusBarFile);
}

void CacheDeletionController::attachGrid(QWidget* grid, QWidget* gridViewport)
{
    if (grid)
        grid->addAction(deleteSelectedPages_);
    // Only the viewport is filtered, because mouse moves over the grid's cells arrive there.
    gridViewport_ = gridViewport;
    if (gridViewport_)
        gridViewport_->installEventFilter(this);
}

// The first mouse move over the grid after an explorer deletion re-runs the
// query.
bool CacheDeletionController::eventFilter(QObject* watched, QEvent* event)
{
    // The flag is cleared before the re-run, so only the first move after a deletion re-runs the
    // query and later moves pass through.
    if (watched == gridViewport_ && event->type() == QEvent::MouseMove && RequeryOnGridHover) {
        RequeryOnGridHover = false;
        if (HistoryQuery* query = context_.query())
            query->RequeryKeepingRow();
    }
    // The event is never consumed; the grid still gets every mouse move.
    return QObject::eventFilter(watched, event);
}

bool CacheDeletionController::refusedWithoutDatabase()
{
    // Both are needed: the explorer's naming exists only while a database is open, and
    // startDeletion dereferences it to build the job's rows.
    return !context_.database().isOpen() || !explorer_.naming();
}

// Every deletion runs on the worker; the query's busy flag keeps the
// explorer from following the grid meanwhile. Explorer deletions show
// "Стоп" and their progress. `finish` runs on the window's thread after
// the last commit, with the files that could not be deleted.
bool CacheDeletionController::startDeletion(bool explorerDeletion, std::function<void(DeletionJob&)> job,
                                            std::function<void(DeletionJob&)> finish)
{
    // The state is shared by the worker lambda and the finish lambda, so it lives until both are
    // gone; its CachePageRows is built for the cache path as it is now.
    auto state = std::make_shared<DeletionJob>(
        DeletionJob{CachePageRows(context_.database(), *explorer_.naming(), context_.settings().CachePath)});
    HistoryDatabase& database = context_.database();
    bool started = context_.work().start(
        WorkKind::CacheDeletion,
        [state, job = std::move(job), &database](WorkControl& control) {
            state->control = &control;
            // The history is committed whether the job ends normally or throws, so rows deleted
            // before an exception stay deleted; the exception is then rethrown to the work runner.
            try {
                job(*state);
            } catch (...) {
                database.CommitHistory();
                throw;
            }
            database.CommitHistory();
        },
        [this, state, explorerDeletion, finish = std::move(finish)](const std::string& failure) {
            // endDeletion runs before finish, so QueryBusy is already false when finish re-runs
            // the query or moves the grid.
            endDeletion(explorerDeletion);
            finish(*state);
            reportFailures(state->failures);
            if (!failure.empty())
                Dialogs().showMessage(failure);
        });
    // When other work is running, nothing starts and no flag or caption changes; only a busy
    // notice is shown.
    if (!started) {
        explorer_.showStatus(AppContext::busyNotice());
        return false;
    }
    if (HistoryQuery* query = context_.query())
        query->QueryBusy = true;
    if (explorerDeletion) {
        running_ = true;
        // The current caption is saved so that endDeletion can put it back, whatever it was.
        viewCaption_ = bViewSettings_->text();
        bViewSettings_->setText(toQt(MsgOr("Msg.Stop", cp("Стоп"))));
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    return true;
}

void CacheDeletionController::endDeletion(bool explorerDeletion)
{
    explorer_.showStatus({});
    if (HistoryQuery* query = context_.query())
        query->QueryBusy = false;
    // A grid deletion changed only the status and the busy flag, so there is nothing more to undo.
    if (!explorerDeletion)
        return;
    QApplication::restoreOverrideCursor();
    running_ = false;
    // The grid is not re-run now; the next mouse move over it does that (see eventFilter).
    RequeryOnGridHover = true;
    bViewSettings_->setText(viewCaption_);
    emit gridSelectionCleared();
}

void CacheDeletionController::stop()
{
    // Only explorer deletions set running_, so a grid deletion cannot be stopped here.
    if (running_)
        context_.requestStop();
}

bool CacheDeletionController::ask(const char* key, bool& noMore)
{
    // Once the user ticks "don't ask again", noMore stays true and each later call with the same
    // flag returns true without a dialog. CacheDeletionNoAsk is shared by four entry points;
    // ViewedPageDeletionNoAsk only by DeleteViewedPage.
    return noMore || AskConfirmationNoMore(Msg(key), noMore);
}

void CacheDeletionController::showProgress(const std::string& path, int count)
{
    // Runs on the window's thread through the progress connection made in the constructor.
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
    // The re-run keeps the current row; when crc is empty or no longer found, the grid stays on
    // that kept row.
    query->RequeryKeepingRow();
    if (crc)
        query->LocateByCrc(*crc);
    // Emitted even without a target, so the page of whatever row the grid stands on is shown.
    emit showCurrentRow();
}

void CacheDeletionController::DeleteSelectedPagesFromCache()
{
    HistoryQuery* query = context_.query();
    if (refusedWithoutDatabase() || !query)
        return;
    // No source set counts the same as an empty selection.
    std::vector<long long> selected = selectedRows_ ? selectedRows_() : std::vector<long long>();
    if (selected.empty()) {
        emit noSelection();
        return;
    }
    if (!ask(selected.size() == 1 ? "Confirm.DeleteSelectedPageFromCache1" : "Confirm.DeleteSelectedPageFromCache2",
             CacheDeletionNoAsk))
        return;
    // The pages and their files are taken now: the grid can change while
    // the worker deletes them.
    const HistoryRows& rows = query->rows();
    // Each row's crc and file are read now, while the row indexes still match the grid.
    std::vector<std::pair<int32_t, std::string>> pages;
    for (long long row : selected)
        pages.emplace_back(rows.crc(static_cast<size_t>(row)), fileOfPage(rows.url(static_cast<size_t>(row))));
    // The row after the lowest selected one, or the one before at the end.
    long long lowest = *std::max_element(selected.begin(), selected.end());
    // With rows 3 and 7 of 10 selected, the highest is 7 and next is 8; with row 9 of 10, next is
    // 8; with row 0 of 1, next is -1 and no target is kept.
    long long next = lowest + 1 < static_cast<long long>(rows.size()) ? lowest + 1 : lowest - 1;
    std::optional<int32_t> target;
    if (next >= 0)
        target = rows.crc(static_cast<size_t>(next));
    startDeletion(
        false,
        [pages](DeletionJob& job) {
            // A page whose file could not be deleted gets no progress report, so count counts only
            // pages actually deleted.
            for (const auto& [crc, file] : pages)
                if (deletePageOfRow(job, crc, file))
                    job.control->report({++job.count, -1, file});
        },
        [this, target](DeletionJob&) { moveToCrcAfterRequery(target); });
}

// The page's file goes first; its row follows once the file is gone (or
// when the page has no file name at all).
bool CacheDeletionController::deletePageOfRow(DeletionJob& job, int32_t crc, const std::string& file)
{
    // A file that cannot be deleted keeps its row, so the history still points at a file that
    // exists; the cause goes into job.failures.
    if (!file.empty() && !DeleteCacheFile(job.rows.guard(), file, job.failures))
        return false;
    // The file's folder is removed as well if the deletion left it empty.
    if (!file.empty())
        RemoveDirIfEmpty(job.rows.guard(), file);
    job.rows.Delete(crc);
    return true;
}

std::string CacheDeletionController::fileOfPage(const std::string& url) const
{
    // An address naming cannot map gives an empty file name, and deletePageOfRow then deletes only
    // the row.
    try {
        return explorer_.naming()->Url2FileName(context_.settings().CachePath, url);
    } catch (const std::exception&) {
        return {};
    }
}

void CacheDeletionController::DeleteViewedPage()
{
    HistoryQuery* query = context_.query();
    if (refusedWithoutDatabase() || !query)
        return;
    std::optional<ViewedPage> page = viewedPage_ ? viewedPage_() : std::nullopt;
    if (!page) {
        Dialogs().showMessage(Msg("Msg.DeletingFromCacheError"));
        return;
    }
    if (!ask("Confirm.DeletePageFromCache3", ViewedPageDeletionNoAsk))
        return;
    // The row to land on is chosen as in DeleteSelectedPagesFromCache, from the grid's current
    // row.
    long long current = query->currentRow();
    long long next = current + 1 < static_cast<long long>(query->rows().size()) ? current + 1 : current - 1;
    std::optional<int32_t> target;
    if (next >= 0)
        target = query->rows().crc(static_cast<size_t>(next));
    std::string file = fileOfPage(page->url);
    std::optional<int32_t> crc;
    // The crc text is parsed with std::stol; a page without a crc still loses its file but no row
    // is deleted.
    if (!page->crc.empty())
        crc = static_cast<int32_t>(std::stol(page->crc));
    startDeletion(
        false,
        [file, crc](DeletionJob& job) {
            // The same rule as deletePageOfRow: the row goes only if the file is gone or there was
            // none, and never without a crc.
            bool gone = file.empty() || DeleteCacheFile(job.rows.guard(), file, job.failures);
            if (gone && !file.empty())
                RemoveDirIfEmpty(job.rows.guard(), file);
            if (gone && crc)
                job.rows.Delete(*crc);
        },
        [this, target](DeletionJob&) { moveToCrcAfterRequery(target); });
}

void CacheDeletionController::DeleteSelectedCacheFiles()
{
    if (refusedWithoutDatabase())
        return;
    CacheFileModel& files = explorer_.files();
    QModelIndexList selection = explorer_.fileList()->selectionModel()->selectedRows();
    if (selection.empty())
        return;
    if (!ask(selection.size() == 1 ? "Confirm.DeleteFileFromCache" : "Confirm.DeleteSelectedFilesFromCache",
             CacheDeletionNoAsk))
        return;
    // The list is filled to the end first, so it no longer grows while the worker deletes and
    // every findPath below sees the final rows.
    explorer_.finishFill();
    // A copy of the work list, walked from the last entry to the first.
    std::vector<std::string> paths;
    for (const QModelIndex& index : selection)
        paths.push_back(files.entry(index.row()).path);
    // Sorted by list position from bottom to top: entries at rows 2, 9 and 5 are deleted as 9, 5,
    // 2.
    std::sort(paths.begin(), paths.end(), [&files](const std::string& a, const std::string& b) {
        return files.findPath(a, false) > files.findPath(b, false);
    });
    startDeletion(
        true,
        [paths](DeletionJob& job) {
            for (const std::string& path : paths) {
                // The stop request is checked before each file, so the file being deleted when
                // "Стоп" is pressed is still finished.
                if (job.control->stopRequested())
                    break;
                bool deleted = false;
                std::string dir = job.rows.DeletePageFile(path, job.failures, &deleted);
                if (!deleted)
                    continue;
                // Only the directory left by the last deleted file is kept for showDeletedFiles.
                job.removedDirectory = dir;
                job.deleted.push_back(path);
                job.control->report({++job.count, -1, path});
            }
        },
        [this](DeletionJob& job) { showDeletedFiles(job.deleted, job.removedDirectory); });
}

// The list loses the deleted entries; the entry where the last one stood
// is selected (as the user's choice), and a folder left empty leaves the
// tree.
void CacheDeletionController::showDeletedFiles(const std::vector<std::string>& deleted,
                                               const std::string& removedDirectory)
{
    CacheFileModel& files = explorer_.files();
    // Paths arrive bottom first, so the last one removed is the topmost, and position ends at its
    // row, which now holds the entry that followed it. Deleting rows 9, 5 and 2 of 12 leaves
    // position 2, the entry that stood at 3.
    int position = -1;
    for (const std::string& path : deleted) {
        int row = files.findPath(path, false);
        if (row >= 0) {
            position = row;
            files.removeEntry(row);
        }
    }
    // When the removed entries were at the end of the list, the new last entry is taken instead.
    if (position >= files.rowCount())
        position = files.rowCount() - 1;
    // position stays -1 when the list is empty or none of the paths was found.
    if (position >= 0)
        explorer_.selectEntry(position, true);
    // The tree node goes only when the removed folder is the one the explorer has selected.
    if (!removedDirectory.empty() && removedDirectory == explorer_.SelectedDirectoryPath())
        explorer_.removeSelectedNode();
}

void CacheDeletionController::DeleteCacheDirectory()
{
    if (refusedWithoutDatabase())
        return;
    std::string directory = explorer_.SelectedDirectoryPath();
    // With no node selected the path is empty, and nothing is asked.
    if (directory.empty() || !ask("Confirm.DeleteDirectoryFromCache", CacheDeletionNoAsk))
        return;
    startDeletion(
        true,
        [directory](DeletionJob& job) {
            WorkControl& control = *job.control;
            // The continue predicate and the progress callback both use the worker's control,
            // which outlives DeleteCacheDirectoryTree because the call is synchronous.
            TreeDeletion deletion{job.rows, job.failures, [&control] { return !control.stopRequested(); },
                                  [&control](const std::string& path, int count) {
                                      control.report({count, -1, path});
                                  }};
            DeleteCacheDirectoryTree(directory, true, deletion);
        },
        [this, directory](DeletionJob&) {
            // A folder still present (after a stop or failed files) keeps its node, and the list
            // is read again to show what is left.
            if (!DirectoryExists(directory))
                explorer_.removeSelectedNode();
            else
                explorer_.RefreshCacheFileList();
        });
}

void CacheDeletionController::DeleteStatusBarFile()
{
    if (refusedWithoutDatabase())
        return;
    // Trimming removes the leading space that CacheFilesChange puts before the path in the status
    // bar.
    std::string path = Trim(fromQt(explorer_.statusBar()->text()));
    // A path outside the cache is refused before any question is asked.
    if (!LiesInCache(path, context_.settings().CachePath) || !ask("Confirm.DeleteFileFromCache", CacheDeletionNoAsk))
        return;
    startDeletion(
        false,
        [path](DeletionJob& job) {
            bool deleted = false;
            // The removed directory is kept even when the file was not deleted; an empty value
            // leaves the tree alone.
            job.removedDirectory = job.rows.DeletePageFile(path, job.failures, &deleted);
            if (deleted)
                job.deleted.push_back(path);
        },
        [this](DeletionJob& job) { showStatusBarFileDeleted(job); });
}

// The file list loses the file when the explorer shows it; the grid is
// re-run keeping its row.
void CacheDeletionController::showStatusBarFileDeleted(const DeletionJob& job)
{
    CacheFileModel& files = explorer_.files();
    // The list is searched only while the explorer is shown; otherwise only the tree and the grid
    // are updated.
    int row = !job.deleted.empty() && explorer_.explorerVisible() ? files.findPath(job.deleted.front(), false) : -1;
    if (row >= 0) {
        files.removeEntry(row);
        // The selection stays on the same row, or moves to the last row when the deleted file was
        // at the end.
        if (files.rowCount() > 0)
            explorer_.selectEntry(std::min(row, files.rowCount() - 1), false);
    }
    if (!job.removedDirectory.empty() && job.removedDirectory == explorer_.SelectedDirectoryPath())
        explorer_.removeSelectedNode();
    // The grid is re-run keeping its row, so the deleted page's row drops out of it.
    if (HistoryQuery* query = context_.query())
        query->RequeryKeepingRow();
}

}  // namespace tw

/*
 * Drives the cache explorer: a folder tree read lazily on expansion and a file list for the
 * selected folder, both built when first needed. Selecting a node clears the list, starts a
 * CacheFileWalker and fills the list in batches from a zero-interval timer, then re-reads the
 * node's subfolders. A file asked for by GoToCacheFile or kept across a view change waits in
 * pendingSelection_ until a batch brings it. Choosing a file shows its page and moves the history
 * grid to its row by crc; renaming a file re-keys that row on the worker. The naming object exists
 * only while the database is open, and ClearingFileList makes CacheFilesChange ignore selection
 * changes the code itself makes.
 */
#include "cache/ui/CacheExplorerController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "cache/CacheListing.h"
#include "cache/ui/CacheFileModel.h"
#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/ui/WidgetHelpers.h"
#include "history/HistoryRecord.h"
#include "history/WindowReads.h"
#include "ingest/CacheNaming.h"
#include "ingest/UrlCrc.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <filesystem>

namespace tw {
namespace {

// A node marked as having children carries one placeholder child until it
// is expanded and read.
constexpr int kPlaceholderRole = Qt::UserRole + 1;
// The first batch is small so that entries show at once; later batches are
// larger, each followed by a return to the event loop.
constexpr size_t kFirstBatch = 200;
// Larger batches after the first make the whole fill need fewer trips through the timer.
constexpr size_t kBatch = 2000;

// Theme folder icons fall back to the style's; the open icon is added for the Selected mode, so a
// selected node shows an open folder.
QIcon folderIcon()
{
    QStyle* style = QApplication::style();
    QIcon closed = QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirClosedIcon));
    QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), style->standardIcon(QStyle::SP_DirOpenIcon));
    QIcon icon;
    // Pixmaps at both sizes let the view pick the one closest to its icon size.
    for (int size : {16, 24}) {
        icon.addPixmap(closed.pixmap(size), QIcon::Normal);
        icon.addPixmap(open.pixmap(size), QIcon::Selected);
    }
    return icon;
}

// Clearing the rows first drops anything read below the node, so calling with true turns it back
// into an unread node that is read again on its next expansion.
void markHasChildren(QStandardItem* node, bool has)
{
    node->removeRows(0, node->rowCount());
    if (has) {
        auto* placeholder = new QStandardItem;
        placeholder->setData(true, kPlaceholderRole);
        node->appendRow(placeholder);
    }
}

QTreeView* fileListView()
{
    auto* list = named(new QTreeView, "CacheFiles");
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);  // rows are never measured one by one
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list's context menu shows exactly the actions added to the widget.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->setAllColumnsShowFocus(true);
    return list;
}

// The file list's name editor. While one is open, automatic work waits:
// a queue check would make the list read-only under the name being typed,
// and the rename would be refused when the editor closes.
class NameEditDelegate : public QStyledItemDelegate {
public:
    NameEditDelegate(AppContext& context, QObject* parent) : QStyledItemDelegate(parent), context_(context) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Holding and releasing are paired through the editor's destruction, so each created
        // editor releases once, however editing ends.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            context_.holdAutomaticWork();
            QObject::connect(editor, &QObject::destroyed, &context_, [&context = context_] {
                context.releaseAutomaticWork();
            });
        }
        return editor;
    }

private:
    AppContext& context_;
};

bool focusInFilterBox()
{
    // Focus on the filter box or on any of its children counts; SyncExplorerToFile returns early
    // while it holds.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("eFilter"))
            return true;
    return false;
}

// A new file name is one path component.
}  // namespace

CacheExplorerController::CacheExplorerController(AppContext& context, QWidget* window, QWidget* explorerPanel,
                                                 QLabel* statusBar)
    : QObject(window), context_(context), window_(window), panel_(explorerPanel)
{
    // The widgets are not built here; ensureWidgets does that later.
    pStatusBar_ = statusBar;
    createActions(window);
    fillTimer_ = new QTimer(this);
    // A zero interval makes timeout fire on each pass of the event loop, so the window stays
    // responsive between batches.
    fillTimer_->setInterval(0);
    connect(fillTimer_, &QTimer::timeout, this, &CacheExplorerController::fillNextBatch);
    // The naming object is created when a database opens and destroyed before it closes.
    connect(&context_, &AppContext::databaseOpened, this, &CacheExplorerController::onDatabaseOpened);
    connect(&context_, &AppContext::databaseAboutToClose, this, &CacheExplorerController::onDatabaseAboutToClose);
}

CacheExplorerController::~CacheExplorerController() = default;

// The tree and the list are built when first needed, or after the window's
// first paint (the explorer is off at every start): their menu items wait
// for them.
bool CacheExplorerController::ensureWidgets()
{
    // Returns true only on the call that built the widgets; each later call does nothing.
    if (Splitter2_)
        return false;
    buildWidgets();
    // Actions gathered before the widgets existed are added now; ones added later go straight to
    // the widget through addFileListAction and addDirectoryTreeAction.
    CacheFiles_->addActions(fileListActions_);
    CacheDirectories_->addActions(treeActions_);
    return true;
}

void CacheExplorerController::addFileListAction(QAction* action)
{
    fileListActions_.append(action);
    if (CacheFiles_)
        CacheFiles_->addAction(action);
}

void CacheExplorerController::addDirectoryTreeAction(QAction* action)
{
    treeActions_.append(action);
    if (CacheDirectories_)
        CacheDirectories_->addAction(action);
}

void CacheExplorerController::buildWidgets()
{
    CacheDirectories_ = named(new QTreeView(window_), "CacheDirectories");
    tree_ = new QStandardItemModel(this);
    CacheDirectories_->setModel(tree_);
    CacheDirectories_->setHeaderHidden(true);
    CacheDirectories_->setIndentation(19);
    CacheDirectories_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CacheDirectories_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each expansion reads the node's folders again, not only the first.
    connect(CacheDirectories_, &QTreeView::expanded, this, &CacheExplorerController::CacheDirectoriesExpanding);
    // The root cannot be collapsed.
    connect(CacheDirectories_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Only the root has an invalid parent, so expanding it right back keeps it open.
        if (!index.parent().isValid())
            CacheDirectories_->expand(index);
    });
    connect(CacheDirectories_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CacheExplorerController::CacheDirectoriesChange);

    CacheFiles_ = fileListView();
    files_ = new CacheFileModel(this);
    // The model passes renames to CacheFilesEdited, whose result tells whether the new name took.
    files_->onRename = [this](int row, const std::string& name) { return CacheFilesEdited(row, name); };
    CacheFiles_->setModel(files_);
    CacheFiles_->setItemDelegate(new NameEditDelegate(context_, CacheFiles_));
    CacheFiles_->header()->setStretchLastSection(false);
    CacheFiles_->header()->setSectionResizeMode(CacheFileModel::Name, QHeaderView::Stretch);
    // Wide enough for the locale's longest date and time (a two-digit day
    // and month, a long month name), so that no date is cut.
    QDateTime widest(QDate(2026, 12, 28), QTime(23, 59, 59));
    // The column width is measured from a sample time formatted exactly as the list formats its
    // dates.
    int dateWidth = CacheFiles_->fontMetrics().horizontalAdvance(CacheFileModel::dateText(widest.toSecsSinceEpoch()));
    CacheFiles_->header()->resizeSection(CacheFileModel::Date, dateWidth + 2 * CacheFiles_->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8);
    CacheFiles_->header()->resizeSection(CacheFileModel::Size, 60);
    connect(CacheFiles_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CacheExplorerController::CacheFilesChange);
    connect(CacheFiles_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CacheExplorerController::CacheFilesSelectItem);
    CacheFiles_->installEventFilter(this);

    Splitter2_ = named(new QSplitter(Qt::Horizontal), "Splitter2");
    Splitter2_->addWidget(CacheDirectories_);
    Splitter2_->addWidget(CacheFiles_);
    Splitter2_->setStretchFactor(1, 1);
    // The saved width is applied as soon as the splitter exists.
    setDirectoryTreeWidth(context_.settings().CacheDirectoryWidth);
    // The tree's width as the user leaves it is written back at close.
    connect(Splitter2_, &QSplitter::splitterMoved, this,
            [this] { context_.settings().CacheDirectoryWidth = Splitter2_->sizes().value(0); });
    panel_->layout()->addWidget(Splitter2_);
}

void CacheExplorerController::setDirectoryTreeWidth(int width)
{
    context_.settings().CacheDirectoryWidth = width;
    if (!Splitter2_)
        return;
    // Before layout the splitter may be narrower than the tree's width, so the total is at least
    // that width plus 300 pixels for the list.
    int total = std::max(Splitter2_->width(), width + 300);
    Splitter2_->setSizes({width, total - width});
}

void CacheExplorerController::createActions(QWidget* window)
{
    // Each menu item works on the widget whose menu shows it.
    enum Scope { FileList, DirectoryTree, Window };
    // Every action is created on the window; the scope decides which widget's menu shows it, and
    // Window-scope actions get their widgets in attachKeyScopes.
    auto add = [this, window](Scope scope, const char* name, const char* caption, auto handler) {
        QAction* action = CreateMenuItem(name, caption, window, nullptr);
        connect(action, &QAction::triggered, this, handler);
        if (scope == FileList)
            addFileListAction(action);
        else if (scope == DirectoryTree)
            addDirectoryTreeAction(action);
        return action;
    };
    add(FileList, "mnCopyCacheFileNameToClipBoard", "Копировать имя файла в буфер обмена",
        [this] { QGuiApplication::clipboard()->setText(toQt(SelectedCacheFile())); });
    add(FileList, "mnCacheFileSelectAll", "Выделить все", [this] { CacheFiles_->selectAll(); });
    add(FileList, "mnOpenCacheFileByExternalBrowser", "Открыть файл внешним браузером", [this] {
        std::string file = SelectedCacheFile();
        if (!file.empty())
            emit externalBrowserRequested(file);
    });
    add(FileList, "mnOpenCacheFileAsLinkByExternalBrowser", "Открыть файл как ссылку внешним браузером", [this] {
        std::string file = SelectedCacheFile();
        // The url stays empty with no selected file or no naming, and then nothing is opened.
        std::string url = file.empty() || !naming_ ? std::string()
                                                   : naming_->FileName2Url(context_.settings().CachePath, file);
        if (!url.empty())
            emit externalBrowserRequested(url);
    });
    add(FileList, "mnRenameCacheFile", "Переименовать файл в кэше", [this] {
        QModelIndex current = CacheFiles_->currentIndex();
        // Editing always opens on the Name column of the current row, whatever column was clicked.
        if (current.isValid())
            CacheFiles_->edit(current.siblingAtColumn(CacheFileModel::Name));
    });
    add(DirectoryTree, "mnCopyCacheDirectoryNameToClipboard", "Копировать имя каталога в буфер обмена",
        [this] { QGuiApplication::clipboard()->setText(toQt(SelectedDirectoryPath())); });
    add(DirectoryTree, "mnOpenCacheDirectoryByWindowsExplorer", "Открыть каталог в файловом менеджере", [this] {
        std::string directory = SelectedDirectoryPath();
        if (!directory.empty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(toQt(directory)));
    });
    const char* goToCaption = "Перейти к файлу в проводнике каталогов кэша";
    // Goes to the file of the grid's current row; nothing happens while the grid has no current
    // row.
    goToFile_ = add(Window, "mnGoToFileInCacheExplorer", goToCaption, [this] {
        HistoryQuery* query = context_.query();
        if (query && query->currentRow() >= 0)
            GoToCacheFile(query->rows().url(static_cast<size_t>(query->currentRow())));
    });
    goToFile2_ = add(Window, "mnGoToFileInCacheExplorer2", goToCaption, [this] {
        // Goes to the file of the address bar's text, when the window has supplied that source.
        if (addressBarText_)
            GoToCacheFile(addressBarText_());
    });
}

void CacheExplorerController::attachKeyScopes(QWidget* grid, QWidget* addressBar)
{
    if (grid)
        grid->addAction(goToFile_);
    if (addressBar)
        addressBar->addAction(goToFile2_);
}

void CacheExplorerController::onDatabaseOpened()
{
    naming_ = std::make_unique<CacheNaming>(context_.settings().BinPath);
}

void CacheExplorerController::onDatabaseAboutToClose()
{
    // The walker and the timer are stopped before naming goes, so no batch runs against a closed
    // database.
    walker_.reset();
    fillTimer_->stop();
    naming_.reset();
}

void CacheExplorerController::setExplorerVisible(bool visible)
{
    // The setting is the visibility itself: explorerVisible reads it back.
    context_.settings().ShowCacheExplorer = visible;
    // The widgets are built only when the explorer is first shown.
    if (visible)
        ensureWidgets();
    panel_->setVisible(visible);
    viewOptionsChanged();
}

bool CacheExplorerController::explorerVisible() const { return context_.settings().ShowCacheExplorer; }

void CacheExplorerController::setApplyRangeToExplorer(bool on)
{
    ApplyRangeToExplorer = on;
    RefreshCacheFileList();
}

bool CacheExplorerController::groupBySite() const { return context_.settings().GroupBySite != 0; }

// The root is the model's single top-level item.
QStandardItem* CacheExplorerController::root() const { return tree_ ? tree_->item(0) : nullptr; }

QStandardItem* CacheExplorerController::selectedNode() const
{
    // tree_ and CacheDirectories_ are created together in buildWidgets, so a set tree_ means the
    // view exists.
    return tree_ ? tree_->itemFromIndex(CacheDirectories_->currentIndex()) : nullptr;
}

bool CacheExplorerController::selectedNodeIsRoot() const
{
    QStandardItem* node = selectedNode();
    return node && node == root();
}

// The root's text, then the names down to the node joined with "/".
std::string CacheExplorerController::nodePath(const QStandardItem* node) const
{
    if (!node)
        return {};
    if (!node->parent())
        return fromQt(node->text());
    std::string below;
    // No separator is added after the root's text: with root text "/cache/" and node "b" under
    // "a", the path is "/cache/a/b".
    for (const QStandardItem* n = node; n->parent(); n = n->parent())
        below = fromQt(n->text()) + (below.empty() ? "" : "/" + below);
    return fromQt(root()->text()) + below;
}

std::string CacheExplorerController::SelectedDirectoryPath() const { return nodePath(selectedNode()); }

std::string CacheExplorerController::SelectedCacheFile() const
{
    std::vector<std::string> selected = SelectedCacheFiles();
    // The first in list order, because SelectedCacheFiles sorts by row.
    return selected.empty() ? std::string() : selected.front();
}

std::vector<std::string> CacheExplorerController::SelectedCacheFiles() const
{
    std::vector<std::string> paths;
    if (!CacheFiles_)
        return paths;
    QModelIndexList rows = CacheFiles_->selectionModel()->selectedRows();
    // QModelIndex values sort by row here, so paths come in list order, not in selection order.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        paths.push_back(files_->entry(index.row()).path);
    return paths;
}

void CacheExplorerController::BuildCacheTree()
{
    ensureWidgets();
    WaitCursor wait;
    // The whole tree is rebuilt, and what was read or selected before is lost.
    tree_->clear();
    auto* rootNode = new QStandardItem(folderIcon(), toQt(context_.settings().CachePath));
    tree_->appendRow(rootNode);
    markHasChildren(rootNode, true);
    // Expanding the root triggers CacheDirectoriesExpanding, which reads its folders in place of
    // the placeholder.
    CacheDirectories_->expand(rootNode->index());
}

// Reads the node's folders again. Nodes of folders that are still there are
// kept (with what was read below them), so that the selected node and the
// way to it survive every re-reading.
void CacheExplorerController::ExpandCacheFolder(QStandardItem* node)
{
    std::string directory = nodePath(node);
    // A folder that is gone loses its children and its expand arrow.
    if (!DirectoryExists(directory)) {
        markHasChildren(node, false);
        return;
    }
    std::string dir = NormalizeDirectory(directory);
    QStringList wanted;
    // Only folders become nodes; files are left to the file list.
    for (const CacheEntry& entry : ListCacheDirectory(dir))
        if (entry.directory)
            wanted << toQt(entry.name);
    // Removal runs bottom up so that the remaining row indexes stay valid; the placeholder always
    // goes.
    for (int row = node->rowCount() - 1; row >= 0; --row) {
        QStandardItem* child = node->child(row);
        if (child->data(kPlaceholderRole).toBool() || !wanted.contains(child->text()))
            node->removeRow(row);
    }
    QIcon icon = folderIcon();
    // The kept children stay in listing order, so new names are inserted where they fall: children
    // [a, c] and wanted [a, b, c] keep a, insert b at row 1, then match c.
    for (int row = 0; row < wanted.size(); ++row) {
        if (row < node->rowCount() && node->child(row)->text() == wanted[row])
            continue;
        auto* child = new QStandardItem(icon, wanted[row]);
        // A new child gets a placeholder only when its folder has a subfolder, so the arrow shows
        // exactly where there is something to read.
        markHasChildren(child, HasSubdirectory(dir + fromQt(wanted[row])));
        node->insertRow(row, child);
    }
    showStatus({});
}

// Every expansion reads the node's folders again; in group-by-site mode the
// sites stay without children.
void CacheExplorerController::CacheDirectoriesExpanding(const QModelIndex& index)
{
    QStandardItem* node = tree_->itemFromIndex(index);
    if (!node)
        return;
    // Repainting is off while rows are removed and inserted, then back on once.
    CacheDirectories_->setUpdatesEnabled(false);
    // The root is always read; in group-by-site mode any other node, a site, ends with no
    // children.
    if (!node->parent() || !groupBySite())
        ExpandCacheFolder(node);
    else
        markHasChildren(node, false);
    CacheDirectories_->setUpdatesEnabled(true);
}

void CacheExplorerController::CacheDirectoriesChange()
{
    // ClearingFileList keeps CacheFilesChange from reacting to the current index lost while the
    // list is cleared.
    ClearingFileList = true;
    // Stopping the walker and the timer ends any fill still running for the previous node.
    walker_.reset();
    fillTimer_->stop();
    files_->clear();
    ClearingFileList = false;
    QStandardItem* node = selectedNode();
    if (!node)
        return;
    // The root shows no files; in group-by-site mode a site's list takes in the files of all its
    // subfolders.
    if (node != root())
        FillCacheFileList(nodePath(node), groupBySite());
    // Re-reads the node's children.
    CacheDirectoriesExpanding(node->index());
    CacheDirectories_->expand(node->index());
}

void CacheExplorerController::FillCacheFileList(const std::string& directory, bool recursive)
{
    std::optional<DateRange> range;
    // The date range applies only while ApplyRangeToExplorer is on and the window has supplied a
    // range source.
    if (ApplyRangeToExplorer && dateRange_)
        range = dateRange_();
    walker_ = std::make_unique<CacheFileWalker>(directory, recursive, range);
    std::vector<CacheFileInfo> batch;
    // The first batch is read at once, so the list shows entries before returning to the event
    // loop.
    bool more = walker_->next(batch, kFirstBatch);
    files_->append(std::move(batch));
    if (onFirstFilesShown)
        onFirstFilesShown();
    if (!more) {
        walker_.reset();
        if (onFileListFilled)
            onFileListFilled();
    } else {
        // The rest comes from fillNextBatch on each timer tick.
        fillTimer_->start();
    }
    selectPending();
}

void CacheExplorerController::fillNextBatch()
{
    // A tick can arrive after the walker has been reset elsewhere; the timer then just stops.
    if (!walker_) {
        fillTimer_->stop();
        return;
    }
    std::vector<CacheFileInfo> batch;
    bool more = walker_->next(batch, kBatch);
    files_->append(std::move(batch));
    if (!more) {
        walker_.reset();
        fillTimer_->stop();
        if (onFileListFilled)
            onFileListFilled();
    }
    selectPending();
}

void CacheExplorerController::finishFill()
{
    // Drains the walker synchronously; the last fillNextBatch resets it, which ends the loop.
    while (walker_)
        fillNextBatch();
}

// Selects the file GoToCacheFile asked for as soon as the list holds it.
void CacheExplorerController::selectPending()
{
    if (pendingSelection_.empty())
        return;
    int row = files_->findPath(pendingSelection_, true);
    if (row < 0) {
        // While batches are still coming, the request waits; once the fill is over, a file that
        // never appeared is dropped.
        if (!walker_)
            pendingSelection_.clear();
        return;
    }
    pendingSelection_.clear();
    selectEntry(row, false);
}

void CacheExplorerController::selectEntry(int row, bool asUserChoice)
{
    ensureWidgets();
    QModelIndex index = files_->index(row, 0);
    // With asUserChoice false, CacheFilesChange ignores the change, so only a user's choice shows
    // the page and moves the grid.
    ClearingFileList = !asUserChoice;
    CacheFiles_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    ClearingFileList = false;
    CacheFiles_->scrollTo(index);
}

void CacheExplorerController::SelectCacheDirectory(const std::string& directory)
{
    QStandardItem* node = root();
    if (directory.empty() || !node)
        return;
    std::string cachePath = fromQt(node->text());
    // The part after the cache path: cache "/cache/" and directory "/cache/a/b" give "a/b"; a
    // directory no longer than the cache path gives nothing and the root stays the target.
    std::string relative = directory.size() > cachePath.size() ? directory.substr(cachePath.size()) : std::string();
    CacheDirectories_->setUpdatesEnabled(false);
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        std::string component = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? relative.size() : end + 1;
        if (component.empty())
            continue;
        // Names are compared lowercased by the current code page, so a different case in the path
        // still finds its node.
        std::string wanted = CodePage::current().lower(component);
        QStandardItem* match = nullptr;
        for (int i = 0; i < node->rowCount() && !match; ++i)
            if (CodePage::current().lower(fromQt(node->child(i)->text())) == wanted)
                match = node->child(i);
        // The walk stops at the first name with no node, and the deepest node matched becomes the
        // target.
        if (!match)
            break;
        node = match;
        // Expanding reads the node's folders, so the next name can be looked for among them.
        CacheDirectoriesExpanding(node->index());
        // In group-by-site mode the tree goes no deeper than the sites, so one level is enough.
        if (groupBySite())
            break;
    }
    CacheDirectories_->setUpdatesEnabled(true);
    QPersistentModelIndex target(node->index());
    if (node == selectedNode())
        CacheDirectoriesChange();  // selecting it again re-reads it
    else
        CacheDirectories_->setCurrentIndex(target);
    if (target.isValid())
        CacheDirectories_->scrollTo(target);
}

std::string CacheExplorerController::fileOfUrl(const std::string& url) const
{
    if (!naming_ || url.empty())
        return {};
    try {
        return naming_->Url2FileName(context_.settings().CachePath, url);
    } catch (const std::exception&) {
        return {};
    }
}

void CacheExplorerController::SyncExplorerToFile(const std::string& filePath)
{
    HistoryQuery* query = context_.query();
    // No sync while the explorer is hidden, while the filter box has the focus, without a query,
    // or while a deletion keeps the query busy.
    if (!explorerVisible() || focusInFilterBox() || !query || query->QueryBusy)
        return;
    // The tree is built on the first sync.
    if (!root())
        BuildCacheTree();
    std::string file = filePath;
    // An empty path falls back to the file of the grid's current row.
    if (file.empty() && query->currentRow() >= 0)
        file = fileOfUrl(query->rows().url(static_cast<size_t>(query->currentRow())));
    SelectCacheDirectory(DirectoryOf(file));
}

void CacheExplorerController::GoToCacheFile(const std::string& url)
{
    // Asking to go to a file also shows the explorer, and the window is told.
    if (!explorerVisible()) {
        setExplorerVisible(true);
        emit explorerShown();
    }
    std::string file = fileOfUrl(url);
    if (file.empty())
        return;
    // The folder is selected again only when it differs, so a list already showing the folder is
    // kept.
    if (DirectoryOf(file) != SelectedDirectoryPath())
        SyncExplorerToFile(file);
    // The old selection goes without CacheFilesChange reacting, so no page is shown for it.
    ClearingFileList = true;
    CacheFiles_->clearSelection();
    ClearingFileList = false;
    // The file is selected now if the list holds it, or by selectPending when a later batch brings
    // it.
    pendingSelection_ = file;
    selectPending();
    CacheFiles_->setFocus();
}

void CacheExplorerController::RefreshCacheFileList()
{
    // Does nothing while the explorer is hidden or no node is selected.
    if (explorerVisible() && selectedNode())
        CacheDirectoriesChange();
}

void CacheExplorerController::viewOptionsChanged()
{
    if (!explorerVisible())
        return;
    // The selected file is remembered so it can be selected again after the list is refilled.
    std::string remembered = SelectedCacheFile();
    std::string target;
    QStandardItem* node = selectedNode();
    if (node && groupBySite() && node != root()) {
        // Climbs to the root's child on the way to the node, which is the site level.
        while (node->parent() && node->parent()->parent())
            node = node->parent();
        // The target names the site's folder with a trailing "/" and is passed on as if it were a
        // file path in it.
        target = fromQt(root()->text()) + fromQt(node->text()) + "/";
        // The site becomes the selected node before the levels below the
        // sites go, so that removing them moves no selection.
        QSignalBlocker block(CacheDirectories_->selectionModel());
        CacheDirectories_->selectionModel()->setCurrentIndex(node->index(), QItemSelectionModel::ClearAndSelect);
        // Each site gets a fresh placeholder, dropping anything read below it.
        for (int i = 0; i < root()->rowCount(); ++i)
            markHasChildren(root()->child(i), true);
    } else if (node) {
        // Outside group-by-site the selected folder itself is the target, again with a trailing
        // "/".
        target = SelectedDirectoryPath() + "/";
    }
    SyncExplorerToFile(target);
    // The remembered file is selected now or when its batch arrives.
    if (!remembered.empty()) {
        pendingSelection_ = remembered;
        selectPending();
    }
}

// The user chose an entry: its page is shown, and the grid goes to its row.
void CacheExplorerController::CacheFilesChange()
{
    QModelIndex current = CacheFiles_->currentIndex();
    // No naming means no open database, so no page can be found for the file.
    if (ClearingFileList || !current.isValid() || !naming_)
        return;
    const std::string& path = files_->entry(current.row()).path;
    std::string url = naming_->FileName2Url(context_.settings().CachePath, path);
    // The path is shown with a leading space, with the full path as the tooltip.
    showStatus(" " + path, path);
    if (url.empty())
        return;
    emit pageChosen(toQt(url));
    HistoryQuery* query = context_.query();
    // The grid moves only when the database has a row for the page's address.
    std::optional<int32_t> crc = FindPageCrc(context_.database(), url);
    if (query && crc) {
        query->FollowRowPending = false;  // the page is already on its way
        query->LocateByCrc(*crc);
    }
}

void CacheExplorerController::CacheFilesSelectItem()
{
    QModelIndexList rows = CacheFiles_->selectionModel()->selectedRows();
    int first = -1;
    // The smallest selected row is found whatever order the selection holds.
    for (const QModelIndex& index : rows)
        first = first < 0 ? index.row() : std::min(first, index.row());
    // Nothing is emitted for an empty selection.
    if (!rows.isEmpty())
        emit selectionCountShown(static_cast<int>(rows.size()), files_->rowCount(), first);
}

// A context menu opening on the list takes the focus only for a moment.
bool CacheExplorerController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CacheFiles_ && event->type() == QEvent::FocusIn)
        emit fileListFocusChanged(true);
    // Focus lost to a popup, such as the context menu, is not reported as lost.
    if (watched == CacheFiles_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        emit fileListFocusChanged(false);
    return QObject::eventFilter(watched, event);
}

void CacheExplorerController::showStatus(const std::string& text, const std::string& hint)
{
    pStatusBar_->setText(toQt(text));
    pStatusBar_->setToolTip(toQt(hint));
}

// The file is renamed first; its page's row follows only when that worked.
bool CacheExplorerController::CacheFilesEdited(int row, const std::string& newName)
{
    std::string oldPath = files_->entry(row).path;
    // An unchanged name is refused without touching the file.
    if (newName == NameOf(oldPath))
        return false;
    std::string newPath = DirectoryOf(oldPath) + "/" + newName;
    int error = RenameCacheFile(CachePathGuard(context_.settings().CachePath), oldPath, newName);
    // These two errors get the short message with the new name; any other error names the old path
    // and its cause.
    if (error == EINVAL || error == EEXIST) {
        Dialogs().showMessage(MsgOr("Msg.FileNotRenamed", cp("Файл не переименован: ")) + newName);
        return false;
    }
    if (error != 0) {
        Dialogs().showMessage(MsgOr("Msg.FileNotRenamed", cp("Файл не переименован: ")) + oldPath + "\n" + cp(CacheRefusalText(error)));
        return false;
    }
    // The list entry is updated only after the file is renamed, then the history row follows.
    files_->renameEntry(row, newPath);
    rekeyHistoryRow(oldPath, newPath);
    return true;
}

// The row keeps its date, title and compressed flag under the new address;
// its mark is dropped. The row moves on the worker, whole or not at all.
void CacheExplorerController::rekeyHistoryRow(const std::string& oldPath, const std::string& newPath)
{
    HistoryQuery* query = context_.query();
    if (!naming_ || !query)
        return;
    const std::string& cachePath = context_.settings().CachePath;
    std::string oldUrl = naming_->FileName2Url(cachePath, oldPath);
    std::string newUrl = naming_->FileName2Url(cachePath, newPath);
    std::optional<int32_t> crc = oldUrl.empty() ? std::nullopt : FindPageCrc(context_.database(), oldUrl);
    // LocateByCrc makes the page's row the grid's current row, which is read below; without a crc,
    // a new url or that row, nothing changes.
    if (!crc || newUrl.empty() || !query->LocateByCrc(*crc))
        return;
    const HistoryRows& rows = query->rows();
    size_t at = static_cast<size_t>(query->currentRow());
    std::string item(rows.item(at));
    HistoryRecord moved;
    moved.crc = UrlCrc(newUrl);
    moved.dt = rows.dt(at);
    // The first urllen characters of item are the address and are replaced; the rest is kept. With
    // urllen 10 and a 12-character new url, the item is the new url followed by item from
    // character 10, and urllen becomes 12.
    moved.item = newUrl + item.substr(static_cast<size_t>(rows.urllen(at)));
    moved.urllen = static_cast<int>(newUrl.size());
    moved.gzip = rows.gzip(at);
    moved.withtitle = 1;
    HistoryDatabase& database = context_.database();
    bool started = context_.work().start(
        WorkKind::RekeyRow,
        [&database, oldCrc = *crc, moved](WorkControl&) {
            // Deleting the old row and inserting the new one is a single change, so either both
            // happen or neither does.
            database.CommitAsOneChange([&] {
                database.DeleteRecordByCrc(oldCrc);
                database.InsertRecord(moved.crc, moved.dt, moved.item, moved.urllen, moved.gzip, moved.withtitle);
            });
        },
        [this, newCrc = moved.crc](const std::string& failure) { rekeyedHistoryRow(newCrc, failure); });
    // When other work is running, the rename stands but the row keeps its old address.
    if (!started)
        showStatus(AppContext::busyNotice(), {});
}

void CacheExplorerController::rekeyedHistoryRow(int32_t newCrc, const std::string& failure)
{
    if (!failure.empty())
        Dialogs().showMessage(failure);
    HistoryQuery* query = context_.query();
    if (!query)
        return;
    try {
        // A failed re-run is shown, and the grid is not moved.
        query->RequeryKeepingRow();
    } catch (const std::exception& e) {
        Dialogs().showMessage(cp(e.what()));
        return;
    }
    // The new row is shown only when the change succeeded and the re-run found it.
    if (failure.empty() && query->LocateByCrc(newCrc))
        emit showCurrentRowRequested();
}

// The parent becomes the selected node; selecting it reads its folders
// again, and the node of the folder that is gone drops out.
void CacheExplorerController::removeSelectedNode()
{
    QStandardItem* node = selectedNode();
    // The root and an empty selection are left alone.
    if (!node || node == root())
        return;
    // Making the parent current runs CacheDirectoriesChange, which refills the list and re-reads
    // the parent's folders.
    CacheDirectories_->setCurrentIndex(node->parent()->index());
}

}  // namespace tw

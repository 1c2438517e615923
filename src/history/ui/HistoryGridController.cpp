/*
 * Builds the history grid (a QTableView with a sort header and a two-line delegate) and its
 * context menu, and wires both to the AppContext. A model is created on databaseOpened and dropped
 * before the database closes. The grid's current row is passed to the query, and the query's own
 * row moves are mirrored back with signals blocked. Commands on the selected rows collect the
 * rows' crcs, run the database writes through context_.work(), and update the query when they
 * finish. Around the index switch the scroll position and the selection are saved by crc and
 * restored.
 */
#include "history/ui/HistoryGridController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "common/ui/WidgetHelpers.h"
#include "history/ui/HistoryModel.h"
#include "history/ui/SortHeader.h"
#include "lang/Confirmation.h"
#include "lang/ErrorMessage.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/UiText.h"
#include "list/MarkList.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace tw {
namespace {

// Home and End go to the first and last row, Shift extending the selection
// from its anchor as with the other keys. The current row keeps a frame
// also when it is not selected and the grid does not have the focus.
class HistoryGridView : public QTableView {
protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        // In a table view, plain Home and End move only within the row's columns; adding Ctrl
        // makes them go to the first and last row. Shift is kept, so it still extends the
        // selection.
        if (action == MoveHome || action == MoveEnd)
            modifiers |= Qt::ControlModifier;
        return QTableView::moveCursor(action, modifiers);
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTableView::currentChanged(current, previous);
        // The frame belongs to the whole row, not the cell, so the viewport is repainted to erase
        // the frame at the old row.
        viewport()->update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        QModelIndex current = currentIndex();
        if (!current.isValid())
            return;
        // The rectangle starts at -horizontalOffset and spans the header's full length, so the
        // frame stays on the row while the grid is scrolled sideways.
        QRect row(-horizontalOffset(), rowViewportPosition(current.row()), horizontalHeader()->length(),
                  rowHeight(current.row()));
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight).darker(160), 1));
        // Shrinking by one pixel keeps the 1-pixel pen's right and bottom edges inside the row.
        painter.drawRect(row.adjusted(0, 0, -1, -1));
    }
};

// The two-line view: date and address on the first line, cut at the
// column's edge, and the title on the second, whatever the address's length.
class TwoLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        QStringList lines = opt.text.split(QLatin1Char('\n'));
        // A text without a newline gets the default painting.
        if (lines.size() < 2) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // With the text cleared, drawControl paints only the background, the selection and the
        // focus; the two lines are then drawn on top.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The text area is inset 3 pixels at each side and 2 at the top.
        QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 2, -3, 0);
        // The colours follow the active or inactive state, so a selected row in an unfocused
        // window uses the inactive highlight text.
        QPalette::ColorGroup group = opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        int lineHeight = opt.fontMetrics.height();
        for (int i = 0; i < 2; ++i) {
            QRect line(area.left(), area.top() + i * lineHeight, area.width(), lineHeight);
            // Each line is elided on the right to the area's width. Lines after the second are not
            // drawn.
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              opt.fontMetrics.elidedText(lines[i], Qt::ElideRight, area.width()));
        }
        painter->restore();
    }
};

QTableView* historyGrid(SortHeader* header)
{
    auto* grid = named(new HistoryGridView, "DBGrid");
    grid->setHorizontalHeader(header);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // Fixed-height rows without word wrap: the view then never measures
    // rows, which keeps a million-row result scrolling smoothly.
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 4, the same formula setTwoLineView uses for one line.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    // Only the URL column gets the two-line delegate.
    grid->setItemDelegateForColumn(HistoryModel::UrlColumn, new TwoLineDelegate(grid));
    // The custom policy makes the grid emit customContextMenuRequested, which createMenu connects
    // to the menu's popup.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

constexpr const char* kNoSelectionNotice =
    "Нет выделенных web-страниц\n\nВыделение и отмена выделения строк:\n   <Движение мыши при нажатой левой "
    "кнопке>\n    Ctrl+A\n    Ctrl+<Левый клик мыши>\n    Ctrl+<Движение мыши при нажатой левой кнопке>\n   "
    "Shift+<Левый клик мыши>\n   Shift+<Стрелка вниз>\n   Shift+<Стрелка вверх>\n   Shift+PgUp\n   Shift+PgDn\n   "
    "Shift+Home\n   Shift+End\n   Shift+<Движение мыши при нажатой левой кнопке>";

// Commands of parts of the program still to come are listed but disabled.
constexpr const char* kNotYetAvailable = "Команда пока недоступна";
// How long the title column's hint stays when there is no tray to show it.
constexpr int kTitleHintMs = 10000;

}  // namespace

HistoryGridController::HistoryGridController(AppContext& context, QWidget* window, QWidget* gridPanel,
                                             QLabel* statusText)
    : QObject(window), context_(context), pDBGridSatatusCaption_(statusText)
{
    // buildWidgets must run first, because createMenu creates its actions on DBGrid_ and connects
    // the grid's context-menu signal.
    buildWidgets(gridPanel);
    createMenu(window);
    connect(&context_, &AppContext::databaseOpened, this, &HistoryGridController::onDatabaseOpened);
    connect(&context_, &AppContext::databaseAboutToClose, this, &HistoryGridController::onDatabaseAboutToClose);
    connect(&context_, &AppContext::queryCurrentRowChanged, this, &HistoryGridController::showCurrentRowInGrid);
    // This connection is made before onDatabaseOpened connects the model's beginReset to the same
    // signal, so Qt calls this slot first and the view is kept before the model resets.
    connect(&context_, &AppContext::queryAboutToReset, this, &HistoryGridController::keepViewOverIndexSwitch);
    connect(&context_, &AppContext::historyIndexReady, this, &HistoryGridController::restoreViewAfterIndexSwitch);
}

void HistoryGridController::buildWidgets(QWidget* gridPanel)
{
    header_ = new SortHeader;
    DBGrid_ = historyGrid(header_);
    gridPanel->layout()->addWidget(DBGrid_);
    // The filter sees the grid's key presses and focus-ins before the view handles them.
    DBGrid_->installEventFilter(this);
    connect(header_, &QHeaderView::sectionClicked, this, &HistoryGridController::DBGridTitleClick);
    connect(header_, &QHeaderView::sectionResized, this, [this](int column) {
        // Columns at or below DtColumn report a resize only outside applyColumnLayout, so only the
        // user's resizing emits.
        if (!LayoutInProgress && column <= HistoryModel::DtColumn)
            emit columnWidthsChangedByUser();
    });
    connect(DBGrid_, &QAbstractItemView::doubleClicked, this, &HistoryGridController::OpenSelectedExternally);
    connect(DBGrid_, &QAbstractItemView::pressed, this, [this] {
        // Only a plain left press asks to show the row; a press with Ctrl or Shift only changes
        // the selection.
        if (QGuiApplication::mouseButtons() == Qt::LeftButton && QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            emit showCurrentRowRequested();
    });
    connect(DBGrid_, &QAbstractItemView::clicked, this, &HistoryGridController::rowClicked);
}

void HistoryGridController::createMenu(QWidget* window)
{
    menuGrid_ = named(new QMenu(window), "menuGrid");
    // Adds an action to the menu and connects its triggered signal to the handler. The action is
    // answered so the checkable ones can be kept.
    auto item = [&](const char* name, auto handler) {
        QAction* action = CreateAction(name, window, DBGrid_);
        menuGrid_->addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // A disabled entry with a tooltip. placeMenuItem can later put a working action of the same
    // object name in its place.
    auto notYet = [&](const char* name) {
        QAction* action = CreateAction(name, window, DBGrid_);
        menuGrid_->addAction(action);
        action->setEnabled(false);
        action->setToolTip(uiText(MsgOr("Msg.NotYetAvailable", cp(kNotYetAvailable))));
        return action;
    };
    item("mnCopyLinkToClipboard", [this] { CopyUrlToClipboard(); });
    item("mnSetDateRangeBySelectedItems", [this] { emit dateRangeBySelectedRequested(); });
    notYet("mnDeleteSelectedItemsFromCache");
    item("mnDeleteSelectedItemsFromHistory", [this] { DeleteSelectedFromHistory(); });
    notYet("mnRestoreSelectedItemFromCompressedBackup");
    item("mnOpenSelectedItemsByExternalBrowser", [this] { OpenSelectedExternally(); });
    item("mnSelectAll", [this] { SelectAll(); });
    notYet("mnGoToFileInCacheExplorer");
    menuGrid_->addSeparator();
    item("mnMark", [this] { ToggleCurrentMark(); });
    item("mnMarkSelected", [this] { MarkSelected(true); });
    item("mnUnMarkSelected", [this] { MarkSelected(false); });
    // triggered's checked argument reaches setMarkMode as `on`.
    showMarkedOnly_ = item("mnShowMarkedOnly", [this](bool on) { setMarkMode(true, on); });
    showUnMarkedOnly_ = item("mnShowUnMarkedOnly", [this](bool on) { setMarkMode(false, on); });
    item("mnSaveMarked", [this] { SaveMarked(); });
    item("mnLoadMarked", [this] { LoadMarked(); });
    menuGrid_->setToolTipsVisible(true);
    auto* button = named(new QToolButton(window), "bExternalBrowser2");
    context_.afterFirstPaint(button, [button] { SetStandardIcon(button, QStyle::SP_DesktopIcon); });
    button->setAutoRaise(true);
    button->setToolTip(uiText(cp("Открыть выделенные web-страницы внешним браузером")));
    QAction* external = CreateAction("bExternalBrowser2", window);
    BindButton(button, external);
    connect(external, &QAction::triggered, this, &HistoryGridController::OpenSelectedExternally);
    bExternalBrowser2_ = button;
    connect(DBGrid_, &QWidget::customContextMenuRequested, menuGrid_,
            [this](const QPoint& at) { menuGrid_->popup(DBGrid_->viewport()->mapToGlobal(at)); });
}

void HistoryGridController::placeMenuItem(QAction* action)
{
    for (QAction* placeholder : menuGrid_->actions()) {
        // The placeholder is found by object name; the action itself, if already in the menu, is
        // passed over.
        if (placeholder->objectName() != action->objectName() || placeholder == action)
            continue;
        // The action takes the placeholder's place in the menu, and the placeholder is then
        // removed from the grid and deleted. Without a match the action only reaches the grid.
        menuGrid_->insertAction(placeholder, action);
        DBGrid_->removeAction(placeholder);
        delete placeholder;
        break;
    }
    if (!DBGrid_->actions().contains(action))
        DBGrid_->addAction(action);
}

void HistoryGridController::focusGrid() { DBGrid_->setFocus(); }



void HistoryGridController::onDatabaseOpened()
{
    // A new model is made for each opened database; it is owned by this controller and deleted in
    // onDatabaseAboutToClose.
    model_ = new HistoryModel(*context_.query(), this);
    // beginReset and endReset bracket the query's reset, so the view never reads rows while they
    // change.
    connect(&context_, &AppContext::queryAboutToReset, model_, &HistoryModel::beginReset);
    connect(&context_, &AppContext::queryReset, model_, &HistoryModel::endReset);
    DBGrid_->setModel(model_);
    header_->setArrow(HistoryModel::DtColumn, arrows_.arrow(SortArrows::Dt));
    model_->setTwoLineView(twoLines_);
    // Until now model_ was null, so earlier applyColumnLayout calls only stored the layout; here
    // it is applied.
    applyColumnLayout(columnLayout_);
    // Connected after setModel, because setModel gives the view a new selection model.
    connect(DBGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (HistoryQuery* query = context_.query())
                    query->setCurrentRow(current.isValid() ? current.row() : -1);
                // A Home, End, Up or Down key set the flag. The follow request goes out once, for
                // the first row change after that key.
                if (followRowPending_) {
                    followRowPending_ = false;
                    emit showCurrentRowRequested();
                }
                updateStatusLine();
            });
    connect(DBGrid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryGridController::updateStatusLine);
    connect(&context_, &AppContext::queryReset, this, &HistoryGridController::updateStatusLine);
}

void HistoryGridController::onDatabaseAboutToClose()
{
    // Pending marks refer to the closing database's rows, so they are dropped.
    pendingMarks_.clear();
    // The view is detached before the model is deleted, so it never refers to a deleted model.
    DBGrid_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

// The query moved its row (a re-run or a locate): the grid follows without
// taking it as the user's move; the row is the only one selected.
void HistoryGridController::showCurrentRowInGrid(long long row)
{
    if (!model_ || !DBGrid_->selectionModel())
        return;
    // A negative row makes the index invalid, which clears the current row.
    QModelIndex index = row >= 0 ? model_->index(static_cast<int>(row), 0) : QModelIndex();
    // Acts only on a real change, so a repeated signal leaves the user's selection alone.
    if (DBGrid_->currentIndex().row() != index.row()) {
        // Blocking the selection model's signals keeps currentRowChanged from sending the row back
        // to the query or asking the browser to follow.
        QSignalBlocker block(DBGrid_->selectionModel());
        DBGrid_->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        DBGrid_->viewport()->update();
    }
    updateStatusLine();
}

std::vector<long long> HistoryGridController::selectedRows() const
{
    std::vector<long long> rows;
    if (!DBGrid_->selectionModel())
        return rows;
    for (const QModelIndex& index : DBGrid_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted ascending, since selectedRows gives the rows in no fixed order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void HistoryGridController::NoSelectionNotice() { Dialogs().showNotice(MsgOr("Msg.NoSelection", cp(kNoSelectionNotice))); }

void HistoryGridController::clearSelection()
{
    if (DBGrid_->selectionModel())
        DBGrid_->selectionModel()->clearSelection();
}

void HistoryGridController::showSelectionStatus(long long selected, long long total, long long position)
{
    // The numbers are captured by value, so the text can be rebuilt later in another language.
    showStatus([=] { return SelectionStatusText(selected, total, position); });
}

void HistoryGridController::showDeletedCount(int count)
{
    // Msg is called inside the function, so a language change translates the word again.
    showStatus([count] { return Msg("Msg.Deleted") + " " + std::to_string(count); });
}

// The status line's text is kept as what makes it, so that a language
// loaded later says the same in its own words.
void HistoryGridController::showStatus(std::function<std::string()> text)
{
    statusText_ = std::move(text);
    refreshStatusLanguage();
}

void HistoryGridController::refreshStatusLanguage()
{
    // Nothing is shown until a first showStatus.
    if (statusText_)
        pDBGridSatatusCaption_->setText(toQt(statusText_()));
}

std::string HistoryGridController::CurrentRowUrl() const
{
    HistoryQuery* query = context_.query();
    if (!query || query->currentRow() < 0)
        return {};
    // Uses the untrimmed item's first urllen characters, unlike the grid's Url field, which trims
    // and adds a blank.
    return query->rows().url(static_cast<size_t>(query->currentRow()));
}

// With no current row an empty text is copied.
void HistoryGridController::CopyUrlToClipboard() { QGuiApplication::clipboard()->setText(toQt(CurrentRowUrl())); }

void HistoryGridController::SelectAll()
{
    // Without a model the grid has nothing to select.
    if (model_)
        DBGrid_->selectAll();
}

void HistoryGridController::selectCurrentRowOnly()
{
    QModelIndex current = DBGrid_->currentIndex();
    QItemSelectionModel* selection = DBGrid_->selectionModel();
    if (!selection)
        return;
    selection->clearSelection();
    // An invalid current index leaves nothing selected.
    if (current.isValid())
        selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The rows go from the history (the pages stay in the cache); the row after
// the last deleted one becomes current.
void HistoryGridController::DeleteSelectedFromHistory()
{
    std::vector<long long> rows = selectedRows();
    HistoryQuery* query = context_.query();
    if (rows.empty() || !query) {
        NoSelectionNotice();
        return;
    }
    // Once deleteNoAsk_ is set no question is asked, and AskConfirmationNoMore is given it so the
    // answer can be kept.
    if (!deleteNoAsk_) {
        // The key picks the wording for one row or for several.
        const char* key = rows.size() == 1 ? "Confirm.DeleteSelectedLinkFromHistory1"
                                           : "Confirm.DeleteSelectedLinkFromHistory2";
        if (!AskConfirmationNoMore(Msg(key), deleteNoAsk_))
            return;
    }
    // The row to land on and its crc are taken before the deletion, because row numbers change
    // with the re-query; LocateByCrc finds that row again.
    long long keep = RowAfterDeletion(rows, static_cast<long long>(query->rows().size()));
    int32_t keepCrc = keep >= 0 ? query->rows().crc(static_cast<size_t>(keep)) : 0;
    // The crcs are copied into a shared vector, so the worker never reads the query's rows.
    auto pages = std::make_shared<std::vector<int32_t>>(PagesOfRows(*query, rows));
    HistoryDatabase& database = context_.database();
    bool started = context_.work().start(
        WorkKind::DeleteFromHistory,
        [&database, pages](WorkControl& control) {
            // A stop request ends the loop between pages; the pages already deleted stay deleted.
            for (size_t i = 0; i < pages->size() && !control.stopRequested(); ++i)
                database.DeleteRecordByCrc((*pages)[i]);
        },
        [this, keep, keepCrc](const std::string& failure) { deletedFromHistory(keep >= 0, keepCrc, failure); });
    // When other work is already running nothing is deleted, and only the busy notice is shown.
    if (!started)
        showStatus([] { return AppContext::busyNotice(); });
}

// The grid shows the history without the deleted rows, on the row after the
// last of them.
void HistoryGridController::deletedFromHistory(bool keepRow, int32_t keepCrc, const std::string& failure)
{
    // If the re-query throws, its text replaces the worker's failure text in the message.
    std::string shown = failure;
    try {
        if (HistoryQuery* query = context_.query()) {
            // The query re-runs even after a worker failure, so the rows already deleted disappear
            // from the grid.
            query->RunHistoryQuery();
            if (keepRow)
                query->LocateByCrc(keepCrc);
        }
    } catch (const std::exception& e) {
        shown = cp(e.what());
    }
    // The row placed by LocateByCrc becomes the only selected one.
    selectCurrentRowOnly();
    if (!shown.empty()) {
        ShowErrorMessage(shown);
        return;
    }
    // The browser follows the new current row only on success.
    emit showCurrentRowRequested();
}

// Ins: the current row's page takes the other mark, written on the worker
// and shown as soon as it is written. An Ins before that flips the mark
// asked for last, not the one still shown.
void HistoryGridController::ToggleCurrentMark()
{
    HistoryQuery* query = context_.query();
    // A current row outside the result's range does nothing.
    if (!query || query->currentRow() < 0 || query->currentRow() >= static_cast<long long>(query->rows().size()))
        return;
    auto row = static_cast<size_t>(query->currentRow());
    int32_t crc = query->rows().crc(row);
    // operator[] creates an entry with no writes on the first toggle of this page.
    PendingMark& pending = pendingMarks_[crc];
    // With writes pending, the value asked for last is flipped. Two quick Ins presses on an
    // unmarked row therefore ask for true and then false, rather than true twice.
    bool marked = !(pending.writes > 0 ? pending.marked : query->rows().marked(row));
    // `writes` counts the writes not yet done; markWritten decrements it.
    pending = {marked, pending.writes + 1};
    HistoryDatabase& database = context_.database();
    context_.work().startShort(
        WorkKind::SingleMark, [&database, crc, marked](WorkControl&) { database.SetMark(crc, MarkValue(marked)); },
        [this, crc, marked](const std::string& failure) { markWritten(crc, marked, failure); });
    // A hidden mark column is asked for, so the change becomes visible.
    if (!columnLayout_.markShown)
        emit markColumnWanted();
}

void HistoryGridController::markWritten(int32_t crc, bool marked, const std::string& failure)
{
    auto pending = pendingMarks_.find(crc);
    // The entry goes once the last pending write has returned, whether it failed or not.
    if (pending != pendingMarks_.end() && --pending->second.writes <= 0)
        pendingMarks_.erase(pending);
    if (!failure.empty()) {
        ShowErrorMessage(failure);
        return;
    }
    if (HistoryQuery* query = context_.query())
        query->showPageMarks({crc}, marked);
    DBGrid_->viewport()->update();
}

// Marks or unmarks the selected rows on the worker, in steps of 100 where
// Esc can stop the batch; the grid shows the marks written when it ends.
void HistoryGridController::MarkSelected(bool marked)
{
    std::vector<long long> rows = selectedRows();
    HistoryQuery* query = context_.query();
    if (rows.empty() || !query)
        return;
    auto pages = std::make_shared<std::vector<int32_t>>(PagesOfRows(*query, rows));
    // `done` is shared with the finish handler, which trims `pages` to what was written.
    auto done = std::make_shared<size_t>(0);
    HistoryDatabase& database = context_.database();
    context_.work().start(
        WorkKind::MarkBatch,
        [&database, pages, done, marked](WorkControl& control) {
            MarkBatch batch;
            // onStep reports the count as progress and turns a stop request into batch.Stop.
            batch.onStep = [&](size_t count) {
                control.report({static_cast<long long>(count), -1, {}});
                if (control.stopRequested())
                    batch.Stop();
            };
            // Counted row by row: the rows done keep their mark also when a
            // later one fails.
            batch.Run(pages->size(), [&](size_t i) {
                database.SetMark((*pages)[i], MarkValue(marked));
                *done = i + 1;
            });
        },
        [this, pages, done, marked](const std::string& failure) {
            // Only the pages written before a stop or a failure get the new mark shown.
            pages->resize(*done);
            if (HistoryQuery* query = context_.query())
                query->showPageMarks(*pages, marked);
            DBGrid_->viewport()->update();
            if (!failure.empty())
                ShowErrorMessage(failure);
        });
}

// A list file in DataPath's "Lists" folder; "" when the dialog was cancelled.
// The open dialog offers "Marked" at first, the save dialog no name; each
// offers the file it chose last in this run.
std::string HistoryGridController::chooseMarkList(bool save)
{
    // A reference to the member, so the choice is remembered separately for saving and for
    // loading.
    std::string& last = save ? lastSavedList_ : lastLoadedList_;
    std::string directory = MarkListDirectory(context_.settings().DataPath);
    std::string start = !last.empty() ? last
                        : save        ? directory
                                      : directory + kMarkListPresetName + "." + kMarkListExtension;
    std::string filter = MsgOr("Msg.MarkListFilter", cp("Списки помеченных (*.lst);;Все файлы (*)"));
    std::optional<std::string> chosen =
        save ? Dialogs().chooseSaveFile(MsgOr("Msg.SaveMarkList", cp("Сохранить список помеченных")), start, filter)
             : Dialogs().chooseOpenFile(MsgOr("Msg.LoadMarkList", cp("Загрузить список помеченных")), start, filter);
    std::string file = chosen ? CompleteMarkListName(*chosen) : std::string();
    // A cancelled dialog leaves the remembered file unchanged.
    if (!file.empty())
        last = file;
    return file;
}

void HistoryGridController::SaveMarked()
{
    if (!context_.database().isOpen()) {
        ShowDatabaseNotOpened();
        return;
    }
    std::string file = chooseMarkList(true);
    if (file.empty())
        return;
    try {
        // Saving runs on the window's thread, unlike loading. A failure is only shown.
        SaveMarkList(context_.database(), file);
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
    }
}

// A list with a bad line is refused whole: no mark changes.
void HistoryGridController::LoadMarked()
{
    if (!context_.database().isOpen() || !context_.query()) {
        ShowDatabaseNotOpened();
        return;
    }
    std::string file = chooseMarkList(false);
    if (file.empty())
        return;
    // A mark-list error's text is in the code page already.
    auto listError = std::make_shared<std::string>();
    HistoryDatabase& database = context_.database();
    context_.work().start(
        WorkKind::MarkListLoad,
        [&database, file, listError](WorkControl&) {
            try {
                LoadMarkList(database, file);
            } catch (const MarkListError& e) {
                *listError = e.what();
            }
        },
        [this, listError](const std::string& failure) {
            if (!listError->empty() || !failure.empty()) {
                // A mark-list error is shown in preference to the worker's failure text.
                ShowErrorMessage(listError->empty() ? failure : *listError);
                return;
            }
            // Re-queries so the loaded marks appear, staying on the current row.
            requeryKeepingRow();
        });
}

void HistoryGridController::OpenSelectedExternally()
{
    HistoryQuery* query = context_.query();
    if (!context_.database().isOpen() || !query) {
        ShowDatabaseNotOpened();
        return;
    }
    // An empty result is ignored without a notice.
    if (query->rows().empty())
        return;
    std::vector<long long> rows = selectedRows();
    if (rows.empty()) {
        NoSelectionNotice();
        return;
    }
    emit openExternallyRequested(rows);
}

// "Only marked" and "only unmarked" are never both ticked. The filter bar
// runs the query, with the filter text as typed.
void HistoryGridController::setMarkMode(bool markedOnly, bool on)
{
    HistoryQuery* query = context_.query();
    QAction* other = markedOnly ? showUnMarkedOnly_ : showMarkedOnly_;
    // setChecked does not emit triggered, so unticking the other action does not re-enter this
    // method.
    if (on)
        other->setChecked(false);
    if (query)
        query->markMode = !on ? MarkMode::All : markedOnly ? MarkMode::MarkedOnly : MarkMode::UnmarkedOnly;
    emit filterRequested();
}

void HistoryGridController::requeryKeepingRow()
{
    try {
        // The wait cursor lasts only for the re-query.
        WaitCursor wait;
        context_.query()->RequeryKeepingRow();
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
    }
}

// The title column's hint says that it is not sorted; in the two-line view
// the one column sorts nothing either.
void HistoryGridController::DBGridTitleClick(int column)
{
    if (column == HistoryModel::TitleColumn && model_) {
        // The hint text is the model's tooltip for the title column.
        showTitleHint(fromQt(model_->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString()));
        return;
    }
    // Only the URL and dt columns sort, and neither does in the two-line view.
    if ((column != HistoryModel::UrlColumn && column != HistoryModel::DtColumn) || twoLines_)
        return;
    auto sorted = column == HistoryModel::UrlColumn ? SortArrows::Url : SortArrows::Dt;
    // Whether Ctrl was held goes to arrows_.click with the clicked column.
    arrows_.click(sorted, QGuiApplication::keyboardModifiers() == Qt::ControlModifier);
    header_->setArrow(HistoryModel::UrlColumn, arrows_.arrow(SortArrows::Url));
    header_->setArrow(HistoryModel::DtColumn, arrows_.arrow(SortArrows::Dt));
    model_->setTwoLineView(twoLines_);
    applyColumnLayout(columnLayout_);
    HistoryQuery* query = context_.query();
    if (!query)
        return;
    // The query's sort follows the clicked column's arrow, then the query re-runs keeping the
    // current row.
    query->SortKey = SortArrows::sortKey(sorted);
    query->SortAscending = arrows_.ascending(sorted);
    requeryKeepingRow();
}

// In the tray's balloon; without a tray, as a hint at the column's title.
void HistoryGridController::showTitleHint(const std::string& text)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // With a tray, the window is asked to show the hint as a balloon.
        emit balloonRequested(text);
        return;
    }
    int section = HistoryModel::TitleColumn;
    // The title section's rectangle in viewport coordinates. The tooltip is tied to it and
    // disappears after kTitleHintMs.
    QRect title(header_->sectionViewportPosition(section), 0, header_->sectionSize(section), header_->height());
    QToolTip::showText(header_->viewport()->mapToGlobal(title.center()), toQt(text), header_->viewport(), title,
                       kTitleHintMs);
}

// Only while the grid has the focus; otherwise the label keeps its text.
void HistoryGridController::updateStatusLine()
{
    HistoryQuery* query = context_.query();
    // When the grid lacks the focus, whatever another widget put in the label stays.
    if (!query || !DBGrid_->hasFocus())
        return;
    showSelectionStatus(static_cast<long long>(selectedRows().size()), static_cast<long long>(query->rows().size()),
                        query->currentRow());
}

bool HistoryGridController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is dropped so keypad keys act like the main ones.
        gridKeyPressed(key->key(), key->modifiers() & ~Qt::KeypadModifier);
        // A key that moved nothing leaves nothing pending for a later move.
        QMetaObject::invokeMethod(this, [this] { followRowPending_ = false; }, Qt::QueuedConnection);
        // Plain Enter is swallowed so the view does not act on it; gridKeyPressed has already
        // handled it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier)
            return true;
    }
    // Gaining the focus refreshes the status line at once, since updateStatusLine writes only
    // while the grid is focused.
    if (watched == DBGrid_ && event->type() == QEvent::FocusIn) {
        updateStatusLine();
        emit gridFocused();
    }
    return false;
}

// Home, End, Up and Down take the browser along; PgUp and PgDn move without
// it and leave the new row unselected; Enter shows the current row again.
void HistoryGridController::gridKeyPressed(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Enter emits its request, and the modifier check below then ends the method.
    if (modifiers == Qt::ControlModifier && (key == Qt::Key_Return || key == Qt::Key_Enter))
        emit openAddressExternallyRequested();
    if (modifiers != Qt::NoModifier)
        return;
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
        followRowPending_ = true;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Queued so the selection is cleared after the view has made the move and selected the new
        // row.
        QMetaObject::invokeMethod(this, [this] { DBGrid_->selectionModel()->clearSelection(); }, Qt::QueuedConnection);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter adds the current row to the selection without clearing the other selected rows.
        if (DBGrid_->currentIndex().isValid())
            DBGrid_->selectionModel()->select(DBGrid_->currentIndex(),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        emit showCurrentRowRequested();
        break;
    default:
        break;
    }
}

// ---- Columns

void HistoryGridController::applyColumnLayout(const GridColumnLayout& layout)
{
    columnLayout_ = layout;
    if (!model_)
        return;
    // The flag silences the user-width signal of sectionResized while widths are set here.
    LayoutInProgress = true;
    DBGrid_->setColumnHidden(HistoryModel::UrlColumn, !layout.urlShown);
    DBGrid_->setColumnHidden(HistoryModel::TitleColumn, !layout.titleShown);
    DBGrid_->setColumnHidden(HistoryModel::DtColumn, !layout.dtShown);
    DBGrid_->setColumnHidden(HistoryModel::MarkColumn, !layout.markShown);
    // Widths are set only when fit is on, and only positive ones; 0 leaves a column's width as it
    // is.
    if (layout.fit) {
        if (layout.url > 0)
            DBGrid_->setColumnWidth(HistoryModel::UrlColumn, layout.url);
        if (layout.title > 0)
            DBGrid_->setColumnWidth(HistoryModel::TitleColumn, layout.title);
        if (layout.dt > 0)
            DBGrid_->setColumnWidth(HistoryModel::DtColumn, layout.dt);
        if (layout.mark > 0)
            DBGrid_->setColumnWidth(HistoryModel::MarkColumn, layout.mark);
    }
    LayoutInProgress = false;
}

void HistoryGridController::setTwoLineView(bool on)
{
    twoLines_ = on;
    int lines = on ? 2 : 1;
    // The row height is lines × font height + 4; for example, 2 × 16 + 4 = 36 pixels.
    DBGrid_->verticalHeader()->setDefaultSectionSize(lines * DBGrid_->fontMetrics().height() + 4);
    if (model_)
        model_->setTwoLineView(on);
}

GridColumnMeasures HistoryGridController::columnMeasures(int gridHalfWidth) const
{
    GridColumnMeasures m;
    m.gridHalfWidth = gridHalfWidth;
    const QStyle* style = DBGrid_->style();
    // What the frame and a shown scroll bar take; before the grid is laid
    // out, as if the scroll bar showed.
    if (DBGrid_->width() > 0 && DBGrid_->viewport()->width() > 0 && DBGrid_->isVisible())
        m.margin = DBGrid_->width() - DBGrid_->viewport()->width() + (gridHalfWidth - DBGrid_->width());
    else
        m.margin = 2 * DBGrid_->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DBGrid_) + 4;
    QFontMetrics metrics = DBGrid_->fontMetrics();
    // The width of a sample date text, plus 14 pixels of cell padding.
    m.dateWidth = metrics.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 14;
    // The mark column is as wide as its title or its box, whichever is wider.
    QString markTitle = model_ ? model_->headerData(HistoryModel::MarkColumn, Qt::Horizontal, Qt::DisplayRole).toString()
                               : QString();
    // For example, an indicator of 13 pixels gives 21, and a title of 30 pixels gives 42, so the
    // width is 42.
    m.markWidth = std::max(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, DBGrid_) + 8,
                           metrics.horizontalAdvance(markTitle) + 12);
    return m;
}

void HistoryGridController::columnWidths(int& url, int& title, int& dt) const
{
    url = DBGrid_->columnWidth(HistoryModel::UrlColumn);
    title = DBGrid_->columnWidth(HistoryModel::TitleColumn);
    dt = DBGrid_->columnWidth(HistoryModel::DtColumn);
}

size_t HistoryGridController::rowsInView() const
{
    constexpr int kScreenful = 100;
    int rowHeight = std::max(1, DBGrid_->verticalHeader()->defaultSectionSize());
    int height = DBGrid_->isVisible() ? DBGrid_->viewport()->height() : 0;
    // Rows that fit, plus one for a partly shown row; for example, 500 pixels at 20-pixel rows
    // gives 26. A hidden grid or one no taller than a row answers 100.
    return height > rowHeight ? static_cast<size_t>(height / rowHeight + 1) : kScreenful;
}

// The whole result replaces the first rows shown at start: the rows the
// user sees and has selected stay where they are.
void HistoryGridController::keepViewOverIndexSwitch()
{
    HistoryQuery* query = context_.query();
    // Only the reset in which the full result replaces the first rows keeps the view; other resets
    // keep nothing.
    if (!query || !query->replacingFirstRows() || !model_)
        return;
    KeptView view;
    view.scroll = DBGrid_->verticalScrollBar()->value();
    // The selection is kept by crc, since row numbers change with the new result.
    for (long long row : selectedRows())
        view.selected.push_back(query->rows().crc(static_cast<size_t>(row)));
    keptView_ = std::move(view);
}

void HistoryGridController::restoreViewAfterIndexSwitch()
{
    // exchange empties keptView_, so a later historyIndexReady restores nothing.
    std::optional<KeptView> view = std::exchange(keptView_, std::nullopt);
    HistoryQuery* query = context_.query();
    if (!view || !query || !model_ || !DBGrid_->selectionModel())
        return;
    QItemSelection selection;
    for (int32_t crc : view->selected)
        if (long long row = query->rows().find(crc); row >= 0)
            selection.select(model_->index(static_cast<int>(row), 0),
                             model_->index(static_cast<int>(row), HistoryModel::ColumnCount - 1));
    {
        // Blocked so the restored selection is not taken as the user's and does not move the
        // query's current row.
        QSignalBlocker block(DBGrid_->selectionModel());
        DBGrid_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // The scroll range follows the new row count only once laid out.
    DBGrid_->doItemsLayout();
    // Restored after doItemsLayout, so the scroll bar's range already fits the new row count.
    DBGrid_->verticalScrollBar()->setValue(view->scroll);
    DBGrid_->viewport()->update();
    updateStatusLine();
}

int HistoryGridController::partialRowPixels() const
{
    int rowHeight = DBGrid_->verticalHeader()->defaultSectionSize();
    int rowsHeight = DBGrid_->viewport()->height();
    // The pixels of a partly shown last row; for example, a 100-pixel viewport with 36-pixel rows
    // gives 28.
    return rowHeight > 0 ? rowsHeight % rowHeight : 0;
}

}  // namespace tw

/*
 * Builds and drives the filter bar: an editable combo box with remembered filters, an optional
 * filter button, and two date pickers whose right-click menus set ready-made ranges. Changes reach
 * either ApplyFilter, which runs the query synchronously, or filterAsYouType, which starts a
 * worker search whose result is shown only if finishApplyFilter still accepts its generation. The
 * controller filters events of the toolbar, the box, its line edit and its drop-down window, and
 * after the first paint also the two calendars. It keeps shared state such as whether a calendar
 * is open, the range when it opened, and the day last taken as today.
 */
#include "list/ui/FilterBarController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "common/ui/WidgetHelpers.h"
#include "history/HistoryRecord.h"
#include "history/WindowReads.h"
#include "history/ui/HistoryGridController.h"
#include "lang/ErrorMessage.h"
#include "lang/ui/UiText.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/UserDialogs.h"
#include "settings/RecentLists.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace tw {
namespace {

// The day is checked once a minute, and readRange also checks it whenever the query reads the
// range.
constexpr int kTodayCheckMs = 60 * 1000;

QDateEdit* dateEdit(const char* name, const char* hint)
{
    auto* edit = named(new QDateEdit, name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setMinimumDate(QDate(1899, 12, 30));
    edit->setToolTip(uiText(cp(hint)));
    // Right-clicks raise customContextMenuRequested instead of the default menu, and
    // createDateMenus attaches the date menus to that signal.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    return edit;
}

// A menu that opens where the user right-clicked `owner`.
void popUpOnRightClick(QWidget* owner, QMenu* menu)
{
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(owner, &QWidget::customContextMenuRequested, menu,
                     [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
}

}  // namespace

FilterBarController::FilterBarController(AppContext& context, HistoryGridController& grid, QWidget* window,
                                         QWidget* toolbar)
    : QObject(window), context_(context), grid_(grid)
{
    // Widgets come first because both menu builders bind actions to bFiltering_, eFilter_ and the
    // pickers.
    buildWidgets(window, toolbar);
    createFilterMenu(window);
    createDateMenus(window);
    // The calendars are fetched only after the window's first paint.
    connect(&context_, &AppContext::firstPainted, this, &FilterBarController::watchCalendars);
    connect(&context_, &AppContext::databaseOpened, this, &FilterBarController::onDatabaseOpened);
    // The typed search is cancelled before the database closes, so the worker is not left running
    // on a closing query.
    connect(&context_, &AppContext::databaseAboutToClose, this, &FilterBarController::cancelTypedFilter);
    connect(&context_, &AppContext::historyIndexReady, this, &FilterBarController::onHistoryIndexReady);
    connect(&context_, &AppContext::settingChanged, this, &FilterBarController::onSettingChanged);
    connect(&context_, &AppContext::dateRangeResetRequested, this, &FilterBarController::DateRangeClear);
    connect(&grid_, &HistoryGridController::dateRangeBySelectedRequested, this,
            &FilterBarController::DateRangeSelected);
    connect(&grid_, &HistoryGridController::filterRequested, this, &FilterBarController::ApplyFilter);
    auto* todayCheck = new QTimer(this);
    connect(todayCheck, &QTimer::timeout, this, &FilterBarController::followToday);
    todayCheck->start(kTodayCheckMs);
}

void FilterBarController::buildWidgets(QWidget* window, QWidget* toolbar)
{
    bFiltering_ = named(new QToolButton(window), "bFiltering");
    bFiltering_->setToolTip(uiText(cp("Выполнить фильтрацию")));
    eFilter_ = named(new QComboBox, "eFilter");
    eFilter_->setEditable(true);
    eFilter_->setInsertPolicy(QComboBox::NoInsert);
    // A long remembered filter neither widens the box nor the grid half.
    eFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    eFilter_->setMinimumContentsLength(8);
    eFilter_->setToolTip(uiText(cp(
        "Критерий фильтрации\r\n\r\nСимвол '%\" в критерии фильтрации заменяет любую последовательность "
        "символов\r\n\r\nПоиск выполняется в \"сумме\" колонок Адрес+Заголовок+Дата, \r\nрассматриваемой "
        "логически как ОДНА колонка")));
    eStartDate_ = dateEdit("eStartDate", "Фильтровать, начиная с этой даты");
    eStopDate_ = dateEdit("eStopDate", "Фильтровать, заканчивая этой датой");
    auto* lStartDate = named(new QLabel(toQt(cp("с"))), "lStartDate");
    auto* lStopDate = named(new QLabel(toQt(cp("по"))), "lStopDate");
    // The order is label, picker, label, picker. LayOutFilterBar hides indexes 0 and 2 as the
    // labels when the toolbar is narrow.
    dateWidgets_[0] = lStartDate;
    dateWidgets_[1] = eStartDate_;
    dateWidgets_[2] = lStopDate;
    dateWidgets_[3] = eStopDate_;

    auto* filterPanel = named(new QWidget, "pFilter");
    auto* layout = new QHBoxLayout(filterPanel);
    layout->setContentsMargins(2, 4, 2, 0);
    layout->addWidget(eFilter_, 1);
    for (QWidget* widget : dateWidgets_)
        layout->addWidget(widget);
    // Precondition: the toolbar already has a box layout.
    auto* toolbarLayout = static_cast<QBoxLayout*>(toolbar->layout());
    toolbarLayout->addWidget(bFiltering_);
    toolbarLayout->addWidget(filterPanel, 1);
    // The button stays hidden until FilterMode is 1; onSettingChanged toggles it.
    bFiltering_->setVisible(false);
    toolbar_ = toolbar;

    connect(eFilter_, &QComboBox::editTextChanged, this, &FilterBarController::eFilterChange);
    // The drop-down list lives in its own top-level window, whose Hide event tells when the list
    // closes.
    filterList_ = eFilter_->view()->window();
    // The calendars join this list later in watchCalendars. detach removes the event filter from
    // every entry.
    watched_ = {toolbar_, eFilter_, eFilter_->lineEdit(), filterList_};
    for (QObject* watched : watched_)
        watched->installEventFilter(this);
    // Both pickers share one handler, which filters at once unless a calendar is open.
    connect(eStartDate_, &QDateEdit::dateChanged, this, &FilterBarController::eStopDateChange);
    connect(eStopDate_, &QDateEdit::dateChanged, this, &FilterBarController::eStopDateChange);
}

// Building the two calendars takes a while, so they are made once the window
// has painted, long before a picker can open one.
void FilterBarController::watchCalendars()
{
    // Runs at most once: it is skipped when the calendars are already set, or after detach has
    // emptied watched_.
    if (calendars_[0] || watched_.isEmpty())
        return;
    calendars_[0] = eStartDate_->calendarWidget();
    calendars_[1] = eStopDate_->calendarWidget();
    for (QObject* calendar : calendars_) {
        calendar->installEventFilter(this);
        watched_ << calendar;
    }
}

void FilterBarController::createFilterMenu(QWidget* window)
{
    QAction* filtering = CreateAction("bFiltering", window);
    // The button copies the action's text and fires it, so the button, the action and its shortcut
    // all reach ApplyFilter.
    bFiltering_->setText(filtering->text());
    BindButton(bFiltering_, filtering);
    connect(filtering, &QAction::triggered, this, &FilterBarController::ApplyFilter);

    auto* menu = named(new QMenu(window), "menuFilter");
    QAction* add = CreateAction("mnAddFilterToRecently", window, eFilter_);
    QAction* remove = CreateAction("mnDeleteFilterFromRecently", window, eFilter_);
    QAction* clearAll = CreateAction("mnClearAllRecentlyFilters", window, eFilter_);
    menu->addActions({add, remove, clearAll});
    popUpOnRightClick(eFilter_->lineEdit(), menu);
    // Each item reads the box's text at click time, converted to the code page.
    connect(add, &QAction::triggered, this, [this] { RememberFilter(fromQt(eFilter_->currentText())); });
    connect(remove, &QAction::triggered, this, [this] { ForgetFilter(fromQt(eFilter_->currentText())); });
    connect(clearAll, &QAction::triggered, this, [this] {
        // Only the in-memory list is emptied; the setting changes when storeRecentFilters runs.
        recent_.clear();
        showRecentFilters();
    });
}

// The stop picker's menu sets the start date with its first three items,
// and the start picker's menu the stop date.
void FilterBarController::createDateMenus(QWidget* window)
{
    // The suffixes pick the action names. For example, the min-date item is mnSetMinDate in the
    // start menu and mnSetMinDate2 in the stop menu, and the by-selected item ends in 2 or 3.
    QMenu* startMenu = dateMenu(window, "menuStartDate", true, "", "2");
    QMenu* stopMenu = dateMenu(window, "menuStopDate", false, "2", "3");
    popUpOnRightClick(eStopDate_, startMenu);
    popUpOnRightClick(eStartDate_, stopMenu);
}

QMenu* FilterBarController::dateMenu(QWidget* window, const char* name, bool setsStart, const char* suffix,
                                     const char* rangeSuffix)
{
    auto* menu = named(new QMenu(window), name);
    // item names an action as base plus suffix, appends it to this menu and connects it. The
    // handler is copied into the connection, so it outlives this call.
    auto item = [&](const char* base, const char* ownSuffix, auto handler) {
        std::string actionName = std::string(base) + ownSuffix;
        QAction* action = CreateAction(actionName.c_str(), window);
        menu->addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // setsStart is captured by value, so each menu keeps its own side after dateMenu returns.
    auto setOne = [this, setsStart](QDate date) {
        setsStart ? setStart(date) : setStop(date);
        // setRange blocks the pickers' signals, so this ApplyFilter is the only query and
        // eStopDateChange does not add a second one.
        ApplyFilter();
    };
    item("mnSetMinDate", suffix, [this, setOne] { setOne(tableDate(false)); });
    item("mnSetMaxDate", suffix, [this, setOne] { setOne(tableDate(true)); });
    item("mnSetToday", suffix, [setOne] { setOne(Today()); });
    menu->addSeparator();
    // ready binds one range kind; the range is computed from Today() at click time, not when the
    // menu is built.
    auto ready = [this](ReadyRange range) {
        return [this, range] {
            setRange(ComputeReadyRange(range, Today()));
            ApplyFilter();
        };
    };
    item("mnSetDateRangeToday", suffix, ready(ReadyRange::Today));
    item("mnSetDateRangeYesterday", suffix, ready(ReadyRange::Yesterday));
    item("mnSetDateRangeLastWeek", suffix, ready(ReadyRange::Week));
    item("mnSetDateRangeLastMonth", suffix, ready(ReadyRange::Month));
    item("mnSetDateRangeBySelectedItems", rangeSuffix, [this] { DateRangeSelected(); });
    item("mnSetDateRangeByFilteredItems", rangeSuffix, [this] { DateRangeFiltered(); });
    menu->addSeparator();
    item("mnClearDateRange", suffix, [this] {
        DateRangeClear();
        ApplyFilter();
    });
    menu->addSeparator();
    QAction* toExplorer = item("mnApplyDateRangeToCacheExplorer", suffix, [this] { toggleApplyRangeToExplorer(); });
    // It starts ticked to match applyRangeToExplorer_ being true.
    toExplorer->setChecked(true);
    // Index 0 holds the start menu's item and index 1 the stop menu's; toggleApplyRangeToExplorer
    // keeps the two in step.
    applyToExplorer_[setsStart ? 0 : 1] = toExplorer;
    return menu;
}

void FilterBarController::toggleApplyRangeToExplorer()
{
    applyRangeToExplorer_ = !applyRangeToExplorer_;
    // Both items show the new state, whichever one was clicked.
    for (QAction* action : applyToExplorer_)
        if (action)
            action->setChecked(applyRangeToExplorer_);
    emit applyRangeToExplorerChanged(applyRangeToExplorer_);
}

void FilterBarController::fillRecentFilters()
{
    // The list is rebuilt from the FilterHistory setting. The box then starts empty with no item
    // chosen, and signals are blocked so no as-you-type filter runs.
    recent_ = RecentFilters(RecentFiltersFromSetting(context_.settings().FilterHistory));
    QSignalBlocker block(eFilter_);
    showRecentFilters();
    eFilter_->setCurrentIndex(-1);
    eFilter_->setEditText(QString());
}

void FilterBarController::storeRecentFilters()
{
    context_.settings().FilterHistory = RecentFiltersToSetting(recent_.entries());
}

// The drop-down list shows the remembered filters; the box keeps its text.
void FilterBarController::showRecentFilters()
{
    // clear() and addItem change the edit text. Blocking keeps eFilterChange from filtering, and
    // the saved text is put back afterwards.
    QSignalBlocker block(eFilter_);
    QString text = eFilter_->currentText();
    eFilter_->clear();
    for (const std::string& entry : recent_.entries())
        eFilter_->addItem(toQt(entry));
    eFilter_->setCurrentIndex(-1);
    eFilter_->setEditText(text);
}

void FilterBarController::RememberFilter(const std::string& text)
{
    if (!recent_.RememberFilter(text))
        return;
    showRecentFilters();
    QSignalBlocker block(eFilter_);
    // Index 0 is the entry just put first; the signals stay blocked so selecting it does not
    // filter.
    eFilter_->setCurrentIndex(0);
}

void FilterBarController::ForgetFilter(const std::string& text)
{
    if (recent_.ForgetFilter(text))
        showRecentFilters();
}

void FilterBarController::onDatabaseOpened()
{
    HistoryQuery* query = context_.query();
    // The query asks for the range when it runs, so the pickers are read at query time, after
    // followToday.
    query->readDateRange = [this](QDate& start, QDate& stop) { readRange(start, stop); };
    lastToday_ = Today();
    // The range starts at the query's start date and ends today. That start is kept so
    // onHistoryIndexReady can replace it if the user leaves it alone.
    setRange({query->startDate, lastToday_});
    startAtOpening_ = query->startDate;
}

// The start date the user has not changed becomes the earliest visit.
void FilterBarController::onHistoryIndexReady()
{
    HistoryQuery* query = context_.query();
    // If the user moved the start picker before the index was ready, the dates differ and the
    // user's start stays.
    if (!query || !startAtOpening_.isValid() || eStartDate_->date() != startAtOpening_)
        return;
    // Cleared first, so the replacement happens at most once per opening.
    startAtOpening_ = QDate();
    setStart(tableDate(false));
    // The query's own start date follows the picker.
    query->startDate = eStartDate_->date();
}

void FilterBarController::onSettingChanged(SettingId id)
{
    if (id == SettingId::FilterMode)
        bFiltering_->setVisible(context_.settings().FilterMode == 1);
    if (id == SettingId::ShowDateRange)
        LayOutFilterBar();
}

// The pickers and their labels show with the view option "Диапазон дат";
// hidden, the range stays in force. A narrow grid half drops the labels
// and gives their room to the filter box.
void FilterBarController::LayOutFilterBar()
{
    bool shown = context_.settings().ShowDateRange != 0;
    // On a 250-pixel toolbar both labels hide while both pickers stay visible.
    bool roomForLabels = toolbar_->width() >= kLabelsMinWidth;
    dateWidgets_[0]->setVisible(shown && roomForLabels);
    dateWidgets_[1]->setVisible(shown);
    dateWidgets_[2]->setVisible(shown && roomForLabels);
    dateWidgets_[3]->setVisible(shown);
}

// In the as-you-type mode every change of the text filters.
void FilterBarController::eFilterChange()
{
    // In any other mode a text change alone does not filter.
    if (context_.settings().FilterMode == 0)
        filterAsYouType();
}

// Typing never waits for a query: the result is computed on a worker and
// shown when it arrives, unless a newer keystroke or a synchronous run has
// superseded it meanwhile.
void FilterBarController::filterAsYouType()
{
    HistoryQuery* query = context_.query();
    if (!query || !context_.database().isOpen()) {
        ShowDatabaseNotOpened();
        return;
    }
    // The worker posts to this object; cancelTypedFilter() waits for the
    // worker before this object or the query can go.
    auto onReady = [this](uint64_t generation) {
        // The callback only queues the call, so showTypedResult runs on this object's thread
        // rather than the worker's.
        QMetaObject::invokeMethod(this, [this, generation] { showTypedResult(generation); }, Qt::QueuedConnection);
    };
    try {
        // Only errors thrown while starting the search are shown here.
        query->startApplyFilter(fromQt(eFilter_->currentText()), onReady);
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
    }
}

void FilterBarController::showTypedResult(uint64_t generation)
{
    HistoryQuery* query = context_.query();
    // filterApplied is emitted only when finishApplyFilter accepts this generation.
    if (query && query->finishApplyFilter(generation))
        emit filterApplied();
}

void FilterBarController::cancelTypedFilter()
{
    if (HistoryQuery* query = context_.query())
        query->cancelSearch();
}

void FilterBarController::eFilterKeyEnter()
{
    // Enter remembers the text and filters synchronously, even in the as-you-type mode, before the
    // browser is asked to show the current row.
    RememberFilter(fromQt(eFilter_->currentText()));
    ApplyFilter();
    emit showCurrentRowRequested();
}

void FilterBarController::ApplyFilter()
{
    HistoryQuery* query = context_.query();
    if (!query || !context_.database().isOpen()) {
        ShowDatabaseNotOpened();
        return;
    }
    try {
        WaitCursor wait;
        query->ApplyFilter(fromQt(eFilter_->currentText()));
    } catch (const std::exception& e) {
        ShowErrorMessage(cp(e.what()));
        // A failed query does not emit filterApplied.
        return;
    }
    emit filterApplied();
}

// The window's widgets go before this controller; from then on their
// events are not looked at.
void FilterBarController::detach()
{
    // The search is cancelled before the event filters are removed.
    cancelTypedFilter();
    for (QObject* watched : watched_)
        watched->removeEventFilter(this);
    watched_.clear();
}

bool FilterBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == toolbar_ && event->type() == QEvent::Resize) {
        // Returning false lets the toolbar handle the resize itself as well.
        LayOutFilterBar();
        return false;
    }
    QEvent::Type type = event->type();
    if (watched == calendars_[0] || watched == calendars_[1]) {
        if (type == QEvent::Show)
            calendarOpened();
        else if (type == QEvent::Hide)
            calendarClosed();
        // Returning false lets each calendar show and hide normally.
        return false;
    }
    if (watched == filterList_) {
        // The list closes before the chosen entry becomes the box's text.
        if (type == QEvent::Hide)
            QMetaObject::invokeMethod(
                this, [this] { RememberFilter(fromQt(eFilter_->currentText())); }, Qt::QueuedConnection);
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Ctrl+Del is the menu's, not the line edit's "delete word".
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            event->ignore();
            return true;
        }
    } else if (type == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true keeps Enter from reaching the combo box's own handling.
            eFilterKeyEnter();
            return true;
        }
    } else if (type == QEvent::FocusOut && watched == eFilter_) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Losing focus to a popup, such as the drop-down or a context menu, remembers nothing.
        // Opening the list or the menu therefore leaves the list as it is.
        if (reason != Qt::PopupFocusReason)
            RememberFilter(fromQt(eFilter_->currentText()));
    }
    return false;
}

// A date typed or spun in a picker filters at once; while a calendar is
// open, only its closing counts.
void FilterBarController::eStopDateChange()
{
    if (!calendarOpen_)
        ApplyFilter();
}

void FilterBarController::calendarOpened()
{
    // The saved range lets calendarClosed skip the query when the user closes the calendar without
    // a change.
    rangeAtOpening_ = dateRange();
    calendarOpen_ = true;
}

void FilterBarController::calendarClosed()
{
    // A Hide with no Show before it is ignored.
    if (!calendarOpen_)
        return;
    calendarOpen_ = false;
    if (!(dateRange() == rangeAtOpening_))
        ApplyFilter();
}

DateRange FilterBarController::dateRange() const { return {eStartDate_->date(), eStopDate_->date()}; }

void FilterBarController::setRange(DateRange range)
{
    // Blocking both pickers keeps eStopDateChange from querying once per date. Callers run
    // ApplyFilter themselves where they need it.
    QSignalBlocker blockStart(eStartDate_);
    QSignalBlocker blockStop(eStopDate_);
    eStartDate_->setDate(range.start);
    eStopDate_->setDate(range.stop);
}

void FilterBarController::clearFilterText()
{
    // Blocked, so clearing the text does not start an as-you-type filter.
    QSignalBlocker block(eFilter_);
    eFilter_->setEditText(QString());
}

// A program that stays in the tray for days still shows today's pages:
// a stop date on the day last taken as today moves on with the calendar.
void FilterBarController::followToday()
{
    QDate today = Today();
    // Before a database opens, lastToday_ is invalid and nothing moves.
    if (!lastToday_.isValid() || today == lastToday_)
        return;
    // FollowToday derives the new stop date from the current stop date, the old day and the new
    // day. lastToday_ advances in either case.
    setStop(FollowToday(eStopDate_->date(), lastToday_, today));
    lastToday_ = today;
}

void FilterBarController::readRange(QDate& start, QDate& stop)
{
    // The query gets a range in which a stale today has already moved on.
    followToday();
    start = eStartDate_->date();
    stop = eStopDate_->date();
}

// The earliest or latest visit date of the whole table.
QDate FilterBarController::tableDate(bool latest)
{
    HistoryDatabase& database = context_.database();
    if (!database.isOpen()) {
        ShowDatabaseNotOpened();
        // Without a database the picker keeps its own date, so the menu item changes nothing.
        return latest ? eStopDate_->date() : eStartDate_->date();
    }
    // Both table dates arrive as text and are parsed to a QDate.
    return ParseDateText(latest ? LatestVisitText(database) : database.MinDateText());
}

void FilterBarController::DateRangeClear()
{
    if (!context_.database().isOpen())
        return;
    // The range becomes the earliest visit to today, and today becomes the day followToday tracks.
    // The caller runs the filter if needed.
    lastToday_ = Today();
    setRange({tableDate(false), lastToday_});
}

void FilterBarController::DateRangeSelected()
{
    std::vector<long long> rows = grid_.selectedRows();
    HistoryQuery* query = context_.query();
    if (rows.empty() || !query) {
        // An empty selection, or no query, shows the grid's notice and leaves the range as it is.
        grid_.NoSelectionNotice();
        return;
    }
    std::vector<std::string_view> dates;
    for (long long row : rows)
        dates.push_back(query->rows().dt(static_cast<size_t>(row)));
    showRangeOf(dates);
}

// The range of the dates with the filter text cleared, keeping the row
// that was current when it is still shown.
void FilterBarController::showRangeOf(const std::vector<std::string_view>& dates)
{
    // The current page's crc is taken before the filter changes the rows, then looked up again in
    // the new result.
    int32_t crc = context_.query()->currentCrc();
    setRange(RangeOfDates(dates));
    // The text is cleared so that every page in the range shows, not only those that match it.
    clearFilterText();
    ApplyFilter();
    if (context_.query())
        context_.query()->LocateByCrc(crc);
}

void FilterBarController::DateRangeFiltered()
{
    HistoryQuery* query = context_.query();
    if (!query || query->rows().empty()) {
        Dialogs().showNotice(MsgOr("Msg.HistoryEmpty", cp("Список истории посещений пуст")));
        return;
    }
    std::vector<std::string_view> dates;
    // Every fetched row, not only the selection, contributes its date.
    for (size_t row = 0; row < query->rows().size(); ++row)
        dates.push_back(query->rows().dt(row));
    showRangeOf(dates);
}

}  // namespace tw

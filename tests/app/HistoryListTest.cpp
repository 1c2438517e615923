// The history list in the real window over a real database: typing in the
// filter box, the ready date ranges, marks, the status line, sorting and
// deleting rows from the history.
#include "app/AppContext.h"
#include "app/TMain.h"
#include "support/WindowFixture.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "history/ui/HistoryModel.h"
#include "lang/MessageCatalogue.h"
#include "list/DateRanges.h"
#include "list/GridCommands.h"
#include "list/ui/FilterBarController.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"
#include "support/TestEnvironment.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace tw {
namespace {

using test::Cp;

// Each test starts from a window fixture with five cached pages, visited one a day on 1 to 5 March
// 2025, and a today pinned to 10 March 2025, so the counts and date ranges asserted below stay the
// same on every run; TearDown drops the pinned date again.
class HistoryListTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first; the pages below are then written through the base fixture's
        // page() helper.
        WindowFixture::SetUp();
        // Visits on 1 to 5 March 2025, one a day.
        const char* titles[] = {"погода в Москве", "погоня", "пора", "news", "погода завтра"};
        // Page i goes to site<i> at noon on (1 + i) March, so site4 is the newest visit. The
        // titles are picked so that prefixes narrow step by step: "п" matches every title but
        // "news", and "пог" also drops "пора", leaving 3.
        for (int i = 0; i < 5; ++i)
            page("http://site" + std::to_string(i) + ".example/", Cp(titles[i]),
                 QDateTime(QDate(2025, 3, 1 + i), QTime(12, 0)).toSecsSinceEpoch());
        // With today fixed, the ready ranges have known ends; for example, last week is 3 to 10
        // March.
        SetTodayForTests([] { return QDate(2025, 3, 10); });
    }
    void TearDown() override
    {
        // The pinned date is cleared before the base teardown so that no later test inherits it.
        SetTodayForTests(nullptr);
        WindowFixture::TearDown();
    }

    // `count` rows written straight to the database: one in ten titled
    // "Погода в Москве", dates on 1 to 9 March 2025.
    void fillHistory(int count)
    {
        // Row i gets the searched title when i % 10 == 0, so 100,000 rows give 10,000 matches. Its
        // date is day 1 + i % 9, which stays within 1 to 9, so the single "0" in the date string
        // is always right.
        test::FillRows(
            data, count, [](int i) { return i % 10 == 0 ? Cp("Погода в Москве") : "news " + std::to_string(i); },
            [](int i) { return "2025.03.0" + std::to_string(1 + i % 9) + " 12:00:00"; });
    }

    // A window with every page in its history, the grid focused.
    std::unique_ptr<TMain> openWindow()
    {
        auto window = std::make_unique<TMain>();
        window->show();
        // The rescan reads the five cached pages into the history, so the grid starts with 5 rows.
        test::Trigger(*window, "bRescan");
        // Focus on the grid makes key clicks such as Insert reach it without naming a widget.
        grid(*window)->setFocus();
        return window;
    }
    static QTableView* grid(TMain& w) { return test::Child<QTableView>(w, "DBGrid"); }
    // Typed text goes to the combo's line edit, not to the combo itself.
    static QLineEdit* filterBox(TMain& w) { return test::Child<QComboBox>(w, "eFilter")->lineEdit(); }
    // Counts come from the query's rows, not from the grid's model, so they reflect the query's
    // result directly.
    static size_t rows(TMain& w) { return w.query()->rows().size(); }
    static DateRange range(TMain& w)
    {
        // The range is read back from the two pickers, which is where the ready-range commands put
        // their dates.
        return {test::Child<QDateEdit>(w, "eStartDate")->date(), test::Child<QDateEdit>(w, "eStopDate")->date()};
    }
    // Until the typed text's result is shown.
    static void settle(TMain& w) { EXPECT_TRUE(test::WaitForTypedFilter(w)); }
    static void type(QWidget* widget, const char* utf8) { test::TypeText(widget, utf8); }
};

TEST_F(HistoryListTest, AsYouTypeNarrowsAfterEachLetter)
{
    auto window = openWindow();
    ASSERT_EQ(rows(*window), 5u);
    // Each letter adds to the text already typed: "п" keeps 4 rows, "по" still keeps 4 because
    // "пора" also starts with it, and "пог" leaves 3.
    const std::pair<const char*, size_t> steps[] = {{"п", 4}, {"о", 4}, {"г", 3}};
    for (auto [letter, expected] : steps) {
        type(filterBox(*window), letter);
        settle(*window);
        EXPECT_EQ(rows(*window), expected) << "after " << letter;
    }
}

TEST_F(HistoryListTest, ManualModeFiltersOnlyOnEnterAndRemembersTheFilter)
{
    // The mode is stored before the window opens, so the window starts in the manual mode.
    Registry::user().writeInteger(SettingsStore::kKey, "FilterMode", 1);
    auto window = openWindow();
    EXPECT_FALSE(test::Child<QToolButton>(*window, "bFiltering")->isHidden()) << "the button shows in mode 1";
    type(filterBox(*window), "пог");
    settle(*window);
    EXPECT_EQ(rows(*window), 5u) << "typing alone does not filter";
    // In manual mode only Enter runs the query, and the typed text is then added to the combo's
    // list.
    QTest::keyClick(filterBox(*window), Qt::Key_Return);
    EXPECT_EQ(rows(*window), 3u);
    auto* box = test::Child<QComboBox>(*window, "eFilter");
    ASSERT_GE(box->count(), 1);
    EXPECT_EQ(box->itemText(0), QString::fromUtf8("пог"));

    // Changing the setting and announcing it hides the button without reopening the window.
    window->settings().FilterMode = 0;  // as the Settings page does it
    window->context().notifySettingChanged(SettingId::FilterMode);
    EXPECT_TRUE(test::Child<QToolButton>(*window, "bFiltering")->isHidden());
}

// Ten quick keystrokes over 100,000 rows: typing never waits for queries
// that are already out of date, and the grid ends on the whole text.
TEST_F(HistoryListTest, QuickTypingOverManyRowsEndsOnTheWholeText)
{
    fillHistory(100000);
    auto window = std::make_unique<TMain>();
    window->show();
    // No rescan happens here: the rows were written straight to the database and the window loads
    // them at start.
    ASSERT_EQ(rows(*window), 100000u);
    // Ten characters arrive one after another; settle waits only until the result for the whole
    // text is shown.
    type(filterBox(*window), "погода в м");
    settle(*window);
    EXPECT_EQ(rows(*window), 10000u);
    EXPECT_EQ(filterBox(*window)->text(), QString::fromUtf8("погода в м"));
}

// The typed text's result is ready but not yet shown when Enter or a date
// runs the query at once: only that run is shown, once, and the explorer
// refreshes once.
TEST_F(HistoryListTest, LateTypedResultNeverReplacesANewerRun)
{
    struct Case {
        const char* what;
        std::function<void(TMain&)> run;
        size_t expected;
        int explorerRefreshes;
    };
    // Enter gives the 3 "пог" rows. The max date sets the start to 5 March, where only "погода
    // завтра" is, so 1 row. Marked-only gives 0 rows, since nothing is marked.
    const Case cases[] = {
        {"Enter", [](TMain& w) { QTest::keyClick(filterBox(w), Qt::Key_Return); }, 3, 1},
        {"a start date from the menu", [](TMain& w) { test::Trigger(w, "mnSetMaxDate"); }, 1, 1},
        {"the marked-only mode", [](TMain& w) { test::Trigger(w, "mnShowMarkedOnly"); }, 0, 1},
    };
    for (const Case& c : cases) {
        auto window = openWindow();
        type(filterBox(*window), "пог");
        HistoryQuery* query = window->query();
        // A non-zero id means the typed text's search has been started and has not been shown yet.
        ASSERT_NE(query->pendingSearch(), 0u);
        // Waiting on the search lets its result finish while it is still undelivered in the event
        // queue; only then does the case start a newer run.
        query->waitForSearch(query->pendingSearch());  // the result waits in the event queue
        int applied = 0, counts = 0;
        QObject::connect(&window->filterBar(), &FilterBarController::filterApplied, [&] { ++applied; });
        QObject::connect(&window->context(), &AppContext::queryCountShown, [&] { ++counts; });
        c.run(*window);
        // The wait gives the late result a chance to be delivered; the counts must still show only
        // the newer run.
        QTest::qWait(50);
        EXPECT_EQ(rows(*window), c.expected) << c.what;
        EXPECT_EQ(counts, 1) << c.what;
        EXPECT_EQ(applied, c.explorerRefreshes) << c.what;
    }
}

// Closing the database or the window while the typed text is searched: the
// search ends first and nothing is shown after the close.
TEST_F(HistoryListTest, ClosingWhileTheTypedTextIsSearchedShowsNothingAfter)
{
    // 20,000 rows make the typed search take long enough to still be running when the database
    // closes.
    fillHistory(20000);
    {
        auto window = std::make_unique<TMain>();
        window->show();
        int counts = 0;
        QObject::connect(&window->context(), &AppContext::queryCountShown, [&] { ++counts; });
        type(filterBox(*window), "погода");
        window->context().closeDatabase();
        QTest::qWait(100);
        // After the close the window has no query, and the count signal never fired for the search
        // that was cut off.
        EXPECT_EQ(window->query(), nullptr);
        EXPECT_EQ(counts, 0);
        EXPECT_TRUE(!window->historyModel() || window->historyModel()->rowCount() == 0);
        // Earlier messages are cleared so that only the notice caused by the next keystroke is
        // counted.
        dialogs->messages.clear();
        type(filterBox(*window), "x");
        EXPECT_EQ(dialogs->messages.size(), 1u) << "typing without a database asks for one";
    }
    // The same happens on destruction: the window is destroyed mid-search, and the test only
    // requires the wait afterwards to finish without fault.
    auto window = std::make_unique<TMain>();
    window->show();
    type(filterBox(*window), "погода");
    window.reset();
    QTest::qWait(100);
}

TEST_F(HistoryListTest, ReadyRangesSetTheDatesForAFixedToday)
{
    auto window = openWindow();
    struct Case {
        const char* command;
        DateRange expected;
    };
    // The last month goes 30 days back from 10 March, which is 8 February. Clearing the range runs
    // from the oldest visit, 1 March, to today.
    const Case cases[] = {
        {"mnSetDateRangeToday", {QDate(2025, 3, 10), QDate(2025, 3, 10)}},
        {"mnSetDateRangeYesterday2", {QDate(2025, 3, 9), QDate(2025, 3, 9)}},
        {"mnSetDateRangeLastWeek", {QDate(2025, 3, 3), QDate(2025, 3, 10)}},
        {"mnSetDateRangeLastMonth2", {QDate(2025, 2, 8), QDate(2025, 3, 10)}},
        {"mnClearDateRange", {QDate(2025, 3, 1), QDate(2025, 3, 10)}},
    };
    for (const Case& c : cases) {
        test::Trigger(*window, c.command);
        EXPECT_EQ(range(*window), c.expected) << c.command;
    }
    EXPECT_EQ(rows(*window), 5u);
    // mnSetMaxDate puts the start at the newest visit, 5 March, which leaves one row.
    test::Trigger(*window, "mnSetMaxDate");  // the stop picker's menu sets the start date
    EXPECT_EQ(range(*window).start, QDate(2025, 3, 5));
    EXPECT_EQ(rows(*window), 1u);
    // The stop now lands on the oldest visit, 1 March, which is before the start of 5 March.
    test::Trigger(*window, "mnSetMinDate2");  // and the start picker's menu the stop date
    EXPECT_EQ(range(*window).stop, QDate(2025, 3, 1));
    EXPECT_EQ(rows(*window), 0u) << "crossed dates give an empty grid";
}

TEST_F(HistoryListTest, RangeOfTheFilteredRowsClearsTheFilter)
{
    auto window = openWindow();
    // "погон" matches only "погоня", visited on 2 March.
    type(filterBox(*window), "погон");
    settle(*window);
    ASSERT_EQ(rows(*window), 1u);
    // The range shrinks to the filtered rows' day and the filter text is cleared; only one page
    // falls on 2 March, so the count stays 1.
    test::Trigger(*window, "mnSetDateRangeByFilteredItems2");
    EXPECT_EQ(range(*window), (DateRange{QDate(2025, 3, 2), QDate(2025, 3, 2)}));
    EXPECT_TRUE(filterBox(*window)->text().isEmpty());
    EXPECT_EQ(rows(*window), 1u) << "every page of that day";
}

TEST_F(HistoryListTest, StopDateFollowsANewDay)
{
    auto window = openWindow();
    // Moving today forward by one day changes nothing until the query runs again.
    SetTodayForTests([] { return QDate(2025, 3, 11); });
    window->query()->RequeryKeepingRow();  // a queue check re-runs the query
    EXPECT_EQ(range(*window).stop, QDate(2025, 3, 11));
}

TEST_F(HistoryListTest, InsTogglesTheMarkAndTheModesExcludeEachOther)
{
    auto window = openWindow();
    // Insert toggles the mark of the current row, which is row 0 after the window opens.
    QTest::keyClick(grid(*window), Qt::Key_Insert);
    ASSERT_TRUE(test::WaitForWork(*window));  // the mark is written on the worker
    EXPECT_TRUE(window->query()->rows().marked(0));
    EXPECT_EQ(window->historyModel()->data(window->historyModel()->index(0, HistoryModel::MarkColumn), Qt::CheckStateRole),
              Qt::Checked);
    test::Trigger(*window, "mnShowMarkedOnly");
    EXPECT_EQ(rows(*window), 1u);
    // Unmarked-only switches marked-only off, showing the 4 unmarked rows; triggering it a second
    // time turns it off and all 5 rows return.
    test::Trigger(*window, "mnShowUnMarkedOnly");
    EXPECT_FALSE(test::Child<QAction>(*window, "mnShowMarkedOnly")->isChecked());
    EXPECT_EQ(rows(*window), 4u);
    test::Trigger(*window, "mnShowUnMarkedOnly");
    EXPECT_EQ(rows(*window), 5u);
}

// Marks saved to a list come back exactly after they were cleared; a list
// with a bad line changes no mark.
TEST_F(HistoryListTest, MarkListsSaveAndLoadTheMarksOfTheSelectedRows)
{
    auto window = openWindow();
    QTableView* view = grid(*window);
    // Only rows 1 and 3 are selected before marking, so the expected marks alternate.
    view->selectionModel()->clearSelection();
    for (int row : {1, 3})
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    test::Trigger(*window, "mnMarkSelected");
    auto marks = [&] {
        std::vector<bool> out;
        for (size_t row = 0; row < rows(*window); ++row)
            out.push_back(window->query()->rows().marked(row));
        return out;
    };
    const std::vector<bool> expected{false, true, false, true, false};
    ASSERT_EQ(marks(), expected);

    std::string list = (test::MakeTempDir("lists") / "mine.lst").string();
    // The scripted file dialog answers with this path, both for saving here and for loading the
    // list later.
    dialogs->choices = {list};
    test::Trigger(*window, "mnSaveMarked");
    test::Trigger(*window, "mnSelectAll");
    // Every mark is cleared, so loading the list is the only thing that can bring marks 1 and 3
    // back.
    test::Trigger(*window, "mnUnMarkSelected");
    ASSERT_EQ(marks(), std::vector<bool>(5, false));
    dialogs->choices = {list};
    test::Trigger(*window, "mnLoadMarked");
    EXPECT_EQ(marks(), expected);

    std::string bad = (test::MakeTempDir("lists") / "bad.lst").string();
    // The line's first field is not a CRC, so the list is rejected as a whole and a message is
    // shown.
    test::WriteFile(bad, "not a crc      http://x.example/\r\n");
    dialogs->choices = {bad};
    test::Trigger(*window, "mnLoadMarked");
    EXPECT_EQ(marks(), expected) << "a bad list changes nothing";
    EXPECT_FALSE(dialogs->messages.empty());
}

TEST_F(HistoryListTest, StatusLineCountsTheSelection)
{
    auto window = openWindow();
    QTableView* view = grid(*window);
    // Row 1 becomes current and selected; Shift+Down then extends the selection to row 2, giving 2
    // of 5 rows selected.
    view->selectionModel()->setCurrentIndex(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect |
                                                                            QItemSelectionModel::Rows);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    // The expected text is built by the same formatting function the window uses, so the test does
    // not depend on the language file's wording.
    EXPECT_EQ(fromQt(test::Child<QLabel>(*window, "pDBGridSatatusCaption")->text()), SelectionStatusText(2, 5, 2));
    test::Trigger(*window, "mnSelectAll");
    EXPECT_EQ(fromQt(test::Child<QLabel>(*window, "pDBGridSatatusCaption")->text()), SelectionStatusText(5, 5, 2));
}

TEST_F(HistoryListTest, TitleClicksCycleTheOrder)
{
    auto window = openWindow();
    QHeaderView* header = grid(*window)->horizontalHeader();
    // By default the newest visit is in row 0; the first click on the date column makes the order
    // ascending and moves it to the last row.
    std::string newest = window->query()->rows().url(0);
    emit header->sectionClicked(HistoryModel::DtColumn);
    EXPECT_TRUE(window->query()->SortAscending);
    EXPECT_EQ(window->query()->rows().url(4), newest);
    emit header->sectionClicked(HistoryModel::DtColumn);
    EXPECT_EQ(window->query()->rows().url(0), newest);
    // site4 is expected first by URL, which fits the direction left by the second date click.
    emit header->sectionClicked(HistoryModel::UrlColumn);
    EXPECT_EQ(window->query()->SortKey, "url");
    EXPECT_EQ(window->query()->rows().url(0), "http://site4.example/");
    emit header->sectionClicked(HistoryModel::TitleColumn);
    EXPECT_EQ(window->query()->SortKey, "url") << "the title column does not sort";
}

TEST_F(HistoryListTest, DeletingSelectedRowsKeepsTheGridOnANeighbour)
{
    auto window = openWindow();
    auto& confirmations = test::ScriptedConfirmations::Install();
    // A known question text lets the test check that exactly one confirmation was asked.
    MessageCatalogue::instance().setText("Confirm.DeleteSelectedLinkFromHistory2", "Delete them?");
    confirmations.answers = {{true, false}};
    QTableView* view = grid(*window);
    auto select = [&](int row) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    view->selectionModel()->clearSelection();
    std::vector<std::string> deleted;
    // The URLs are read before the delete, while the row numbers still point at the selected
    // pages.
    for (int row : {0, 2, 3}) {
        select(row);
        deleted.push_back(window->query()->rows().url(row));
    }
    // Row 4 is the only row after the deleted ones, and the grid is expected to end up on it.
    std::string neighbour = window->query()->rows().url(4);
    test::Trigger(*window, "mnDeleteSelectedItemsFromHistory");
    EXPECT_EQ(confirmations.questions, (std::vector<std::string>{"Delete them?"}));
    ASSERT_EQ(rows(*window), 2u);
    // The database count shows the rows were removed from the stored history, not only from the
    // grid.
    EXPECT_EQ(window->database().CountAllRecords(), 2);
    for (size_t row = 0; row < rows(*window); ++row)
        EXPECT_EQ(std::find(deleted.begin(), deleted.end(), window->query()->rows().url(row)), deleted.end());
    EXPECT_EQ(window->query()->rows().url(static_cast<size_t>(window->query()->currentRow())), neighbour);
    // The scripted confirmations are removed so that later tests do not get these answers.
    SetConfirmations(nullptr);
}

TEST_F(HistoryListTest, CommandsOnTheSelectionWithoutOneShowTheNotice)
{
    auto window = openWindow();
    grid(*window)->selectionModel()->clearSelection();
    test::Trigger(*window, "mnDeleteSelectedItemsFromHistory");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // The notice must begin with the language file's text. The row count below shows that nothing
    // was deleted.
    EXPECT_EQ(dialogs->messages[0].rfind("No web pages are selected", 0), 0u) << "the language file's text";
    EXPECT_EQ(rows(*window), 5u);
}

}  // namespace
}  // namespace tw

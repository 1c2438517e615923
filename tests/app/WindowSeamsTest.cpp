// Where the window's parts must follow one another: the grid, the browser
// and its address bar, the cache explorer, the status line and the filter
// bar, in the real window over a real cache folder and database.
#include "app/AppContext.h"
#include "app/KeyRouter.h"
#include "app/LayoutController.h"
#include "app/ShellController.h"
#include "app/TMain.h"
#include "app/TViewSettings.h"
#include "cache/ui/CacheArchiveController.h"
#include "cache/ui/CacheDeletionController.h"
#include "cache/ui/CacheExplorerController.h"
#include "cache/ui/CacheFileModel.h"
#include "common/Paths.h"
#include "history/ui/HistoryGridController.h"
#include "history/ui/HistoryModel.h"
#include "ingest/ui/ServiceController.h"
#include "ingest/UrlCrc.h"
#include "lang/LanguageList.h"
#include "list/GridCommands.h"
#include "lang/MessageCatalogue.h"
#include "list/ui/FilterBarController.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/ui/SettingsController.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"
#include "support/TestEnvironment.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"
#include "support/WorkHold.h"
#include "viewer/ui/ViewerController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QMenu>
#include <QTabWidget>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <atomic>
#include <filesystem>

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kDay = 1740830400;  // 2025-03-01

// `QObject::isSignalConnected` is protected; a member pointer taken through a
// derived class reaches it for any object.
struct SignalProbe : QObject {
    static bool connected(const QObject* object, const QMetaMethod& signal)
    {
        bool (QObject::*probe)(const QMetaMethod&) const = &SignalProbe::isSignalConnected;
        return (object->*probe)(signal);
    }
};

class WindowSeamsTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        confirmations = &test::ScriptedConfirmations::Install();
        for (int i = 0; i < 5; ++i)
            files.push_back(page(url(i), "Page " + std::to_string(i), kDay + i * 86400));
    }
    static std::string url(int i) { return "http://seam" + std::to_string(i) + ".example/page"; }

    std::unique_ptr<TMain> openWindow()
    {
        auto window = std::make_unique<TMain>();
        window->resize(1200, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test::Trigger(*window, "bRescan");
        QCoreApplication::processEvents();
        return window;
    }
    static QTableView* grid(TMain& w) { return test::Child<QTableView>(w, "DBGrid"); }
    static QString statusLine(TMain& w) { return test::Child<QLabel>(w, "pDBGridSatatusCaption")->text(); }
    static QComboBox* addressBar(TMain& w) { return test::Child<QComboBox>(w, "eUrl"); }
    static long long rowOf(TMain& w, int page) { return w.query()->rows().find(UrlCrc(url(page))); }
    // The user clicks a row: it becomes current, alone selected, and shown.
    static void clickRow(TMain& w, long long row)
    {
        QTableView* view = grid(w);
        view->setFocus();
        QRect cell = view->visualRect(view->model()->index(static_cast<int>(row), HistoryModel::TitleColumn));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    static std::string statusOf(long long selected, long long total, long long row)
    {
        return SelectionStatusText(selected, total, row);
    }
    static std::vector<long long> selected(TMain& w)
    {
        std::vector<long long> rows;
        for (const QModelIndex& index : grid(w)->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    test::ScriptedConfirmations* confirmations = nullptr;
    std::vector<std::string> files;
};

// Del in the grid: the browser, the address bar and the status line move on
// to the row that follows, and the next PgDn does not load a page.
TEST_F(WindowSeamsTest, AfterADeletionTheBrowserAndStatusLineShowTheNewCurrentRow)
{
    auto w = openWindow();
    ASSERT_TRUE(w->viewer().browser());
    long long deleted = rowOf(*w, 2);
    clickRow(*w, deleted);
    ASSERT_EQ(w->viewer().shownUrl(), url(2));
    std::string next = w->query()->rows().url(static_cast<size_t>(deleted + 1));
    ASSERT_EQ(fromQt(statusLine(*w)), statusOf(1, 5, deleted));
    confirmations->answers.push_back({true, false});
    QTest::keyClick(grid(*w), Qt::Key_Delete);
    test::WaitForWork(*w);

    EXPECT_FALSE(fs::exists(files[2]));
    EXPECT_EQ(w->query()->rows().size(), 4u);
    EXPECT_EQ(w->query()->rows().url(static_cast<size_t>(w->query()->currentRow())), next);
    EXPECT_EQ(w->viewer().shownUrl(), next) << "the browser";
    EXPECT_EQ(fromQt(addressBar(*w)->currentText()), next) << "the address bar";
    EXPECT_EQ(fromQt(statusLine(*w)), statusOf(1, 4, deleted));
    EXPECT_EQ(selected(*w), (std::vector<long long>{w->query()->currentRow()}));
    EXPECT_TRUE(test::WaitUntil([&] { return w->windowTitle() != QStringLiteral("Tracewood - Page 2"); }, 10000))
        << "the caption";

    QTest::keyClick(grid(*w), Qt::Key_PageDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->viewer().shownUrl(), next) << "PgDn moves without the browser";
}

// An explorer deletion leaves the grid without a selection; the rows are
// read again at the next mouse move over the grid.
TEST_F(WindowSeamsTest, AfterAnExplorerDeletionTheGridHasNoSelection)
{
    auto w = openWindow();
    clickRow(*w, rowOf(*w, 1));
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(files[3]);
    w->explorer().finishFill();
    w->explorer().selectEntry(w->explorer().files().findPath(files[3], false), false);
    w->explorer().fileList()->setFocus();
    confirmations->answers.push_back({true, false});
    w->cacheDeletion().DeleteSelectedCacheFiles();
    test::WaitForWork(*w);
    EXPECT_FALSE(fs::exists(files[3]));
    EXPECT_TRUE(selected(*w).empty());
    EXPECT_EQ(fromQt(statusLine(*w)), Msg("Msg.Deleted") + " 1");
}

// A row clicked in the grid, and the right button on "Обновить", take the
// explorer to the current row's folder.
TEST_F(WindowSeamsTest, TheExplorerFollowsTheGridAndTheAddressBar)
{
    auto w = openWindow();
    w->explorer().setExplorerVisible(true);
    clickRow(*w, rowOf(*w, 3));
    EXPECT_EQ(w->explorer().SelectedDirectoryPath(), DirectoryOf(files[3])) << "a row clicked";

    clickRow(*w, rowOf(*w, 1));
    ASSERT_EQ(fromQt(addressBar(*w)->currentText()), url(1));
    w->explorer().SyncExplorerToFile(files[4]);
    QWidget* refresh = test::Child<QToolButton>(*w, "bRefresh");
    QTest::mouseClick(refresh, Qt::RightButton);
    EXPECT_EQ(w->explorer().SelectedDirectoryPath(), DirectoryOf(files[1])) << "the right button on the refresh button";
}

// The file list's selection counts on the status line under the grid; while
// the list has the focus, the browser's own status texts leave the file
// name in the status bar alone; the chosen file's address is written into
// the address bar without joining its list, and is loaded afresh.
TEST_F(WindowSeamsTest, TheExplorerOwnsTheStatusLinesAndTheAddressBarWhileItHasTheFocus)
{
    std::string second = page("http://seam3.example/other", "Other", kDay);
    auto w = openWindow();
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(files[3]);
    w->explorer().finishFill();
    QTreeView* list = w->explorer().fileList();
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    size_t remembered = w->viewer().recentPages().urls.size();
    w->explorer().selectEntry(w->explorer().files().findPath(second, false), true);
    EXPECT_EQ(fromQt(statusLine(*w)), statusOf(1, 2, w->explorer().files().findPath(second, false)));
    list->selectAll();
    EXPECT_EQ(fromQt(statusLine(*w)), statusOf(2, 2, 0));

    EXPECT_TRUE(addressBar(*w)->isEditable());
    EXPECT_EQ(fromQt(addressBar(*w)->currentText()), "http://seam3.example/other");
    EXPECT_EQ(w->viewer().recentPages().urls.size(), remembered) << "not added to the address bar's list";
    EXPECT_EQ(w->viewer().shownUrl(), "http://seam3.example/other");

    QLabel* statusBar = test::Child<QLabel>(*w, "pStatusBar");
    ASSERT_EQ(fromQt(statusBar->text()), " " + second);
    w->viewer().browser()->events.statusTextChanged(QStringLiteral("Loading something"));
    w->viewer().browser()->events.progressChanged(100);
    EXPECT_EQ(fromQt(statusBar->text()), " " + second);

    grid(*w)->setFocus();
    EXPECT_FALSE(addressBar(*w)->isEditable()) << "a plain list again once the grid has the focus";
    w->viewer().browser()->events.statusTextChanged(QStringLiteral("Loading something"));
    EXPECT_EQ(statusBar->text(), QStringLiteral(" Loading something"));
}

// Home and End go to the first and last row with the browser following;
// with Shift they extend the selection instead.
TEST_F(WindowSeamsTest, HomeAndEndGoToTheEndsAndShiftExtendsTheSelection)
{
    auto w = openWindow();
    QTableView* view = grid(*w);
    clickRow(*w, 2);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(w->query()->currentRow(), 4);
    EXPECT_EQ(selected(*w), (std::vector<long long>{4}));
    EXPECT_EQ(w->viewer().shownUrl(), w->query()->rows().url(4));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(w->query()->currentRow(), 0);
    EXPECT_EQ(selected(*w), (std::vector<long long>{0}));
    EXPECT_EQ(w->viewer().shownUrl(), w->query()->rows().url(0));

    clickRow(*w, 2);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(selected(*w), (std::vector<long long>{2, 3, 4}));
    EXPECT_EQ(w->viewer().shownUrl(), w->query()->rows().url(2)) << "Shift moves without the browser";
    QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(selected(*w), (std::vector<long long>{0, 1, 2}));
    EXPECT_EQ(w->query()->currentRow(), 0);
}

// The current row keeps its frame when PgDn left it unselected and the
// focus went elsewhere.
TEST_F(WindowSeamsTest, TheCurrentRowStaysVisibleWithoutSelectionOrFocus)
{
    auto w = openWindow();
    QTableView* view = grid(*w);
    clickRow(*w, 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    ASSERT_TRUE(selected(*w).empty());
    test::Child<QComboBox>(*w, "eFilter")->setFocus();
    long long current = w->query()->currentRow();
    ASSERT_GT(current, 0);
    QImage picture = view->viewport()->grab().toImage();
    int top = view->rowViewportPosition(static_cast<int>(current));
    QColor frame = view->palette().color(QPalette::Active, QPalette::Highlight).darker(160);
    int framed = 0;
    for (int x = 0; x < picture.width(); ++x)
        framed += picture.pixelColor(x, top).rgb() == frame.rgb() ? 1 : 0;
    EXPECT_GT(framed, picture.width() / 2) << "the row's top edge is drawn";
}

// No text shown anywhere takes room from the panels: a 400-character
// address in the address bar and the status bars, a long filter in the
// filter box's list.
TEST_F(WindowSeamsTest, AFourHundredCharacterAddressLeavesEveryPanelsWidthUnchanged)
{
    std::string longUrl = "http://long.example/" + std::string(380, 'x');
    page(longUrl, "Long", kDay);
    auto w = openWindow();
    const char* panels[] = {"pDBGrid1", "pWebBrowser1", "pToolbar1", "pToolbar2", "pFilter", "eFilter", "eUrl",
                            "pDBGridSatatus"};
    auto widths = [&] {
        std::vector<int> out;
        for (const char* name : panels)
            out.push_back(test::Child<QWidget>(*w, name)->width());
        return out;
    };
    std::vector<int> before = widths();
    clickRow(*w, w->query()->rows().find(UrlCrc(longUrl)));
    ASSERT_EQ(fromQt(addressBar(*w)->currentText()), longUrl);
    w->explorer().setExplorerVisible(true);
    w->explorer().fileList()->setFocus();  // the browser's status texts keep off
    w->explorer().showStatus(" " + cache + std::string(400, 'z'));
    test::Child<QLabel>(*w, "pDBGridSatatusCaption")->setText(QString(400, 'y'));
    w->filterBar().RememberFilter(std::string(400, 'f'));
    QTest::qWait(50);
    EXPECT_EQ(widths(), before);
    EXPECT_GT(test::Child<QLabel>(*w, "pStatusBar")->text().size(), 300);
}

// A remembered filter picked from the box's list goes to the top when the
// list closes; stepping through the stop date's calendar runs no query
// until the calendar closes.
TEST_F(WindowSeamsTest, AFilterPickedFromTheListComesFirstAndTheCalendarFiltersOnClose)
{
    Registry::user().writeInteger(SettingsStore::kKey, "FilterMode", 1);
    Registry::user().writeString(SettingsStore::kKey, "FilterHistory", "alpha,beta,gamma");
    auto w = openWindow();
    auto* box = test::Child<QComboBox>(*w, "eFilter");
    ASSERT_EQ(box->itemText(1), QStringLiteral("beta"));
    box->setFocus();
    box->showPopup();
    QAbstractItemView* list = box->view();
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->currentText(), QStringLiteral("beta"));
    EXPECT_EQ(box->itemText(0), QStringLiteral("beta"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("alpha"));

    QSignalSpy runs(&w->context(), &AppContext::queryCountShown);
    auto* stop = test::Child<QDateEdit>(*w, "eStopDate");
    QWidget* calendar = stop->calendarWidget();
    calendar->window()->show();
    QDate opened = stop->date();
    stop->setDate(opened.addDays(-1));
    stop->setDate(opened.addDays(-2));
    EXPECT_EQ(runs.count(), 0) << "no query while the calendar is open";
    calendar->window()->hide();
    EXPECT_EQ(runs.count(), 1) << "one query when it closes on another day";
}

// Texts a user can see in a widget tree that the program wrote, not the
// user's own data (addresses, paths, filters): Cyrillic ones are collected.
class CyrillicTexts {
public:
    void check(const QObject* owner, const QString& what, const QString& text)
    {
        static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        if (text.contains(cyrillic))
            found_ += owner->objectName().toStdString() + " " + what.toStdString() + ": " + text.toStdString() + "\n";
    }
    void checkTree(QWidget* root)
    {
        checkWidget(root);
        for (QWidget* widget : root->findChildren<QWidget*>())
            checkWidget(widget);
        for (QAction* action : root->findChildren<QAction*>()) {
            check(action, "action", action->text());
            check(action, "action hint", action->toolTip());
        }
    }
    const std::string& found() const { return found_; }

private:
    void checkHeaders(const QObject* owner, QAbstractItemModel* model)
    {
        for (int column = 0; model && column < model->columnCount(); ++column)
            for (int role : {Qt::DisplayRole, Qt::ToolTipRole})
                check(owner, "header", model->headerData(column, Qt::Horizontal, role).toString());
    }
    void checkWidget(QWidget* widget)
    {
        check(widget, "hint", widget->toolTip());
        if (widget->isWindow())
            check(widget, "window title", widget->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(widget, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(widget, "text", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            check(widget, "title", group->title());
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i) {
                check(widget, "tab", tabs->tabText(i));
                check(widget, "tab hint", tabs->tabToolTip(i));
            }
        if (auto* menu = qobject_cast<QMenu*>(widget))
            check(widget, "menu", menu->title());
        if (auto* view = qobject_cast<QTableView*>(widget))
            checkHeaders(widget, view->model());
        if (auto* view = qobject_cast<QTreeView*>(widget); view && !view->isHeaderHidden())
            checkHeaders(widget, view->model());
    }

    std::string found_;
};

// Every text of the window comes from English.lng when it is chosen: every
// tab's captions, hints, column titles and menu items, the status lines and
// the windows it builds (view settings, confirmation).
TEST_F(WindowSeamsTest, TheEnglishInterfaceShowsNoCyrillicText)
{
    std::vector<std::string> languages = FillLanguageList(test::BinDir().string() + "/");
    auto english = std::find(languages.begin(), languages.end(), "English");
    ASSERT_NE(english, languages.end());
    Registry::user().writeInteger(SettingsStore::kKey, "Language", static_cast<int>(english - languages.begin()));
    auto w = openWindow();
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(files[1]);
    clickRow(*w, 1);
    QTest::keyClick(grid(*w), Qt::Key_Down);

    CyrillicTexts texts;
    for (QWidget* tab : {w->tsService, w->tsSettings, w->tsHistory}) {
        w->PageControl->setCurrentWidget(tab);
        texts.checkTree(w.get());
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        texts.checkTree(window);
    EXPECT_EQ(texts.found(), "");
    EXPECT_TRUE(statusLine(*w).startsWith(QStringLiteral(" Selected: 1 of 5 ("))) << statusLine(*w).toStdString();
}

// A language chosen on the Settings tab says the status line again in its
// own words at once, not at the next move in the grid.
TEST_F(WindowSeamsTest, TheStatusLineFollowsALanguageLoadedLater)
{
    auto w = openWindow();
    clickRow(*w, 1);
    for (const char* language : {"English", "Russian"}) {
        std::vector<std::string> languages = FillLanguageList(test::BinDir().string() + "/");
        auto found = std::find(languages.begin(), languages.end(), language);
        ASSERT_NE(found, languages.end());
        w->settings().Languages = languages;
        w->settings().Language = static_cast<int>(found - languages.begin());
        w->LoadLanguage();
        EXPECT_EQ(statusLine(*w).toStdString(), toQt(statusOf(1, 5, 1)).toStdString()) << language;
    }
    EXPECT_TRUE(statusLine(*w).startsWith(QString::fromUtf8(" Выделено: 1 из 5"))) << statusLine(*w).toStdString();
}

// The column titles tell how they sort; without a tray, a click on the
// title column's title shows that hint there. In the two-line view the one
// column sorts nothing.
TEST_F(WindowSeamsTest, ColumnTitlesExplainSortingAndTheTwoLineColumnSortsNothing)
{
    auto w = openWindow();
    QHeaderView* header = grid(*w)->horizontalHeader();
    auto hint = [&](int column) { return fromQt(header->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString()); };
    EXPECT_EQ(hint(HistoryModel::UrlColumn), "Click to sort by address");
    EXPECT_EQ(hint(HistoryModel::TitleColumn), "Sorting by title is not provided");
    EXPECT_EQ(hint(HistoryModel::DtColumn), "Click to sort by date");
    int title = header->sectionViewportPosition(HistoryModel::TitleColumn) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(title, header->height() / 2));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(fromQt(QToolTip::text()), hint(HistoryModel::TitleColumn));
    EXPECT_EQ(w->query()->SortKey, "dt");

    w.reset();
    Registry::user().writeInteger(SettingsStore::kKey, "DBGridView", 1);
    w = openWindow();
    EXPECT_FALSE(grid(*w)->wordWrap()) << "the address keeps one line";
    header = grid(*w)->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, header->height() / 2));
    EXPECT_EQ(w->query()->SortKey, "dt");
    EXPECT_FALSE(w->query()->SortAscending);
}

// Marking the selection with none selected does nothing; "only unmarked"
// filters with the text typed so far; the list dialogs offer "Marked" to
// load, no name to save, and then the file each chose last.
TEST_F(WindowSeamsTest, MarkCommandsFilterAsTheBarDoesAndTheirDialogsRememberTheFile)
{
    Registry::user().writeInteger(SettingsStore::kKey, "FilterMode", 1);
    auto w = openWindow();
    grid(*w)->clearSelection();
    test::Trigger(*w, "mnMarkSelected");
    EXPECT_TRUE(dialogs->messages.empty());

    test::Child<QComboBox>(*w, "eFilter")->setEditText(QStringLiteral("seam1"));
    ASSERT_EQ(w->query()->rows().size(), 5u) << "typing alone does not filter in this mode";
    test::Trigger(*w, "mnShowUnMarkedOnly");
    EXPECT_EQ(w->query()->rows().size(), 1u);

    std::string lists = (data / "Lists").string() + "/";
    std::string chosen = lists + "mine.lst";
    dialogs->choices = {"", "", chosen, ""};
    test::Trigger(*w, "mnSaveMarked");
    test::Trigger(*w, "mnLoadMarked");
    test::Trigger(*w, "mnSaveMarked");
    test::Trigger(*w, "mnSaveMarked");
    ASSERT_EQ(dialogs->starts.size(), 4u);
    EXPECT_EQ(dialogs->starts[0], lists);
    EXPECT_EQ(dialogs->starts[1], lists + "Marked.lst");
    EXPECT_EQ(dialogs->starts[3], chosen);
    EXPECT_TRUE(fs::exists(chosen));
}

// The grid's toolbar button and the file list's two menu items hand pages
// and files to the external browser; without a database the button says so.
TEST_F(WindowSeamsTest, ExternalBrowserCommandsOfTheGridAndTheFileList)
{
    fs::path record = test::MakeTempDir("browser") / "starts.txt";
    fs::path script = record.parent_path() / "browser.sh";
    test::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    Registry::user().writeString(SettingsStore::kKey, "BrowserFileName", script.string());
    auto w = openWindow();
    auto* button = test::Child<QToolButton>(*w, "bExternalBrowser2");
    EXPECT_TRUE(button->isVisible());
    clickRow(*w, rowOf(*w, 0));
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(files[1]);
    w->explorer().finishFill();
    w->explorer().selectEntry(w->explorer().files().findPath(files[1], false), false);
    QTest::mouseClick(button, Qt::LeftButton);
    test::Trigger(*w, "mnOpenCacheFileByExternalBrowser");
    test::Trigger(*w, "mnOpenCacheFileAsLinkByExternalBrowser");
    auto lines = [&] { return QString::fromStdString(test::ReadFile(record)).split('\n', Qt::SkipEmptyParts); };
    ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(record) && lines().size() == 3; }, 10000));
    QStringList started = lines();
    started.sort();
    QStringList expected{toQt(files[1]), toQt(url(0)), toQt(url(1))};
    expected.sort();
    EXPECT_EQ(started, expected);

    w.reset();
    fs::remove(data / "TRACEWOOD.GDB");
    dialogs->messages.clear();
    TMain empty;
    ASSERT_FALSE(empty.database().isOpen());
    dialogs->messages.clear();
    test::Trigger(empty, "bExternalBrowser2");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].find(Msg("Msg.DatabaseNotOpened")), std::string::npos);
}

// A restore asked for while other work holds the history says so on the
// status bar; the queue button names its key; the page text's refusal is a
// plain notice.
TEST_F(WindowSeamsTest, SmallerTextsSayWhatHappens)
{
    Registry::user().writeInteger(SettingsStore::kKey, "EmbeddedWebBrowser", 0);
    auto w = openWindow();
    {
        std::atomic<bool> release{false};
        ASSERT_TRUE(w->context().work().start(
            WorkKind::MarkBatch, [&](WorkControl&) { while (!release) QThread::msleep(5); },
            [](const std::string&) {}));
        w->cacheArchive().RestoreFromArchive({});
        release = true;
        test::WaitForWork(*w);
    }
    EXPECT_EQ(fromQt(test::Child<QLabel>(*w, "pStatusBar")->text()), Msg("Msg.Busy"));
    EXPECT_EQ(test::Child<QToolButton>(*w, "bCheckQueue")->text(), QStringLiteral("Ctrl+F5"));
    w->layout().tick(w->layout().viewSettings()->cbCacheFileAsText, true);
    ASSERT_EQ(dialogs->notices.size(), 1u);
    EXPECT_NE(dialogs->notices[0].find("Ctrl+H"), std::string::npos);
}

// A signal that nobody listens to is a seam left open: every signal that a
// controller declares has a receiver in the running window.
TEST_F(WindowSeamsTest, EveryControllerSignalIsConnectedInTheRunningWindow)
{
    auto w = openWindow();
    const QObject* controllers[] = {&w->shell(),        &w->service(),       &w->grid(),         &w->filterBar(),
                                    &w->settingsTab(),  &w->explorer(),      &w->cacheDeletion(), &w->cacheArchive(),
                                    &w->viewer(),       &w->layout(),        &w->keys()};
    std::vector<std::string> open;
    for (const QObject* controller : controllers) {
        const QMetaObject* meta = controller->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && !SignalProbe::connected(controller, method))
                open.push_back(std::string(meta->className()) + "::" + method.methodSignature().toStdString());
        }
    }
    EXPECT_TRUE(open.empty()) << [&] {
        std::string all;
        for (const std::string& signal : open)
            all += signal + "\n";
        return all;
    }();
}

}  // namespace
}  // namespace tw

// The arrangement of the History tab and the view options of "Внешний
// вид" in the real window: what each option shows and stores, the browser
// switched off and on, the splitter maximised, remembered sizes and widths,
// the reset, the two-line view, and Esc around a mark batch.
#include "app/HistoryTabLayout.h"
#include "app/LayoutController.h"
#include "app/TMain.h"
#include "app/TViewSettings.h"
#include "history/ui/HistoryModel.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"
#include "viewer/ui/ViewerController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>

#include <functional>
#include <string>

namespace tw {
namespace {

// Each test starts with three stored pages and opens its own TMain through openWindow.
class LayoutTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The pages get times 86400 seconds apart, so each is one day after the one before.
        for (int i = 0; i < 3; ++i)
            page("http://layout" + std::to_string(i) + ".example/", "Page " + std::to_string(i),
                 1740830400 + i * 86400);
    }

    // A fixed size of 1200x800 keeps splitter widths comparable between tests. The rescan runs
    // after show, so the grid has the three rows.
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
    static TViewSettings& options(TMain& w) { return *w.layout().viewSettings(); }
    static QTableView* grid(TMain& w) { return test::Child<QTableView>(w, "DBGrid"); }
    // Size of the first section of "Splitter". QList::value gives 0 when that section does not
    // exist.
    static int gridHalfWidth(TMain& w) { return test::Child<QSplitter>(w, "Splitter")->sizes().value(0); }
    // Reads a fresh Registry from the file, which is what the next start would see. It returns -1
    // when the value is absent, so an unset value can be told apart from a stored 0.
    int stored(const char* name) const { return Registry(registryFile).readInteger(SettingsStore::kKey, name).value_or(-1); }
    // Closes the window as the user does, which writes the settings.
    static void closeWindow(std::unique_ptr<TMain>& w)
    {
        // With CloseToTray cleared, close() really closes the window and writes the settings
        // instead of hiding it. The reset then destroys the window before the caller reads the
        // file.
        w->settings().CloseToTray = 0;
        w->close();
        w.reset();
    }
};

struct OptionCase {
    const char* box;
    const char* setting;  // empty: not stored
    // Returns true when the option's effect can be seen in the window.
    std::function<bool(TMain&)> shown;  // what the option shows, when ticked
};

// Each option gets a fresh window: it is flipped, the window is closed, the stored value is
// checked, and a second start must show the flipped state.
TEST_F(LayoutTest, EachOptionShowsWhatItShouldAndIsStored)
{
    auto columnShown = [](int column) {
        return [column](TMain& w) { return !grid(w)->isColumnHidden(column); };
    };
    const OptionCase cases[] = {
        {"cbShowUrl", "ShowUrl", columnShown(HistoryModel::UrlColumn)},
        {"cbShowTitle", "ShowTitle", columnShown(HistoryModel::TitleColumn)},
        {"cbShowDt", "ShowDt", columnShown(HistoryModel::DtColumn)},
        {"cbShowMark", "ShowMark", columnShown(HistoryModel::MarkColumn)},
        {"cbShowDateRange", "ShowDateRange",
         [](TMain& w) { return test::Child<QDateEdit>(w, "eStartDate")->isVisible(); }},
        {"cbCacheBrowser", "", [](TMain& w) { return test::Child<QWidget>(w, "pCacheBrowser")->isVisible(); }},
        {"cbCacheFileAsText", "CacheFileAsText",
         [](TMain& w) { return test::Child<QPlainTextEdit>(w, "eCacheFileAsText")->isVisible(); }},
        {"cbGroupBySite", "GroupBySite", [](TMain& w) { return w.settings().GroupBySite == 1; }},
    };
    for (const OptionCase& c : cases) {
        auto window = openWindow();
        auto* box = test::Child<QCheckBox>(options(*window), c.box);
        bool before = box->isChecked();
        EXPECT_EQ(c.shown(*window), before) << c.box << " at start";
        window->layout().tick(box, !before);
        EXPECT_EQ(c.shown(*window), !before) << c.box << " switched";
        closeWindow(window);
        if (*c.setting) {
            // A box that was ticked and is now unticked stores 0. One that was unticked and is now
            // ticked stores 1.
            EXPECT_EQ(stored(c.setting), before ? 0 : 1) << c.setting;
        }
        window = openWindow();
        // Options with a setting come back flipped. cbCacheBrowser stores nothing and always
        // starts unticked, whatever it was before.
        EXPECT_EQ(test::Child<QCheckBox>(options(*window), c.box)->isChecked(), *c.setting ? !before : false)
            << c.box << " after a restart";
        closeWindow(window);
    }
}

// Off and on twice: one working browser, the grid half's width back, the
// page text refused while the browser is off.
TEST_F(LayoutTest, BrowserSwitchedOffAndOnTwiceLeavesOneBrowser)
{
    auto window = openWindow();
    // Gives the grid half a known width, which each round must restore.
    test::Child<QSplitter>(*window, "Splitter")->setSizes({520, 600});
    int width = gridHalfWidth(*window);
    for (int round = 0; round < 2; ++round) {
        test::Trigger(*window, "cbSwitchWebBrowser");
        QCoreApplication::processEvents();
        // After switching off there is no browser object, its panel is hidden and no widget named
        // WebBrowser is left. This is why switching on again can end with exactly one.
        EXPECT_FALSE(window->viewer().browser());
        EXPECT_FALSE(test::Child<QWidget>(*window, "pWebBrowser1")->isVisible());
        EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("WebBrowser")).size(), 0);
        test::Trigger(*window, "cbSwitchWebBrowser");
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->viewer().browser());
        EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("WebBrowser")).size(), 1);
        EXPECT_EQ(gridHalfWidth(*window), width) << "round " << round;
    }
    // A third switch leaves the browser off. Asking for the page text is then refused: the box
    // stays unticked and one message names Ctrl+H.
    test::Trigger(*window, "cbSwitchWebBrowser");
    // Cleared so that only the refusal message is counted.
    dialogs->messages.clear();
    test::Trigger(*window, "cbCacheFileAsText");
    EXPECT_FALSE(options(*window).cbCacheFileAsText->isChecked());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].find("Ctrl+H"), std::string::npos);
}

TEST_F(LayoutTest, F4MaximisesTheBrowserHalfAndRestoresIt)
{
    auto window = openWindow();
    test::Child<QSplitter>(*window, "Splitter")->setSizes({480, 700});
    int width = gridHalfWidth(*window);
    grid(*window)->setFocus();
    QTest::keyClick(grid(*window), Qt::Key_F4);
    QCoreApplication::processEvents();
    // Maximised: the grid half is 0 wide and pToolbar1 is hidden. A second F4 restores both, with
    // the same width as before.
    EXPECT_EQ(gridHalfWidth(*window), 0);
    EXPECT_FALSE(test::Child<QWidget>(*window, "pToolbar1")->isVisible());
    QTest::keyClick(grid(*window), Qt::Key_F4);
    QCoreApplication::processEvents();
    EXPECT_EQ(gridHalfWidth(*window), width);
    EXPECT_TRUE(test::Child<QWidget>(*window, "pToolbar1")->isVisible());

    // Maximised at close, the width to come back is what is stored.
    QTest::keyClick(grid(*window), Qt::Key_F4);
    QCoreApplication::processEvents();
    closeWindow(window);
    EXPECT_EQ(stored("DBGridWidth"), width);
}

// The bottom areas open at their remembered heights, which follow the
// user's splitters and come back after a restart.
TEST_F(LayoutTest, BottomAreasOpenAtTheirRememberedHeights)
{
    // Written before the window opens, so the heights are read at start.
    Registry::user().writeInteger(SettingsStore::kKey, "CacheBrowserHeight", 150);
    Registry::user().writeInteger(SettingsStore::kKey, "CacheFileAsTextHeight", 130);
    auto window = openWindow();
    TViewSettings& v = options(*window);
    window->layout().tick(v.cbCacheBrowser, true);
    window->layout().tick(v.cbCacheFileAsText, true);
    QCoreApplication::processEvents();
    auto* explorer = test::Child<QWidget>(*window, "pCacheBrowser");
    auto* text = test::Child<QWidget>(*window, "pWebBrowser3");
    EXPECT_NEAR(explorer->height(), 150, 2);
    EXPECT_EQ(text->height(), 130);
    auto* gridSplitter = test::Child<QSplitter>(*window, "Splitter3");
    QList<int> sizes = gridSplitter->sizes();
    // Moves the grid splitter's handle by 40 px. QSplitter::setSizes does not emit splitterMoved,
    // so the signal is emitted by hand, as a drag would emit it. The explorer must then be more
    // than 160 px high, above the stored 150.
    gridSplitter->setSizes({sizes[0] - 40, sizes[1] + 40});
    emit gridSplitter->splitterMoved(sizes[0] - 40, 1);
    int moved = explorer->height();
    EXPECT_GT(moved, 160);
    window->layout().tick(v.cbCacheFileAsText, false);
    window->layout().tick(v.cbCacheBrowser, false);
    // With both bottom areas unticked, their parent shrinks to the status line.
    EXPECT_LT(explorer->parentWidget()->height(), 40) << "closed, only the status line is left";
    window->layout().tick(v.cbCacheFileAsText, true);
    window->layout().tick(v.cbCacheBrowser, true);
    QCoreApplication::processEvents();
    // Ticking them again brings back the height from the moved splitter, not the 150 read at
    // start. The text area keeps its 130.
    EXPECT_EQ(explorer->height(), moved);
    EXPECT_EQ(text->height(), 130);
    closeWindow(window);
    // At close the moved height is what is stored.
    EXPECT_EQ(stored("CacheBrowserHeight"), moved);
    EXPECT_EQ(stored("CacheFileAsTextHeight"), 130);
}

TEST_F(LayoutTest, ResizingTheWindowKeepsTheGridHalfWidth)
{
    auto window = openWindow();
    test::Child<QSplitter>(*window, "Splitter")->setSizes({500, 700});
    QCoreApplication::processEvents();
    // A wider, a narrower and a middle size: the grid half stays at the 500 it was given each
    // time.
    for (QSize size : {QSize(1500, 900), QSize(900, 600), QSize(1280, 800)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(gridHalfWidth(*window), 500) << size.width();
    }
}

// Columns the user sized keep their widths through a restart and through
// resizing; "Восстановить" fits them again and gives every default back.
TEST_F(LayoutTest, UserColumnWidthsSurviveARestartUntilReset)
{
    auto window = openWindow();
    QHeaderView* header = grid(*window)->horizontalHeader();
    header->resizeSection(HistoryModel::UrlColumn, 151);
    header->resizeSection(HistoryModel::TitleColumn, 77);
    closeWindow(window);
    // The setting names are spelled exactly as the code stores them.
    EXPECT_EQ(stored("UrlColumnWitdh"), 151);
    EXPECT_EQ(stored("TitleColumnWitdh"), 77);

    window = openWindow();
    header = grid(*window)->horizontalHeader();
    EXPECT_EQ(header->sectionSize(HistoryModel::UrlColumn), 151);
    EXPECT_EQ(header->sectionSize(HistoryModel::TitleColumn), 77);
    window->resize(1400, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(HistoryModel::UrlColumn), 151) << "resizing keeps the user's widths";

    TViewSettings& v = options(*window);
    // Options and splitter are moved away from their defaults, so the reset has something to undo.
    window->layout().tick(v.cbShowDt, false);
    window->layout().tick(v.cbShowDateRange, false);
    window->layout().tick(v.cbGroupBySite, true);
    test::Child<QSplitter>(*window, "Splitter")->setSizes({600, 600});
    v.bReset->click();
    QCoreApplication::processEvents();
    // After the reset every option is ticked except cbCacheBrowser, cbCacheFileAsText,
    // cbDBGridHeightAlign and cbGroupBySite.
    for (QCheckBox* box : v.options())
        EXPECT_EQ(box->isChecked(), box != v.cbCacheBrowser && box != v.cbCacheFileAsText &&
                                        box != v.cbDBGridHeightAlign && box != v.cbGroupBySite)
            << box->objectName().toStdString();
    // The reset puts the grid half at MinGridWidth() + 250.
    EXPECT_EQ(gridHalfWidth(*window), window->layout().MinGridWidth() + 250);
    EXPECT_NE(header->sectionSize(HistoryModel::UrlColumn), 151) << "fitted again";
    int fitted = header->sectionSize(HistoryModel::UrlColumn);
    // After the reset the columns follow the grid half again: widening it from the reset width to
    // 700 widens the Url column.
    test::Child<QSplitter>(*window, "Splitter")->setSizes({700, 500});
    QCoreApplication::processEvents();
    EXPECT_GT(header->sectionSize(HistoryModel::UrlColumn), fitted) << "the columns follow the grid half again";
    closeWindow(window);
    // 0 is stored once the user's width has been reset.
    EXPECT_EQ(stored("UrlColumnWitdh"), 0);
}

TEST_F(LayoutTest, TwoLineViewShowsDateAddressAndTitleInOneColumn)
{
    // Set before the window opens, so the grid starts in the two-line view.
    Registry::user().writeInteger(SettingsStore::kKey, "DBGridView", 1);
    auto window = openWindow();
    QTableView* view = grid(*window);
    EXPECT_TRUE(view->isColumnHidden(HistoryModel::TitleColumn));
    EXPECT_TRUE(view->isColumnHidden(HistoryModel::DtColumn));
    // The Url column holds the row's DtUrlTitle text, which spans lines. The row is at least two
    // font lines high.
    QString cell = view->model()->index(0, HistoryModel::UrlColumn).data().toString();
    EXPECT_EQ(cell, toQt(window->query()->rows().DtUrlTitle(0)));
    EXPECT_TRUE(cell.contains('\n'));
    EXPECT_GE(view->rowHeight(0), 2 * view->fontMetrics().height());
}

TEST_F(LayoutTest, AlignedHeightShowsWholeRows)
{
    auto window = openWindow();
    // A height set before aligning. The aligned viewport must then hold whole rows, with no
    // remainder of the row height, and the window must not grow past 777.
    window->resize(1200, 777);
    QCoreApplication::processEvents();
    test::Trigger(*window, "cbDBGridHeightAlign");
    QCoreApplication::processEvents();
    QTableView* view = grid(*window);
    EXPECT_EQ(view->viewport()->height() % view->verticalHeader()->defaultSectionSize(), 0);
    EXPECT_LE(window->height(), 777);
}

// Esc during "Отметить выделенные" stops the batch after a hundred rows and
// leaves the window open; the next Esc hides it.
TEST_F(LayoutTest, EscStopsAMarkBatchBeforeItHidesTheWindow)
{
    // 247 more pages give 250 rows, enough for the batch to pass its 100-row stop point.
    for (int i = 3; i < 250; ++i)
        page("http://batch" + std::to_string(i) + ".example/", "B", 1740830400);
    auto window = openWindow();
    QTableView* view = grid(*window);
    view->setFocus();
    view->selectAll();
    {
        // Esc comes while the batch is at its first stop point.
        test::WorkHold hold(window->context().work(), [](WorkKind, const WorkProgress& p) { return p.done == 100; });
        test::Trigger(*window, "mnMarkSelected", false);
        ASSERT_TRUE(hold.waitUntilHeld());
        QTest::keyClick(view, Qt::Key_Escape);
    }
    test::WaitForWork(*window);
    size_t marked = 0;
    for (size_t row = 0; row < window->query()->rows().size(); ++row)
        marked += window->query()->rows().marked(row) ? 1 : 0;
    // Exactly 100 rows are marked: the batch ended at the stop point where Esc came, and the
    // window stayed open.
    EXPECT_EQ(marked, 100u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // With no batch running, Esc minimises or hides the window.
    QTest::keyClick(view, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isMinimized() || !window->isVisible());
}

}  // namespace
}  // namespace tw

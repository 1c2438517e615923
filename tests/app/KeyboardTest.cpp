// Every key of the window pressed in every place that matters: a control's
// menu shortcut wins, the main window's keys work where they are meant to
// and nowhere else, and modifiers must match exactly.
#include "app/ActionTable.h"
#include "app/LayoutController.h"
#include "app/TMain.h"
#include "app/TViewSettings.h"
#include "support/Fixtures.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <map>
#include <string>
#include <vector>

namespace tw {
namespace {

// Where the key is pressed.
enum class Place { Grid, Filter, Address, Files, Tree, ViewSettings, ServiceTab, GridWithoutBrowser };

// One row of the key table: the widget that has focus, the key and the exact modifiers pressed,
// and the objectName of the single QAction that must fire. An empty string means no action may
// fire at all.
struct KeyCase {
    Place place;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;  // the command that runs; empty: none
};

// Used only to label failure messages. names.at throws std::out_of_range for a Place that has no
// entry in the map, so each new Place needs a name here.
const char* placeName(Place place)
{
    static const std::map<Place, const char*> names = {
        {Place::Grid, "grid"},     {Place::Filter, "filter box"},       {Place::Address, "address bar"},
        {Place::Files, "file list"}, {Place::Tree, "directory tree"},   {Place::ViewSettings, "view settings"},
        {Place::ServiceTab, "Service tab"}, {Place::GridWithoutBrowser, "grid, browser off"}};
    return names.at(place);
}

// Short names for the modifier sets in the table. kCtrlPad and kCtrlAlt show that shortcuts need
// an exact modifier match: Ctrl+1 from the keypad, or with Alt added, must not reach the command
// that plain Ctrl+1 runs.
constexpr auto kNone = Qt::NoModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr auto kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr auto kCtrlPad = Qt::ControlModifier | Qt::KeypadModifier;

// The rows run in order against one window, and the browser is switched off at the first
// GridWithoutBrowser row and never switched back on. Those rows must therefore stay last, or the
// rows after them would run without the browser. The rows that expect "" prove that a key reaches
// no command in that place, for example Ctrl+C in the filter box or F2 in the directory tree.
const std::vector<KeyCase> kCases = {
    // The grid: its menu first, then the window's keys.
    {Place::Grid, Qt::Key_Escape, kNone, "HideToTray"},
    {Place::Grid, Qt::Key_F4, kNone, "SplitterMaximize"},
    {Place::Grid, Qt::Key_F5, kNone, "bRefresh"},
    {Place::Grid, Qt::Key_F5, kCtrl, "bCheckQueue"},
    {Place::Grid, Qt::Key_1, kCtrl, "cbShowUrl"},
    {Place::Grid, Qt::Key_2, kCtrl, "cbShowTitle"},
    {Place::Grid, Qt::Key_3, kCtrl, "cbShowDt"},
    {Place::Grid, Qt::Key_4, kCtrl, "cbShowMark"},
    {Place::Grid, Qt::Key_5, kCtrl, "cbDBGridHeightAlign"},
    {Place::Grid, Qt::Key_D, kCtrl, "cbShowDateRange"},
    {Place::Grid, Qt::Key_H, kCtrl, "cbSwitchWebBrowser"},
    {Place::Grid, Qt::Key_E, kCtrl, "cbCacheBrowser"},
    {Place::Grid, Qt::Key_T, kCtrl, "cbCacheFileAsText"},
    {Place::Grid, Qt::Key_S, kCtrl, "mnSaveMarked"},
    {Place::Grid, Qt::Key_L, kCtrl, "mnLoadMarked"},
    {Place::Grid, Qt::Key_C, kCtrl, "mnCopyLinkToClipboard"},
    {Place::Grid, Qt::Key_A, kCtrl, "mnSelectAll"},
    {Place::Grid, Qt::Key_G, kCtrl, "mnGoToFileInCacheExplorer"},
    {Place::Grid, Qt::Key_B, kCtrl, "mnRestoreSelectedItemFromCompressedBackup"},
    {Place::Grid, Qt::Key_Delete, kNone, "mnDeleteSelectedItemsFromCache"},
    {Place::Grid, Qt::Key_Delete, kCtrl, "mnDeleteSelectedItemsFromHistory"},
    {Place::Grid, Qt::Key_Insert, kNone, "mnMark"},
    {Place::Grid, Qt::Key_1, kCtrlShift, ""},
    {Place::Grid, Qt::Key_Exclam, kCtrlShift, ""},
    {Place::Grid, Qt::Key_1, kCtrlPad, ""},
    {Place::Grid, Qt::Key_1, kCtrlAlt, ""},
    {Place::Grid, Qt::Key_F4, Qt::ShiftModifier, ""},
    {Place::Grid, Qt::Key_Escape, Qt::ShiftModifier, ""},
    // The filter box: Ctrl+S is the window's, Ctrl+Del its menu's.
    {Place::Filter, Qt::Key_S, kCtrl, "cbGroupBySite"},
    {Place::Filter, Qt::Key_Delete, kCtrl, "mnDeleteFilterFromRecently"},
    {Place::Filter, Qt::Key_F5, kNone, "bRefresh"},
    {Place::Filter, Qt::Key_1, kCtrl, "cbShowUrl"},
    {Place::Filter, Qt::Key_Escape, kNone, "HideToTray"},
    {Place::Filter, Qt::Key_C, kCtrl, ""},
    {Place::Filter, Qt::Key_Insert, kNone, ""},
    // The address bar.
    {Place::Address, Qt::Key_C, kCtrl, "mnCopyLinkToClipboard2"},
    {Place::Address, Qt::Key_Delete, kCtrl, "mnDeleteLinkFromRecently"},
    {Place::Address, Qt::Key_G, kCtrl, "mnGoToFileInCacheExplorer2"},
    {Place::Address, Qt::Key_S, kCtrl, "cbGroupBySite"},
    {Place::Address, Qt::Key_F4, kNone, "SplitterMaximize"},
    // The cache explorer.
    {Place::Files, Qt::Key_C, kCtrl, "mnCopyCacheFileNameToClipBoard"},
    {Place::Files, Qt::Key_A, kCtrl, "mnCacheFileSelectAll"},
    {Place::Files, Qt::Key_F2, kNone, "mnRenameCacheFile"},
    {Place::Files, Qt::Key_Delete, kNone, "mnDeleteFileFromCache"},
    {Place::Files, Qt::Key_S, kCtrl, "cbGroupBySite"},
    {Place::Tree, Qt::Key_C, kCtrl, "mnCopyCacheDirectoryNameToClipboard"},
    {Place::Tree, Qt::Key_Delete, kNone, "mnDeleteCacheDirectory"},
    {Place::Tree, Qt::Key_F2, kNone, ""},
    // "Внешний вид" has the view options' keys only.
    {Place::ViewSettings, Qt::Key_H, kCtrl, "cbSwitchWebBrowser"},
    {Place::ViewSettings, Qt::Key_S, kCtrl, "cbGroupBySite"},
    {Place::ViewSettings, Qt::Key_5, kCtrl, "cbDBGridHeightAlign"},
    {Place::ViewSettings, Qt::Key_F4, kNone, ""},
    {Place::ViewSettings, Qt::Key_F5, kNone, ""},
    {Place::ViewSettings, Qt::Key_F5, kCtrl, ""},
    {Place::ViewSettings, Qt::Key_1, kCtrlPad, ""},
    // Another tab: no F4, F5 or Ctrl+F5; the view options and Esc work.
    {Place::ServiceTab, Qt::Key_F4, kNone, ""},
    {Place::ServiceTab, Qt::Key_F5, kNone, ""},
    {Place::ServiceTab, Qt::Key_F5, kCtrl, ""},
    {Place::ServiceTab, Qt::Key_1, kCtrl, "cbShowUrl"},
    {Place::ServiceTab, Qt::Key_Escape, kNone, "HideToTray"},
    // Without the embedded browser there is nothing to maximise or refresh.
    {Place::GridWithoutBrowser, Qt::Key_F4, kNone, ""},
    {Place::GridWithoutBrowser, Qt::Key_F5, kNone, ""},
    {Place::GridWithoutBrowser, Qt::Key_F5, kCtrl, "bCheckQueue"},
};

class KeyboardTest : public test::WindowFixture {
protected:
    // One stored page is rescanned into the grid so that grid commands have a row. Ticking
    // cbCacheBrowser shows the explorer, so that CacheFiles and CacheDirectories are visible and
    // can take focus for the Files and Tree rows.
    void SetUp() override
    {
        WindowFixture::SetUp();
        page("http://keys.example/", "Keys", 1740830400);
        window = std::make_unique<TMain>();
        window->show();
        test::Trigger(*window, "bRescan");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->layout().tick(window->layout().viewSettings()->cbCacheBrowser, true);
        // Only which command a key reaches is counted here; what the
        // commands do is tested with their subsystems.
        for (QAction* action : window->findChildren<QAction*>()) {
            // Every existing slot on triggered is cut off, so a key does not really hide the
            // window, delete rows or change the layout between rows. The new slot only records the
            // action's objectName in ran. Using the window as the connection's context ends the
            // connections with the window.
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, window.get(),
                             [this, action] { ran.push_back(action->objectName().toStdString()); });
        }
    }

    // Puts the Service tab in front for ServiceTab and the History tab for every other place. It
    // then activates the main window and focuses the named child. ViewSettings returns early with
    // its own window's bClose focused, so those keys go to that separate window and not to the
    // main one.
    QWidget* focusOn(Place place)
    {
        auto* tabs = test::Child<QTabWidget>(*window, "PageControl");
        tabs->setCurrentWidget(place == Place::ServiceTab ? window->tsService : window->tsHistory);
        QWidget* target = nullptr;
        switch (place) {
        case Place::Grid:
        case Place::GridWithoutBrowser: target = test::Child<QTableView>(*window, "DBGrid"); break;
        case Place::Filter: target = test::Child<QComboBox>(*window, "eFilter"); break;
        case Place::Address: target = test::Child<QComboBox>(*window, "eUrl"); break;
        case Place::Files: target = test::Child<QTreeView>(*window, "CacheFiles"); break;
        case Place::Tree: target = test::Child<QTreeView>(*window, "CacheDirectories"); break;
        case Place::ServiceTab: target = test::Child<QWidget>(*window, "bRescan"); break;
        case Place::ViewSettings: {
            TViewSettings* view = window->layout().viewSettings();
            view->show();
            view->activateWindow();
            // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
            // functions that return void.
            EXPECT_TRUE(QTest::qWaitForWindowActive(view));
            return view->bClose;
        }
        }
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        target->setFocus();
        return target;
    }

    std::unique_ptr<TMain> window;
    // Object names of the actions that fired since the last clear, in firing order.
    std::vector<std::string> ran;
};

TEST_F(KeyboardTest, EachKeyRunsItsCommandWhereTheTableSaysAndNowhereElse)
{
    bool browserOff = false;
    for (const KeyCase& c : kCases) {
        // The browser is switched off once, at the first row that needs it, and stays off for all
        // later rows.
        if (c.place == Place::GridWithoutBrowser && !browserOff) {
            window->layout().tick(window->layout().viewSettings()->cbSwitchWebBrowser, false);
            browserOff = true;
        }
        QWidget* target = focusOn(c.place);
        ASSERT_TRUE(target);
        // Cleared right before the key, so that only commands reached by this key are counted.
        ran.clear();
        QTest::keyClick(target, c.key, c.modifiers);
        // Delivers any events still posted, so that commands reached through them are recorded
        // before ran is compared.
        QCoreApplication::processEvents();
        std::vector<std::string> expected;
        // An empty expected string leaves the list empty, so the row passes only if nothing fired.
        if (*c.expected)
            expected.push_back(c.expected);
        // The message names the key and the place, for example "Ctrl+1 in the grid".
        EXPECT_EQ(ran, expected) << QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString()
                                 << " in the " << placeName(c.place);
        // Hides the view settings window after every row, so it cannot stay active and catch the
        // next key meant for the main window.
        window->layout().viewSettings()->hide();
    }
}

}  // namespace
}  // namespace tw

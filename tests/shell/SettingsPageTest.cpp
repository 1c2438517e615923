/*
 * Drives the main window's Settings page with simulated keystrokes and clicks, then checks where
 * each value lands: the widget, the Settings object in memory, and the registry read back after
 * the window is gone. Each test builds its own TMain on the fresh registry and temporary folders
 * from ShellFixture. The helpers type, clickItem and clickTab imitate user input rather than
 * setting widget properties, so the page's own handlers run. The last three tests check which tabs
 * may be left, depending on whether the window has an open history database.
 */
#include "common/Text.h"
#include "platform/CodePage.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"
#include "ShellFixture.h"
#include "support/Widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace tw {
namespace {

class SettingsPageTest : public test::ShellFixture {
protected:
    // Replaces a box's text the way a user does: select all, type.
    static void type(QLineEdit* box, const QString& text)
    {
        box->selectAll();
        // Each key is a separate edit, so the box passes through the empty string and every prefix
        // of text before it ends at text.
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Clicks an item of a radio group on the Settings tab, which it shows.
    static void clickItem(RadioGroup* group, int index)
    {
        // The tab widget is looked up by object name from the group's top-level window, so the
        // helper needs only the group.
        auto* tabs = qobject_cast<QTabWidget*>(group->window()->findChild<QTabWidget*>("PageControl"));
        tabs->setCurrentWidget(tabs->findChild<QWidget*>("tsSettings"));
        auto buttons = group->findChildren<QRadioButton*>();
        // An ASSERT in a void helper returns only from the helper; the calling test carries on
        // after the failure is recorded.
        ASSERT_GT(buttons.size(), index);
        // On the round indicator: a wide button takes clicks only on its
        // indicator and text.
        QTest::mouseClick(buttons[index], Qt::LeftButton, {}, QPoint(6, buttons[index]->height() / 2));
    }
    // Clicks the centre of the tab's rectangle in the tab bar instead of calling setCurrentWidget,
    // so the window's reaction to a user switching tabs is what gets tested.
    static void clickTab(TMain& window, QWidget* page)
    {
        QTabBar* bar = window.PageControl->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(window.PageControl->indexOf(page)).center());
    }
};

TEST_F(SettingsPageTest, TypedFolderStaysInTheBoxNormalisedInMemoryTypedInTheRegistry)
{
    auto other = test::MakeTempDir("other");
    {
        TMain window;
        window.show();
        SettingsPage* page = window.settingsPage();
        // The leading space is typed on purpose to see how each of the three places treats it.
        type(page->eCachePath, QString::fromStdString(" " + other.string()));
        EXPECT_EQ(page->eCachePath->text().toStdString(), " " + other.string());
        // In memory the folder is trimmed and gets a trailing slash: " /tmp/x/other" becomes
        // "/tmp/x/other/".
        EXPECT_EQ(window.settings().CachePath, other.string() + "/");
        // The window is closed, then destroyed at the end of the block, before the registry is
        // read.
        window.close();
    }
    // reread opens the registry file anew, as the next start would; the stored path has neither
    // the typed space nor the slash added in memory.
    EXPECT_EQ(reread().readString(kKey, "CachePath"), other.string());
}

TEST_F(SettingsPageTest, EachBoxSetsItsSettingAsItsRuleSays)
{
    TMain window;
    window.show();
    SettingsPage* p = window.settingsPage();
    Settings& s = window.settings();
    struct Case {
        QLineEdit* box;
        // Points into the window's live Settings, so each check reads the field right after its
        // box was typed into.
        const std::string* value;
        const char* typed;
        const char* expected;
    };
    // Three rules show here. Folder boxes are trimmed and get a trailing slash, while an empty
    // DataPath stays empty. File-name boxes are only trimmed. Parameter, extension and proxy boxes
    // are kept exactly as typed, spaces included.
    const Case cases[] = {
        {p->eBinPath, &s.BinPath, "/opt/tw ", "/opt/tw/"},
        {p->eDataPath, &s.DataPath, "", ""},
        {p->eBrowserFileName, &s.BrowserFileName, "  /usr/bin/firefox ", "/usr/bin/firefox"},
        {p->eCacheArcFileName, &s.CacheArcFileName, " /b/a.zip", "/b/a.zip"},
        {p->eCompressExeFileName, &s.CompressExeFileName, "/usr/bin/zip  ", "/usr/bin/zip"},
        {p->eDecompressExeFileName, &s.DecompressExeFileName, " unzip", "unzip"},
        {p->eCompressParams, &s.CompressParams, " -r \"%CachePath%\" ", " -r \"%CachePath%\" "},
        {p->eDecompressParams1, &s.DecompressParams1, " -o x", " -o x"},
        {p->eDecompressParams2, &s.DecompressParams2, "y ", "y "},
        {p->eExcludeExts, &s.ExcludeExts, " js,css", " js,css"},
        {p->eProxy, &s.Proxy, " 10.0.0.1:3128", " 10.0.0.1:3128"},
    };
    for (const Case& c : cases) {
        // Puts the box's object name into any failure message from this pass.
        SCOPED_TRACE(c.box->objectName().toStdString());
        type(c.box, QString::fromUtf8(c.typed));
        EXPECT_EQ(*c.value, c.expected);
    }
}

// The toolbar's queue button follows CheckQueue at once, and the automatic
// check reads the value in memory.
TEST_F(SettingsPageTest, ManualQueueCheckingTakesEffectAtOnce)
{
    TMain window;
    window.show();
    // With CheckQueue at item 0 the button is hidden before any click.
    EXPECT_TRUE(test::Child<QToolButton>(window, "bCheckQueue")->isHidden());
    clickItem(window.settingsPage()->rgCheckQueue, 1);
    EXPECT_EQ(window.settings().CheckQueue, 1);
    EXPECT_FALSE(test::Child<QToolButton>(window, "bCheckQueue")->isHidden());
    clickItem(window.settingsPage()->rgCheckQueue, 0);
    EXPECT_EQ(window.settings().CheckQueue, 0);
    EXPECT_TRUE(test::Child<QToolButton>(window, "bCheckQueue")->isHidden());
}

TEST_F(SettingsPageTest, ShowsTheStoredValues)
{
    set("FilterMode", 1);
    set("UserAgent", 1);
    set("CloseToTray", 0);
    set("AutoLowPriority", 0);
    set("CheckQueueTimeOut", 1000);
    set("ExcludeMasks", "*.tmp,\"with space*\"");
    set("Proxy", "proxy.local:3128");
    // The window is never shown; the page holds the stored values from construction.
    TMain window;
    SettingsPage* p = window.settingsPage();
    EXPECT_EQ(p->rgFilterMode->itemIndex(), 1);
    EXPECT_EQ(p->rgUserAgent->itemIndex(), 1);
    EXPECT_EQ(p->rgCloseToTray->itemIndex(), 0);
    EXPECT_EQ(p->rgAutoLowPriority->itemIndex(), 0);
    EXPECT_EQ(p->rgCheckQueue->itemIndex(), 0);
    // The stored 1000 is clamped by the spin box, and the next line shows the value in memory
    // follows the box rather than the registry.
    EXPECT_EQ(p->eCheckQueueTimeOut->value(), 600) << "the box allows 0 to 600";
    EXPECT_EQ(window.settings().CheckQueueTimeOut, 600);
    // The comma text splits into one mask per line, and the quotes around the mask with a space
    // are dropped.
    EXPECT_EQ(p->eExcludeMasks->toPlainText(), "*.tmp\nwith space*");
    EXPECT_EQ(p->eProxy->text(), "proxy.local:3128");
    // The fixture stores BinPath without a slash; the box shows it with one.
    EXPECT_EQ(p->eBinPath->text().toStdString(), bin.string() + "/");
}

TEST_F(SettingsPageTest, MasksApplyAtOnceAndAreWrittenAsCommaText)
{
    {
        TMain window;
        window.show();
        QPlainTextEdit* masks = window.settingsPage()->eExcludeMasks;
        masks->setFocus();
        QTest::keyClicks(masks, "*.tmp");
        // Return starts a new line, and each line is one mask.
        QTest::keyClick(masks, Qt::Key_Return);
        QTest::keyClicks(masks, "ad server*");
        // The list is already updated while focus is still in the box, with nothing else done to
        // commit it.
        EXPECT_EQ(window.settings().ExcludeMasks, (std::vector<std::string>{"*.tmp", "ad server*"}));
        window.close();
    }
    // In the comma text only the mask containing a space is quoted.
    EXPECT_EQ(reread().readString(kKey, "ExcludeMasks"), "*.tmp,\"ad server*\"");
}

TEST_F(SettingsPageTest, SpinAndRadioGroupsSetTheirSettings)
{
    TMain window;
    window.show();
    SettingsPage* p = window.settingsPage();
    // setValue goes through the spin box's own value change, which is enough to update the
    // setting.
    p->eCheckQueueTimeOut->setValue(42);
    EXPECT_EQ(window.settings().CheckQueueTimeOut, 42);
    clickItem(p->rgFilterMode, 1);
    clickItem(p->rgUserAgent, 1);
    clickItem(p->rgCloseToTray, 1);
    clickItem(p->rgAutoLowPriority, 0);
    EXPECT_EQ(window.settings().FilterMode, 1);
    EXPECT_EQ(window.settings().UserAgent, 1);
    EXPECT_EQ(window.settings().CloseToTray, 1);
    EXPECT_EQ(window.settings().AutoLowPriority, 0);
}

TEST_F(SettingsPageTest, BrowseButtonsFillTheBoxes)
{
    auto chosen = test::MakeTempDir("chosen");
    TMain window;
    window.show();
    SettingsPage* p = window.settingsPage();
    // ASSERT_TRUE inside the lambda leaves only the lambda, so a missing button still lets the
    // test go on to its expectations.
    auto browse = [&](const char* name) {
        auto* button = p->findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // ScriptedDialogs answers the three browse dialogs in this order; the empty string plays a
    // cancelled dialog.
    dialogs->choices = {chosen.string(), "/usr/bin/unzip", ""};
    browse("bBrowseDataPath");
    // A chosen folder gets the trailing slash in both the box and memory.
    EXPECT_EQ(p->eDataPath->text().toStdString(), chosen.string() + "/");
    EXPECT_EQ(window.settings().DataPath, chosen.string() + "/");
    browse("bBrowseDecompressExeFileName");
    EXPECT_EQ(window.settings().DecompressExeFileName, "/usr/bin/unzip");
    browse("bBrowseBrowserFileName");
    // After the cancelled dialog the box is left empty.
    EXPECT_EQ(p->eBrowserFileName->text(), "") << "cancelled";
}

// Without a database the Settings tab keeps the user; History and Service
// can always be left.
TEST_F(SettingsPageTest, SettingsTabCannotBeLeftWithoutADatabase)
{
    set("DataPath", (test::TestRoot() / "no-such-dir").string());
    TMain window;
    window.show();
    // With DataPath naming a folder that does not exist, the window opens on the Settings tab.
    ASSERT_EQ(window.PageControl->currentWidget(), window.tsSettings);
    clickTab(window, window.tsHistory);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsSettings);
    // Even a programmatic switch is turned back, not only a click on the bar.
    window.PageControl->setCurrentWidget(window.tsService);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsSettings);
    // The tab bar is checked as well, so bar and page cannot disagree.
    EXPECT_EQ(window.PageControl->tabBar()->currentIndex(), window.PageControl->indexOf(window.tsSettings));
}

TEST_F(SettingsPageTest, HistoryAndServiceCanAlwaysBeLeft)
{
    TMain window;  // no database file in DataPath
    window.show();
    ASSERT_FALSE(window.database().isOpen());
    // Service and History can be entered and left freely.
    clickTab(window, window.tsService);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsService);
    clickTab(window, window.tsHistory);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsHistory);
    // Entering Settings is allowed; once there, the missing database keeps the user from going
    // back to History.
    clickTab(window, window.tsSettings);
    clickTab(window, window.tsHistory);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsSettings) << "no database: the Settings tab stays";
}

TEST_F(SettingsPageTest, WithADatabaseTheSettingsTabCanBeLeft)
{
    // Creates a database file in the fixture's data folder, which the window then opens.
    test::MakeDatabase(data);
    TMain window;
    window.show();
    ASSERT_TRUE(window.database().isOpen());
    clickTab(window, window.tsSettings);
    clickTab(window, window.tsHistory);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsHistory);
}

}  // namespace
}  // namespace tw

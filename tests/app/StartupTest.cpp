/*
 * Starts and ends TMain with a fresh settings file, scripted dialogs and temporary bin, cache and
 * data folders, with no prepared pages. SetUp points the stored paths at those folders and clears
 * CloseToTray. Each test then writes the settings it needs, builds a TMain and checks the window,
 * the database, or the settings file reread as the next start would see it. The last two tests run
 * the built program as a child process: one stops it with a signal, the other starts it while this
 * process already holds the single-instance role.
 */
#include "app/TMain.h"
#include "app/TrayIcon.h"
#include "cache/ui/CacheExplorerController.h"
#include "history/Firebird.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "settings/SettingsStore.h"
#include "common/Text.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <sys/stat.h>

namespace tw {
namespace {

using test::Cp;

constexpr const char* kKey = SettingsStore::kKey;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registryFile = test::UseFreshRegistry();
        dialogs = &test::ScriptedDialogs::Install();
        bin = test::MakeTempDir("bin");
        cache = test::MakeTempDir("cache");
        data = test::MakeTempDir("data");
        Registry& r = Registry::user();
        r.writeString(kKey, "BinPath", bin.string());
        r.writeString(kKey, "CachePath", cache.string());
        r.writeString(kKey, "DataPath", data.string());
        // With CloseToTray off, closing writes the settings. Tests that need the tray set it back
        // to 1.
        r.writeInteger(kKey, "CloseToTray", 0);
    }

    // What the next start would read.
    Registry reread() const { return Registry(registryFile); }

    // registryFile is the fresh settings file that reread() opens. The other three are the
    // temporary folders the stored paths point at.
    std::filesystem::path registryFile, bin, cache, data;
    test::ScriptedDialogs* dialogs = nullptr;
};

TEST_F(StartupTest, SettingsFailureOpensOnTheSettingsTab)
{
    // A DataPath that does not exist: settings fail, the Settings tab opens, no database is
    // opened, and one message names the folder with a trailing slash.
    Registry::user().writeString(kKey, "DataPath", (test::TestRoot() / "no-such-dir").string());
    TMain window;
    EXPECT_TRUE(window.settingsFailed());
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsSettings);
    EXPECT_FALSE(window.database().isOpen());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].find("no-such-dir/"), std::string::npos);
}

// The data folder exists but holds no database. One message names the missing file, and the
// History tab stays current, also after switching away and back.
TEST_F(StartupTest, MissingDatabaseOpensOnAnEmptyHistoryTab)
{
    TMain window;
    EXPECT_FALSE(window.settingsFailed());
    EXPECT_FALSE(window.database().isOpen());
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsHistory);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].find("<" + data.string() + "/TRACEWOOD.GDB>"), std::string::npos);
    window.show();
    window.PageControl->setCurrentWidget(window.tsService);
    window.PageControl->setCurrentWidget(window.tsHistory);
    EXPECT_EQ(window.PageControl->currentWidget(), window.tsHistory);
}

TEST_F(StartupTest, WindowTitleAndTabs)
{
    // Only this test creates a database. With no language file in bin, the tab captions are the
    // Russian ones.
    test::MakeDatabase(data);
    TMain window;
    EXPECT_TRUE(window.database().isOpen());
    EXPECT_EQ(window.windowTitle(), "Tracewood");
    ASSERT_EQ(window.PageControl->count(), 3);
    EXPECT_EQ(window.PageControl->tabText(0), QString::fromUtf8("История"));
    EXPECT_EQ(window.PageControl->tabText(1), QString::fromUtf8("Сервис"));
    EXPECT_EQ(window.PageControl->tabText(2), QString::fromUtf8("Настройки"));
    for (const char* name : {"eFilter", "eUrl", "DBGrid", "tsHistory", "tsService", "tsSettings"})
        EXPECT_TRUE(window.findChild<QWidget*>(name)) << name;
}

TEST_F(StartupTest, GeometryRules)
{
    QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        int left, top, width, height;
        // (-1,-1) means the expected position is the centre of the available desktop area.
        QPoint expectedPos;  // (-1,-1): centred
        QSize expectedSize;
    };
    for (const Case& c :
         std::vector<Case>{{"left 0, top 300 centres", 0, 300, 1040, 780, {-1, -1}, {1040, 780}},
                           {"both set places", 40, 30, 1100, 750, {40, 30}, {1100, 750}},
                           {"zero size keeps the design", 40, 30, 0, 0, {40, 30},
                            {TMain::kDesignedWidth, TMain::kDesignedHeight}}}) {
        SCOPED_TRACE(c.what);
        Registry& r = Registry::user();
        r.writeInteger(kKey, "AppLeft", c.left);
        r.writeInteger(kKey, "AppTop", c.top);
        r.writeInteger(kKey, "AppWidth", c.width);
        r.writeInteger(kKey, "AppHeight", c.height);
        TMain window;
        EXPECT_EQ(window.size(), c.expectedSize);
        // Centring puts the window's midpoint on the desktop's midpoint. For example, on a
        // 1920x1080 area at the origin, a 1040x780 window goes to (440,150).
        QPoint expected = c.expectedPos.x() < 0 ? QPoint(desktop.x() + (desktop.width() - c.expectedSize.width()) / 2,
                                                         desktop.y() + (desktop.height() - c.expectedSize.height()) / 2)
                                                 : c.expectedPos;
        EXPECT_EQ(window.pos(), expected);
    }
}

// Thirty entries each are loaded. Pages are stored as "crc:url", and the crc is the text before
// the first colon. At close both lists are cut to their first 25 entries.
TEST_F(StartupTest, RecentListsLoadAlignedAndAreTrimmedAtClose)
{
    std::vector<std::string> filters, pages;
    for (int i = 0; i < 30; ++i) {
        filters.push_back("filter" + std::to_string(i));
        pages.push_back(i == 1 ? "http://no-crc-here" : std::to_string(i) + ":http://page/" + std::to_string(i));
    }
    // An entry without any colon keeps an empty crc.
    pages[2] = "example.org/plain";
    Registry::user().writeString(kKey, "FilterHistory", ToCommaText(filters));
    Registry::user().writeString(kKey, "UrlHistory", ToCommaText(pages));
    {
        TMain window;
        ASSERT_EQ(test::Child<QComboBox>(window, "eFilter")->count(), 30);
        ASSERT_EQ(test::Child<QComboBox>(window, "eUrl")->count(), 30);
        EXPECT_EQ(test::Child<QComboBox>(window, "eUrl")->itemText(0), "http://page/0");
        EXPECT_EQ(test::Child<QComboBox>(window, "eUrl")->itemText(2), "example.org/plain");
        // "0" comes from the "0:" prefix. The entry with no colon has an empty crc.
        EXPECT_EQ(window.recentPages().crcs[0], "0");
        EXPECT_EQ(window.recentPages().crcs[2], "");
        window.show();
        window.close();
    }
    Registry after = reread();
    auto storedFilters = RecentFiltersFromSetting(*after.readString(kKey, "FilterHistory"));
    ASSERT_EQ(storedFilters.size(), 25u);
    EXPECT_EQ(storedFilters.front(), "filter0");
    EXPECT_EQ(storedFilters.back(), "filter24");
    RecentPages storedPages = RecentPages::fromSetting(*after.readString(kKey, "UrlHistory"));
    ASSERT_EQ(storedPages.urls.size(), 25u);
    ASSERT_EQ(storedPages.crcs.size(), 25u);
    EXPECT_EQ(storedPages.urls[24], "http://page/24");
    EXPECT_EQ(storedPages.crcs[24], "24");
    // The entry without a crc is written back as ":example.org/plain", with an empty crc before
    // the colon.
    EXPECT_NE(after.readString(kKey, "UrlHistory")->find(",:example.org/plain,"), std::string::npos)
        << "saved back with a leading colon";
}

TEST_F(StartupTest, CloseWritesGeometryAndInternetSettingsAreForced)
{
    const std::string internet = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    // Both values are 0 before the start. Construction alone must set them to 1, before any close.
    Registry::user().writeInteger(internet, "EnableHttp1_1", 0);
    Registry::user().writeInteger(internet, "ProxyHttp1.1", 0);
    {
        TMain window;
        EXPECT_EQ(reread().readInteger(internet, "EnableHttp1_1"), 1);
        EXPECT_EQ(reread().readInteger(internet, "ProxyHttp1.1"), 1);
        window.show();
        window.resize(1177, 755);
        window.close();
    }
    // The size set before close() is what is stored.
    EXPECT_EQ(reread().readInteger(kKey, "AppWidth"), 1177);
    EXPECT_EQ(reread().readInteger(kKey, "AppHeight"), 755);
}

TEST_F(StartupTest, CloseToTrayKeepsRunningWithoutWritingSettings)
{
    Registry::user().writeInteger(kKey, "CloseToTray", 1);
    TMain window;
    window.show();
    window.resize(701, 501);
    // With CloseToTray set, close() returns false, the program keeps running, and AppWidth is
    // still absent from the file.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(reread().readInteger(kKey, "AppWidth")) << "nothing written";
}

TEST_F(StartupTest, EndOfSessionClosesSavesAndCommitsEvenWithCloseToTray)
{
    test::MakeDatabase(data);
    Registry::user().writeInteger(kKey, "CloseToTray", 1);
    {
        TMain window;
        window.show();
        ASSERT_TRUE(window.database().isOpen());
        std::string dt = "2026.05.05 05:05:05";
        // A row inserted without a commit. Reopening the database afterwards must find crc 42.
        window.database().InsertRecord(42, dt, ComposeItem("http://pending/", "Pending", dt), 15, 0, 1);
        window.resize(1120, 720);
        // EndSession closes even with CloseToTray set: the database is released, the window is
        // hidden and the size is written.
        window.EndSession();
        EXPECT_FALSE(window.database().isOpen());
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_EQ(reread().readInteger(kKey, "AppWidth"), 1120);
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(data.string()));
    EXPECT_TRUE(db.FindRecordByCrc(42)) << "the pending row was committed";
}

// The program's own start: the window paints with the chosen language's
// captions; the date pickers' calendars, the language list and the tray icon
// come right after the first paint (the explorer's tree only when the
// explorer opens), and then work as ever.
TEST_F(StartupTest, WhatCanWaitComesRightAfterTheFirstPaint)
{
    test::MakeDatabase(data);
    test::WriteFile(bin / "English.lng", "[TMain]\nCaption.tsHistory=History\n");
    test::WriteFile(bin / "Russian.lng",
                    "[TMain]\nCaption.tsHistory=Past\nCaption.gbCheckQueueTimeOut=Queue wait\n");
    // Index 1 in the language list is "Russian", as the checks after the paint confirm, so
    // Russian.lng supplies the captions.
    Registry::user().writeInteger(kKey, "Language", 1);
    // In AfterFirstPaint mode, only what the first paint needs is built by the constructor. The
    // Settings page, the explorer tree, the calendars, the tray icon and the icons come later.
    TMain window({}, nullptr, TMain::StartUp::AfterFirstPaint);
    bool completed = false;
    // Connected before show(), so the signal cannot be missed.
    QObject::connect(&window, &TMain::startCompleted, [&] { completed = true; });
    EXPECT_EQ(window.PageControl->tabText(0), QStringLiteral("Past")) << "the chosen language before the paint";
    EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("eLanguage")), nullptr) << "the Settings page waits";
    EXPECT_EQ(window.findChild<QTreeView*>(QStringLiteral("CacheDirectories")), nullptr) << "the explorer waits";
    EXPECT_TRUE(window.findChildren<QCalendarWidget*>().isEmpty());
    EXPECT_FALSE(window.tray()->inTray());
    EXPECT_TRUE(window.windowIcon().isNull()) << "drawn by a plug-in, after the paint";
    auto* externalBrowser = test::Child<QToolButton>(window, "bExternalBrowser2");
    EXPECT_TRUE(externalBrowser->icon().isNull()) << "read by the image plug-ins, after the paint";

    QSignalSpy indexReady(&window.context(), &AppContext::historyIndexReady);
    window.show();
    // Both the completed start and exactly one historyIndexReady must arrive within 15 s.
    ASSERT_TRUE(test::WaitUntil([&] { return completed && indexReady.count() == 1; }, 15000));
    EXPECT_TRUE(window.tray()->inTray());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(externalBrowser->icon().isNull());
    auto* languages = test::Child<QComboBox>(window, "eLanguage");
    // The page built after the paint still takes the caption from Russian.lng.
    EXPECT_EQ(test::Child<QGroupBox>(window, "gbCheckQueueTimeOut")->title(), QStringLiteral("Queue wait"))
        << "the language reaches the page built after the paint";
    EXPECT_EQ(test::Child<QSpinBox>(window, "eCheckQueueTimeOut")->value(), window.settings().CheckQueueTimeOut)
        << "and the settings as read";
    ASSERT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->itemText(1), QStringLiteral("Russian"));
    EXPECT_EQ(languages->currentIndex(), 1);
    // Two calendars exist once the start has completed.
    EXPECT_EQ(window.findChildren<QCalendarWidget*>().size(), 2);
    auto* directories = test::Child<QTreeView>(window, "CacheDirectories");
    EXPECT_EQ(directories->model()->rowCount(), 0) << "the explorer is closed";
    // True when the widget carries an action with that object name.
    auto named = [](QWidget* widget, const char* action) {
        const QList<QAction*> actions = widget->actions();
        return std::any_of(actions.begin(), actions.end(),
                           [&](QAction* a) { return a->objectName() == QLatin1String(action); });
    };
    EXPECT_TRUE(named(directories, "mnDeleteCacheDirectory")) << "the menu items that waited for the tree";
    EXPECT_TRUE(named(test::Child<QTreeView>(window, "CacheFiles"), "mnDeleteFileFromCache"));
    EXPECT_TRUE(named(test::Child<QTreeView>(window, "CacheFiles"), "mnRenameCacheFile"));

    // A stop date stepped through the calendar filters when it closes.
    QSignalSpy runs(&window.context(), &AppContext::queryCountShown);
    auto* stop = test::Child<QDateEdit>(window, "eStopDate");
    stop->calendarWidget()->window()->show();
    stop->setDate(stop->date().addDays(-1));
    stop->calendarWidget()->window()->hide();
    EXPECT_TRUE(test::WaitUntil([&] { return runs.count() == 1; }));

    // Opening the explorer reads the tree: one row, the cache folder with a trailing slash.
    window.explorer().GoToCacheFile("http://example.com/");
    ASSERT_EQ(directories->model()->rowCount(), 1) << "the tree is read when the explorer opens";
    EXPECT_EQ(directories->model()->index(0, 0).data().toString().toStdString(), cache.string() + "/");
}

// A start that changes no setting leaves the settings file alone until the
// window closes (writing it waits for the disk).
TEST_F(StartupTest, AStartThatChangesNoSettingWritesNoFile)
{
    test::MakeDatabase(data);
    { TMain first; }
    auto before = std::filesystem::last_write_time(registryFile);
    struct stat was {};
    ASSERT_EQ(::stat(registryFile.c_str(), &was), 0);
    TMain window;
    EXPECT_TRUE(window.database().isOpen());
    struct stat now {};
    ASSERT_EQ(::stat(registryFile.c_str(), &now), 0);
    // The same inode shows the file was not replaced by a new one, and the unchanged time shows it
    // was not written in place.
    EXPECT_EQ(now.st_ino, was.st_ino) << "the file was not replaced";
    EXPECT_EQ(std::filesystem::last_write_time(registryFile), before);
}

// The real program: SIGTERM while it runs writes the settings and ends with 0.
TEST_F(StartupTest, ProgramEndsCleanlyOnSigterm)
{
    test::MakeDatabase(data);
    QProcess program;
    std::string failure;
    ASSERT_TRUE(test::StartProgramWindow(program, registryFile, failure)) << failure;
    // The database opens once the window has painted and its event loop runs.
    ASSERT_TRUE(test::WaitForOpenFile(program, data / "TRACEWOOD.GDB")) << "the history never opened";
    // On Unix QProcess::terminate sends SIGTERM. The program has 20 s to end with status 0, write
    // AppWidth and release the database so it can be opened here.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(reread().readInteger(kKey, "AppWidth")) << "settings written";
    HistoryDatabase db;
    EXPECT_TRUE(db.OpenHistoryDatabase(data.string())) << "the database was released";
}

// A second start asks the running instance to come forward and exits 0.
TEST_F(StartupTest, SecondStartExitsAndWakesTheFirst)
{
    // This process takes the primary role first, so the started program is the second instance. It
    // must request activation once and end normally with 0.
    SingleInstance first;
    ASSERT_TRUE(first.tryBecomePrimary());
    QSignalSpy woken(&first, &SingleInstance::activationRequested);
    QProcess second;
    second.start(QString::fromStdString((test::BinDir() / "tracewood").string()), {});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(test::WaitUntil([&] { return woken.count() == 1; }, 20000));
    EXPECT_TRUE(test::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The key is absent from the file of Registry::defaultFile() afterwards, which is taken as the
    // sign that no window was created.
    EXPECT_FALSE(Registry(Registry::defaultFile()).keyExists(kKey)) << "the second process created no window";
}

}  // namespace
}  // namespace tw

// The window as a composition: settings changed on the Settings page reach
// the subsystems at once, the query's events reach every listener, the
// commands run through the action table, and start-up keeps its duties
// after a failure.
#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "app/ShellController.h"
#include "app/TMain.h"
#include "support/WindowFixture.h"
#include "history/ui/HistoryModel.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/ui/SettingsPage.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <fstream>
#include <sstream>

#include <utime.h>

namespace tw {
namespace {

constexpr const char* kKey = SettingsStore::kKey;

class CompositionTest : public test::WindowFixture {
protected:
    std::string page(const std::string& root, const std::string& url, const std::string& title)
    {
        return WindowFixture::page(url, title, 1700000000, root);
    }
    static std::vector<std::string> urls(TMain& window)
    {
        std::vector<std::string> out;
        for (size_t row = 0; row < window.query()->rows().size(); ++row)
            out.push_back(window.query()->rows().url(row));
        return out;
    }
    static void type(QLineEdit* box, const std::string& text) { box->setText(toQt(text)); }
};

// CachePath and ExcludeMasks typed on the Settings page are what the next
// rescan walks and skips, without a restart.
TEST_F(CompositionTest, CachePathAndMasksFromThePageReachTheNextRescan)
{
    page(cache, "http://old.example/", "Old");
    std::string other = test::MakeTempDir("other-cache").string() + "/";
    page(other, "http://new.example/", "New");
    page(other, "http://skip.example/", "Skip");
    TMain window;
    window.show();
    test::Trigger(window, "bRescan");
    EXPECT_EQ(urls(window), (std::vector<std::string>{"http://old.example/"}));

    type(window.settingsPage()->eCachePath, other);
    window.settingsPage()->eExcludeMasks->setPlainText(QStringLiteral("skip.example*"));
    test::Trigger(window, "bClear");  // no confirmation installed: answered no
    test::Trigger(window, "bRescan");
    auto found = urls(window);
    EXPECT_NE(std::find(found.begin(), found.end(), "http://new.example/"), found.end()) << "the new cache root";
    EXPECT_EQ(std::find(found.begin(), found.end(), "http://skip.example/"), found.end()) << "the new mask";
}

// The queue folder follows DataPath at once, while the database stays the
// one opened at start-up.
TEST_F(CompositionTest, QueueCheckReadsTheQueueOfTheCurrentDataPath)
{
    std::string file = page(cache, "http://queued.example/", "Queued");
    std::filesystem::path otherData = test::MakeTempDir("other-data");
    std::filesystem::create_directories(otherData / "Queue");
    test::WriteFile(otherData / "Queue" / "1.que", file + "\n");
    struct utimbuf old {1700000000, 1700000000};
    ::utime((otherData / "Queue" / "1.que").c_str(), &old);
    TMain window;
    type(window.settingsPage()->eDataPath, otherData.string());
    test::Trigger(window, "bCheckQueue");
    EXPECT_EQ(urls(window), (std::vector<std::string>{"http://queued.example/"}));
    EXPECT_FALSE(std::filesystem::exists(otherData / "Queue" / "1.que"));
    EXPECT_EQ(window.database().fileName(), data.string() + "/TRACEWOOD.GDB") << "the database is not switched";
}

TEST_F(CompositionTest, QueryEventsReachEveryListener)
{
    page(cache, "http://a.example/", "A");
    page(cache, "http://b.example/", "B");
    TMain window;
    test::Trigger(window, "bRescan");
    std::vector<qint64> first, second;
    QObject::connect(&window.context(), &AppContext::queryCountShown, [&](qint64 n) { first.push_back(n); });
    QObject::connect(&window.context(), &AppContext::queryCountShown, [&](qint64 n) { second.push_back(n); });
    test::Child<QComboBox>(window, "eFilter")->setEditText("a.example");
    window.ApplyFilter();
    EXPECT_EQ(first, (std::vector<qint64>{1}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(window.historyModel()->rowCount(), 1) << "the grid's model still follows";
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFilteredCount")->text(), "00000001");
}

// A run of the query that failed does not keep later runs from working.
TEST_F(CompositionTest, FilterWorksAgainAfterAFailedRun)
{
    page(cache, "http://a.example/", "A");
    TMain window;
    test::Trigger(window, "bRescan");
    window.query()->method = HistoryQuery::Method::Statement;
    EXPECT_ANY_THROW(window.query()->ApplyFilter(std::string(3000, 'x')));
    test::Child<QComboBox>(window, "eFilter")->setEditText("a.example");
    window.ApplyFilter();
    EXPECT_EQ(urls(window), (std::vector<std::string>{"http://a.example/"}));
}

TEST_F(CompositionTest, CommandsAreRefusedWhileDisabled)
{
    TMain window;
    auto* stop = test::Child<QAction>(window, "bStop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isEnabled()) << "no scan runs";
    EXPECT_TRUE(test::Child<QAction>(window, "bRescan")->isEnabled());
    EXPECT_STREQ(FindAction("bCheckQueue")->defaultKey, "Ctrl+F5");
}

// A start that stopped at a missing folder writes back only what it read:
// the language it never chose stays as stored.
TEST_F(CompositionTest, FailedStartDoesNotWriteTheLanguage)
{
    Registry::user().writeInteger(kKey, "Language", 7);
    Registry::user().writeString(kKey, "CachePath", (test::TestRoot() / "no-such-cache").string());
    {
        TMain window;
        ASSERT_TRUE(window.settingsFailed());
        window.show();
        window.close();
    }
    Registry again(registryFile);
    EXPECT_EQ(again.readInteger(kKey, "Language"), 7);
    EXPECT_TRUE(again.readInteger(kKey, "AppWidth")) << "what was read is written";
}

// Values that the user or another program put into the file while the
// window ran survive its close.
TEST_F(CompositionTest, HandEditsDuringTheRunSurviveTheClose)
{
    {
        TMain window;
        window.show();
        Registry byHand(registryFile);
        byHand.writeInteger(kKey, "NotRemoveUserAgent", 1);
        byHand.writeString("\\Software\\Other", "Kept", "yes");
        window.close();
    }
    Registry again(registryFile);
    EXPECT_EQ(again.readInteger(kKey, "NotRemoveUserAgent"), 1);
    EXPECT_EQ(again.readString("\\Software\\Other", "Kept"), "yes");
    EXPECT_TRUE(again.readInteger(kKey, "AppWidth"));
}

// After a failed start the window still follows activation: leaving it
// lowers the priority (or, without the privilege, the I/O priority).
TEST_F(CompositionTest, FailedStartStillFollowsActivation)
{
    Registry::user().writeString(kKey, "DataPath", (test::TestRoot() / "no-such-data").string());
    Registry::user().writeInteger(kKey, "AutoLowPriority", 1);
    TMain window;
    ASSERT_TRUE(window.settingsFailed());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    bool lowered = ProcessPriority::instance().current() == PriorityClass::Idle ||
                   ProcessPriority::instance().ioPriorityIdle();
    window.shell().RestorePriority();
    EXPECT_TRUE(lowered);
}

// The real program: SIGTERM while a start-up message box is open ends it.
TEST_F(CompositionTest, SigtermEndsTheProgramDuringAStartUpMessage)
{
    Registry::user().writeString(kKey, "CachePath", (test::TestRoot() / "no-such-cache").string());
    QProcess program;
    std::string failure;
    ASSERT_TRUE(test::StartProgramWindow(program, registryFile, failure)) << failure;
    ASSERT_TRUE(test::WaitForMessageBox(program)) << "the box about the missing folder never opened";
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program ignored SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The CPU time a process has used, in clock ticks.
long long cpuTicks(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoll(field);
        if (i == 15)
            system = std::stoll(field);
    }
    return user + system;
}

// The automatic queue check under a failure that never goes away (the
// error log cannot be written, a queue file is a dangling link): the
// program shows it once, stays idle, and still ends on SIGTERM.
TEST_F(CompositionTest, PersistentQueueFailureLeavesTheProgramIdle)
{
    Registry::user().writeInteger(SettingsStore::kKey, "CheckQueue", 0);
    std::filesystem::path logFolder = std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "tracewood";
    std::filesystem::create_directories(logFolder / "___errors___.log");  // a folder: the log cannot be written
    std::filesystem::create_symlink("/nonexistent/page", data / "Queue" / "gone.que");
    QProcess program;
    std::string failure;
    ASSERT_TRUE(test::StartProgramWindow(program, registryFile, failure)) << failure;
    QTest::qWait(2000);
    long long before = cpuTicks(program.processId());
    QTest::qWait(2000);
    long long used = cpuTicks(program.processId()) - before;
    EXPECT_LT(used, 100) << "the program spun for " << used << " ticks in 2 s";
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program ignored SIGTERM";
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace tw

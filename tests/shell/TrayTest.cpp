// The tray icon on a desktop that has a notification area. TrayHost starts
// Xvfb with the wmdocker tray host and runs the TrayHosted tests of this
// program inside it, on the xcb platform.
#include "app/TrayIcon.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "lang/ui/TConfirm.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"
#include "ShellFixture.h"
#include "TrayHost.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <cstdlib>

namespace tw {
namespace {

// The same binary runs twice: the outer run leaves this variable unset, and the child started on
// the tray's desktop has it set.
bool insideTrayHost() { return std::getenv(test::kTrayHostedVariable) != nullptr; }

TEST(TrayHost, RunsTheTrayTestsOnADesktopWithATray)
{
    // Without this skip the child would start yet another tray host and copy of itself.
    if (insideTrayHost())
        GTEST_SKIP() << "already inside";
    test::TrayHost host;
    std::string failure;
    ASSERT_TRUE(host.start(failure)) << failure;

    // TRACEWOOD_TRAY_TESTS narrows which hosted tests run; without it every TrayHosted test runs.
    const char* filter = std::getenv("TRACEWOOD_TRAY_TESTS");
    QProcess tests;
    QProcessEnvironment env = host.environment();
    env.insert(QString::fromLatin1(test::kTrayHostedVariable), QStringLiteral("1"));
    tests.setProcessEnvironment(env);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program inside the tray host's environment, with a gtest filter.
    tests.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(filter ? filter : "TrayHosted.*")});
    ASSERT_TRUE(tests.waitForStarted(10000));
    // The whole child run gets 240 seconds, and its output is read only afterwards, so it is
    // complete in every message.
    bool finished = tests.waitForFinished(240000);
    std::string output = tests.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(tests.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    // Skipped tests print no OK line, so finding this one proves the hosted tests really ran on
    // the tray's desktop instead of skipping.
    if (!filter) {
        EXPECT_NE(output.find("[       OK ] TrayHosted.HintFollowsActivationAndDeactivation"), std::string::npos)
            << "the tests ran on the tray's desktop\n"
            << output;
    }
    // TRACEWOOD_TRAY_VERBOSE also prints the child's output when everything passed.
    if (std::getenv("TRACEWOOD_TRAY_VERBOSE"))
        std::fputs(output.c_str(), stdout);
}

class TrayHosted : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // Outside the host the skip comes before the fixture's SetUp, so no registry or folder is
        // touched.
        if (!insideTrayHost())
            GTEST_SKIP() << "runs inside TrayHost.RunsTheTrayTestsOnADesktopWithATray";
        ShellFixture::SetUp();
        // The tray host owns the tray selection shortly after it starts.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000);
    }

    // Emits the icon's activated signal directly, as a left click on the tray would, without the
    // pointer reaching the docked icon.
    static void click(TMain& window) { emit window.tray()->icon()->activated(QSystemTrayIcon::Trigger); }
    // The texts of the balloon on the screen; empty while none is shown.
    static QStringList balloonTexts()
    {
        QStringList texts;
        // QBalloonTip is the class of the balloons Qt draws itself and is found by class name.
        // Empty labels are skipped, so a balloon without a title yields only its message.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == "QBalloonTip")
                for (QLabel* label : w->findChildren<QLabel*>())
                    if (!label->text().isEmpty())
                        texts << label->text();
        return texts;
    }
    static QString lastHintLine(TMain& window) { return window.tray()->hint().split(QLatin1Char('\n')).last(); }

    // The user brings the window to the front (xdotool asks the X server for
    // the focus at the current time; the window's own request would carry the
    // time of its last event, which an earlier focus change can outdate).
    static void activate(TMain& window)
    {
        // Focus can only go to a mapped window, so exposure is awaited first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        focusWindow(QString::number(window.winId()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static void focusWindow(const QString& id)
    {
        // execute returns xdotool's exit code; anything but 0 fails the test.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), id}), 0);
    }

    // Another program takes the keyboard focus: the tray host's window.
    static void focusAnotherProgram()
    {
        QProcess find;
        // wmdocker's window is found by class; the first id listed is used.
        find.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("docker")});
        ASSERT_TRUE(find.waitForFinished(10000));
        QString id = QString::fromLatin1(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
        ASSERT_FALSE(id.isEmpty()) << "the tray host's window";
        focusWindow(id);
        // Waits until Qt itself reports the application inactive, the state the window reacts to.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::applicationState(), Qt::ApplicationInactive, 10000);
    }
};

TEST_F(TrayHosted, TheIconIsThereFromTheStart)
{
    TMain window;
    EXPECT_TRUE(TrayIcon::Available());
    EXPECT_TRUE(window.tray()->icon()->isVisible());
    EXPECT_FALSE(window.tray()->icon()->geometry().isEmpty()) << "docked in the tray";
}

// Switching to another program lowers the priority when AutoLowPriority
// allows it, and coming back restores it; the hint's last line follows.
TEST_F(TrayHosted, HintFollowsActivationAndDeactivation)
{
    // The language file supplies "Normal" and "Low", the texts the hint's last line is compared
    // with.
    writeHintTexts();
    test::MakeDatabase(data);
    // Each pass builds and closes its own window, with the setting written to the registry first.
    for (int autoLow : {1, 0}) {
        SCOPED_TRACE(autoLow ? "AutoLowPriority 1" : "AutoLowPriority 0");
        set("AutoLowPriority", autoLow);
        TMain window;
        window.show();
        activate(window);
        QTRY_COMPARE(lastHintLine(window), QStringLiteral("Normal"));

        focusAnotherProgram();
        // Lowering is expected only when AutoLowPriority is 1 and
        // ProcessPriority::mayLowerNiceTo(0) holds in this environment.
        bool lowered = autoLow == 1 && ProcessPriority::mayLowerNiceTo(0);
        QTRY_COMPARE(lastHintLine(window), lowered ? QStringLiteral("Low") : QStringLiteral("Normal"));
        // The priority class is Idle exactly when the hint said Low.
        EXPECT_EQ(ProcessPriority::instance().current() == PriorityClass::Idle, lowered);

        activate(window);
        QTRY_COMPARE(lastHintLine(window), QStringLiteral("Normal"));
        EXPECT_NE(ProcessPriority::instance().current(), PriorityClass::Idle);
        window.close();
    }
}

TEST_F(TrayHosted, ClicksIgnoredBeforeTheFirstShowingThenHideAndShow)
{
    TMain window;
    click(window);
    // Gives any queued reaction to the click time to run before checking that nothing happened.
    QTest::qWait(100);
    EXPECT_FALSE(window.isVisible()) << "ignored before the first showing";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Once shown, a click hides the window, and a second click brings it back.
    click(window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isMinimized()) << "hidden, not minimised";
    EXPECT_TRUE(window.tray()->icon()->isVisible());
    click(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(TrayHosted, CloseToTrayItemThenClosingHides)
{
    TMain window;
    window.show();
    window.resize(650, 450);
    // The tray menu item also moves the Settings page's radio group, so both show the same choice.
    window.tray()->mnCloseToTray->trigger();
    EXPECT_EQ(window.settingsPage()->rgCloseToTray->itemIndex(), 1);
    // close is refused and the window only hides.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // AppWidth reads as 0: the window was not really closed, so no settings were saved.
    EXPECT_FALSE(reread().readInteger(kKey, "AppWidth")) << "nothing written";
}

TEST_F(TrayHosted, ExitWhileHiddenWritesTheSettings)
{
    set("CloseToTray", 1);
    TMain window;
    // Counts formClosed, which is emitted only on a real close.
    QSignalSpy closed(&window, &TMain::formClosed);
    window.show();
    window.resize(660, 460);
    EXPECT_FALSE(window.close());
    ASSERT_FALSE(window.isVisible());
    // Exit from the tray menu closes for real even while hidden: formClosed once, and the width
    // from the resize above, 660, is saved.
    window.tray()->mnExit->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(reread().readInteger(kKey, "AppWidth"), 660);
    EXPECT_EQ(reread().readInteger(kKey, "CloseToTray"), 1);
}

TEST_F(TrayHosted, MinimisingHidesIntoTheTray)
{
    TMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    // Polled, because hiding follows the minimised state change rather than happening inside
    // showMinimized.
    QTRY_VERIFY(!window.isVisible());
    click(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(TrayHosted, BalloonWithoutTitle)
{
    TMain window;
    window.show();
    std::string text = test::Cp("Обновление истории посещений завершено");
    // The text goes in through test::Cp, and the balloon must show the same characters as the
    // UTF-8 literal.
    window.shell().ShowTrayBalloon(text);
    QStringList texts;
    // The list is assigned inside the condition, so the texts from the first non-empty poll are
    // kept.
    QTRY_VERIFY(!(texts = balloonTexts()).isEmpty());
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("Обновление истории посещений завершено")}) << "no title";
}

// The program's own start puts the icon into the tray once the window has
// painted; a balloon asked for before then waits for the icon and shows at
// it.
TEST_F(TrayHosted, TheIconComesAfterTheFirstPaintWithTheBalloonsThatWaited)
{
    // AfterFirstPaint holds the tray icon back until the window has painted.
    TMain window({}, nullptr, TMain::StartUp::AfterFirstPaint);
    window.shell().ShowTrayBalloon(test::Cp("Обновление истории посещений завершено"));
    // For 200 ms without a shown window there is neither an icon nor a balloon.
    QTest::qWait(200);
    EXPECT_FALSE(window.tray()->icon()->isVisible());
    EXPECT_TRUE(balloonTexts().isEmpty());
    window.show();
    QTRY_VERIFY(window.tray()->icon()->isVisible());
    QStringList texts;
    QTRY_VERIFY(!(texts = balloonTexts()).isEmpty());
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("Обновление истории посещений завершено")});
    // Docking gives the icon a geometry only after it becomes visible, so this is polled
    // separately.
    QTRY_VERIFY(!window.tray()->icon()->geometry().isEmpty());
    QWidget* balloon = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == "QBalloonTip")
            balloon = w;
    ASSERT_NE(balloon, nullptr);
    QRect icon = window.tray()->icon()->geometry();
    // Manhattan distances between centres decide whether the balloon sits nearer the icon or the
    // window.
    EXPECT_LT((balloon->geometry().center() - icon.center()).manhattanLength(),
              (balloon->geometry().center() - window.geometry().center()).manhattanLength())
        << "at the tray icon, not at the window";
}

// The tray takes titles of 63 and texts of 255 characters at most.
TEST_F(TrayHosted, ErrorBalloonTextsAreCutToTheTraysLimits)
{
    TMain window;
    window.show();
    // A 100-character title and a 400-character text; the expected cut gives 63 T's and 255 x's.
    // contains is used because the balloon's labels hold both.
    window.tray()->showErrorBalloon(std::string(100, 'T'), std::string(400, 'x'));
    QStringList texts;
    QTRY_VERIFY(!(texts = balloonTexts()).isEmpty());
    EXPECT_TRUE(texts.contains(QString(63, 'T'))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QString(255, 'x')));
}

// Pictures of the window for a person to look at: scripts/screenshots.sh.
TEST_F(TrayHosted, Screenshots)
{
    // The folder comes from TRACEWOOD_SCREENSHOTS; without it the test is skipped, even inside the
    // tray host.
    const char* folder = std::getenv("TRACEWOOD_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "TRACEWOOD_SCREENSHOTS names no folder";
    std::filesystem::create_directories(folder);
    auto save = [folder](const QPixmap& picture, const char* name) {
        std::string file = std::string(folder) + "/" + name + ".png";
        EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
    };

    // wmdocker leaves its window to a window manager to show; there is none.
    QProcess find;
    // Each window titled exactly "Docker" is mapped so that it shows on the screen shots.
    find.start("xdotool", {"search", "--name", "^Docker$"});
    ASSERT_TRUE(find.waitForFinished(10000));
    for (const QString& id : QString::fromLatin1(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        QProcess::execute("xdotool", {"windowmap", id});

    test::MakeDatabase(data);
    {
        HistoryDatabase db;
        ASSERT_TRUE(db.OpenHistoryDatabase(data.string()));
        const char* pages[][2] = {{"https://www.example.org/", "Example Domain"},
                                  {"https://ru.wikipedia.org/wiki/Ель", "Ель - Википедия"},
                                  {"https://news.example.com/2026/05/01/story.html", "A long story about trees"}};
        // ++crc gives the three records 101, 102 and 103 as their first argument.
        int crc = 100;
        for (auto& page : pages) {
            std::string url = test::Cp(page[0]), title = test::Cp(page[1]), dt = "2026.05.01 12:00:00";
            db.InsertRecord(++crc, dt, ComposeItem(url, title, dt), static_cast<int>(url.size()), 0, 1);
        }
        db.CommitHistory();
    }
    // Two passes: the first uses the default language, the second copies English.lng into BinPath
    // first and adds "-en" to every file name.
    for (const char* language : {"", "English"}) {
        if (*language)
            std::filesystem::copy_file(std::filesystem::path(TRACEWOOD_SOURCE_DIR) / "lang" / "English.lng",
                                       bin / "English.lng", std::filesystem::copy_options::overwrite_existing);
        TMain window;
        window.resize(1000, 700);
        window.show();
        activate(window);
        std::string suffix = *language ? "-en" : "";
        for (auto [page, name] : {std::pair{window.tsHistory, "history"}, std::pair{window.tsService, "service"},
                                  std::pair{window.tsSettings, "settings"}}) {
            // Each tab gets 150 ms to paint before it is grabbed.
            window.PageControl->setCurrentWidget(page);
            QTest::qWait(150);
            save(window.grab(), ("tab-" + std::string(name) + suffix).c_str());
        }
        QLineEdit* dataPath = window.settingsPage()->eDataPath;
        // The tooltip is shown by hand just below the DataPath box. Its widget, of class
        // QTipLabel, is grabbed on its own and on the whole screen.
        QToolTip::showText(dataPath->mapToGlobal(QPoint(20, dataPath->height())), dataPath->toolTip(), dataPath);
        QTest::qWait(300);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == "QTipLabel")
                save(w->grab(), ("hint" + suffix).c_str());
        save(window.screen()->grabWindow(0), ("desktop" + suffix).c_str());
        QToolTip::hideText();
        // The icon's area is widened by 4 pixels on each side, then the grab is scaled four times.
        QRect icon = window.tray()->icon()->geometry().adjusted(-4, -4, 4, 4);
        save(window.screen()->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height()).scaled(icon.size() * 4),
             ("tray-icon" + suffix).c_str());

        TConfirm* confirm = window.confirmWindow();
        confirm->prepare(test::Cp("Удалить выбранные ссылки из истории посещений?\r\nСтраницы останутся в кэше."),
                         false);
        confirm->show();
        QTest::qWait(150);
        save(confirm->grab(), ("confirm" + suffix).c_str());
        confirm->close();

        // The tray menu pops up at a fixed point, since no click on the icon opens it.
        window.tray()->menuTray->popup(QPoint(200, 200));
        QTest::qWait(150);
        save(window.tray()->menuTray->grab(), ("tray-menu" + suffix).c_str());
        window.tray()->menuTray->close();
        window.close();
    }
}

}  // namespace
}  // namespace tw

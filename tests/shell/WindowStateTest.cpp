// Window state, priority and tabs on a desktop without a notification area
// (the offscreen platform): hiding falls back to minimising.
#include "app/ServiceInfo.h"
#include "app/TrayIcon.h"
#include "common/Text.h"
#include "history/HistoryRecord.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/ProgramDirectory.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"
#include "ShellFixture.h"
#include "support/Widgets.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

namespace tw {
namespace {

class WindowStateTest : public test::ShellFixture {
protected:
    // Emits the tray icon's activated signal directly with Trigger, the reason a plain click
    // gives, so no real notification area is needed.
    static void click(TMain& window) { emit window.tray()->icon()->activated(QSystemTrayIcon::Trigger); }
    // The hint is split at line breaks; the tests expect three lines: the program name, the
    // application line and the priority class.
    static QStringList hintLines(TMain& window) { return window.tray()->hint().split(QLatin1Char('\n')); }
};

TEST_F(WindowStateTest, WithoutATrayHidingMinimises)
{
    // Everything below relies on there being no tray here; with one, the close would hide the
    // window instead of minimising it.
    ASSERT_FALSE(TrayIcon::Available());
    set("CloseToTray", 1);
    TMain window;
    window.show();
    // close() answers false because the close is refused, and with nowhere to hide the window goes
    // to the taskbar as a minimised window.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.isVisible()) << "the taskbar entry stays";
    click(window);
    EXPECT_FALSE(window.isMinimized()) << "a click brings it back";
    EXPECT_TRUE(window.isVisible());
}

// The icon compiled into the program, the same in the title bar and the
// tray, drawn at every size: a disc whose corners stay clear.
TEST_F(WindowStateTest, WindowAndTrayShowTheProgramsIcon)
{
    TMain window;
    // The title bar's icon and the tray's icon go through the same checks.
    const QIcon icons[] = {window.windowIcon(), window.tray()->icon()->icon()};
    for (const QIcon& icon : icons) {
        for (int size : {16, 32, 64, 256}) {
            SCOPED_TRACE(size);
            // ASSERT rather than EXPECT, so the pixel reads below never fall outside the image.
            QImage image = icon.pixmap(size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a clear corner";
            // Sampled at an eighth of the width and half the height, e.g. (8, 32) at size 64: left
            // of centre, where the disc must already be fully opaque.
            QColor disc = image.pixelColor(size / 8, size / 2);
            EXPECT_EQ(disc.alpha(), 255);
            EXPECT_GT(disc.green(), disc.red()) << "the green disc";
        }
    }
}

TEST_F(WindowStateTest, TrayClickBeforeTheFirstShowingIsIgnored)
{
    TMain window;
    // Before the window has ever been shown, a click must not bring it up.
    click(window);
    EXPECT_FALSE(window.isVisible());
    window.show();
    // Once shown, a click toggles the window, so the visible window goes to minimised.
    click(window);
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(WindowStateTest, StayOnTopToggles)
{
    TMain window;
    window.show();
    QAction* item = window.tray()->mnStayOnTop;
    EXPECT_FALSE(item->isChecked());
    // Each trigger flips the action's tick and the stay-on-top flag together.
    item->trigger();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(item->isChecked());
    // Changing window flags hides a Qt widget, so visibility is checked after each toggle.
    EXPECT_TRUE(window.isVisible());
    item->trigger();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(window.isVisible());
}

// The tray item and the Settings page's radio group show the same choice.
TEST_F(WindowStateTest, CloseToTrayItemChoosesTheRadioGroupsItem)
{
    TMain window;
    window.show();
    QAction* item = window.tray()->mnCloseToTray;
    RadioGroup* group = window.settingsPage()->rgCloseToTray;
    ASSERT_FALSE(item->isChecked());
    // The sync runs both ways: the tray item sets the radio group and the setting here, and the
    // radio group clears the item below.
    item->trigger();
    EXPECT_EQ(group->itemIndex(), 1);
    EXPECT_EQ(window.settings().CloseToTray, 1);
    // The setting takes effect at once, without a restart.
    EXPECT_FALSE(window.close()) << "closing now hides";
    group->setItemIndex(0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(window.settings().CloseToTray, 0);
}

TEST_F(WindowStateTest, CloseToTrayItemIsTickedAtStartFromTheSetting)
{
    set("CloseToTray", 1);
    TMain window;
    // Checked before show(), so the tick comes from the setting read at construction.
    EXPECT_TRUE(window.tray()->mnCloseToTray->isChecked());
}

TEST_F(WindowStateTest, ExitWritesTheSettingsEvenWithCloseToTray)
{
    set("CloseToTray", 1);
    TMain window;
    // Exit must emit formClosed exactly once even though an ordinary close would only hide.
    QSignalSpy closed(&window, &TMain::formClosed);
    window.show();
    // A size the test chose, so the written AppWidth can only come from this window.
    window.resize(640, 480);
    window.tray()->mnExit->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.count(), 1);
    // reread() reads the settings file again, so these values are what Exit actually wrote.
    EXPECT_EQ(reread().readInteger(kKey, "AppWidth"), 640);
    EXPECT_EQ(reread().readInteger(kKey, "CloseToTray"), 1);
}

// The hint's last line states the class in force, read back from the
// kernel: a refused change shows as what it is.
TEST_F(WindowStateTest, TrayHintFollowsThePriority)
{
    // With the hint texts and a database both present, the hint has all three lines filled.
    writeHintTexts();
    test::MakeDatabase(data);
    TMain window;
    window.show();
    EXPECT_EQ(hintLines(window), (QStringList{"Tracewood", "App line", "Normal"}));

    window.shell().LowerPriority();
    // Whether lowering worked depends on the process's privileges, so the expectations branch on
    // the class read back.
    bool idle = ProcessPriority::instance().current() == PriorityClass::Idle;
    EXPECT_EQ(hintLines(window).last(), idle ? "Low" : "Normal");
    // Idle is reached only where the nice value may later go back to 0.
    EXPECT_EQ(idle, ProcessPriority::mayLowerNiceTo(0)) << "lowered exactly where it can be restored";
    EXPECT_TRUE(idle || ProcessPriority::instance().ioPriorityIdle())
        << "without the privilege, the I/O priority goes down instead";

    window.shell().setScanRunning(true);  // a rescan runs
    window.shell().RestorePriority();
    // While a scan runs, RestorePriority leaves the lowered class in force.
    EXPECT_EQ(hintLines(window).last(), idle ? "Low" : "Normal") << "kept low during a rescan";
    window.shell().setScanRunning(false);
    // Ending the scan restores the class and the I/O priority itself, with no further
    // RestorePriority call.
    EXPECT_EQ(hintLines(window).last(), "Normal");
    EXPECT_FALSE(ProcessPriority::instance().ioPriorityIdle()) << "the I/O priority comes back too";

    // With the automatic lowering set to its first item, LowerPriority changes nothing.
    window.settingsPage()->rgAutoLowPriority->setItemIndex(0);
    window.shell().LowerPriority();
    EXPECT_EQ(ProcessPriority::instance().current(), PriorityClass::Normal);
    EXPECT_EQ(hintLines(window).last(), "Normal");
}

TEST_F(WindowStateTest, TrayHintBeforeAnyLanguage)
{
    TMain window;
    // With no language loaded the last two lines are empty, but the hint still has three lines.
    EXPECT_EQ(hintLines(window), (QStringList{"Tracewood", "", ""}));
}

TEST_F(WindowStateTest, ServiceTabShowsTheCountersAndTheCaption)
{
    test::MakeDatabase(data);
    TMain window;
    window.show();
    std::string dt = "2026.01.02 03:04:05";
    // The two records differ only in the title and the last argument; the Service tab counts one
    // record but two files, each padded to eight digits.
    window.database().InsertRecord(1, dt, ComposeItem("http://a/", "A", dt), 9, 0, 1);
    window.database().InsertRecord(2, dt, ComposeItem("http://b/", "", dt), 9, 0, 0);
    // A suffix is put in the title before each tab switch, so the test can see the switch reset it
    // to the bare name.
    window.setWindowTitle("Tracewood - page");
    window.PageControl->setCurrentWidget(window.tsService);
    EXPECT_EQ(window.windowTitle(), "Tracewood");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eRecordCount")->text(), "00000001");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFileCount")->text(), "00000002");
    window.setWindowTitle("Tracewood - page");
    window.PageControl->setCurrentWidget(window.tsSettings);
    EXPECT_EQ(window.windowTitle(), "Tracewood");
}

// Opens nothing: records what the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop was asked to open, in the order asked.
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(WindowStateTest, InformationLinksOpenThePagesBesideTheProgram)
{
    UrlRecorder recorder;
    // Routes QDesktopServices::openUrl for file URLs to recorder.open; the slot is named as a
    // string, which is why the class has Q_OBJECT and the moc file is included.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    TMain window;
    window.show();
    window.PageControl->setCurrentWidget(window.tsService);
    // The window already reported the absent database at start, so only messages added by the
    // clicks count.
    size_t messagesBefore = dialogs->messages.size();  // the missing database's
    for (const char* name : {"lHomePage", "lAboutPage"}) {
        auto* link = window.findChild<QLabel*>(name);
        ASSERT_TRUE(link) << name;
        QTest::mouseClick(link, Qt::LeftButton);
    }
    // Unset before the ASSERTs, because a failing ASSERT returns and destroys the recorder while
    // it would still be registered.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.opened.size(), 2u);
    EXPECT_EQ(recorder.opened[0].toLocalFile().toStdString(), ProgramDirectory() + ServiceInfo::kHomePage);
    EXPECT_EQ(recorder.opened[1].toLocalFile().toStdString(), ProgramDirectory() + ServiceInfo::kAboutPage);
    for (const QUrl& url : recorder.opened)
        EXPECT_TRUE(test::ReadFile(url.toLocalFile().toStdString()).find("<html") != std::string::npos);
    EXPECT_EQ(dialogs->messages.size(), messagesBefore);
}

TEST_F(WindowStateTest, MissingPageIsReported)
{
    ServiceInfo::OpenPage("doc/no-such-page.html");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // The message names the file, followed directly by '>'.
    EXPECT_NE(dialogs->messages[0].find("no-such-page.html>"), std::string::npos);
}

}  // namespace
}  // namespace tw

#include "WindowStateTest.moc"

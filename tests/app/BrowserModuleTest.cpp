// The window without its browser module: the web engine comes in a module
// loaded after the first paint, and a module that cannot be loaded leaves a
// working window whose browser area says why it is empty.
#include "app/LayoutController.h"
#include "app/TMain.h"
#include "app/TViewSettings.h"
#include "history/HistoryQuery.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"
#include "viewer/BrowserModule.h"
#include "viewer/ui/ViewerController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Each test gets the page() helper and the cache and data folders from WindowFixture; this class
// adds nothing to them.
class BrowserModuleTest : public test::WindowFixture {};

TEST_F(BrowserModuleTest, AModuleThatCannotBeLoadedLeavesAWorkingWindowThatSaysWhy)
{
    page("http://alpha.example.ru/a.html", "Alpha", 1700000100);
    page("http://beta.example.ru/b.html", "Beta", 1700000200);
    std::string out;
    // The scan fills the database from the two cached pages so that the window has exactly two
    // rows; on failure the command's output is printed.
    ASSERT_EQ(test::RunCli(cache, data.string(), "scan", &out), 0) << out;
    // The page text view is asked for at start, so the test can see that it is refused when there
    // is no browser.
    Registry::user().writeInteger(SettingsStore::kKey, "CacheFileAsText", 1);
    fs::path folder = test::MakeTempDir("module");
    // A file with the module's name but text for content, for the "not a library" case.
    test::WriteFile(folder / kBrowserModuleName, "not a library");
    struct Case {
        const char* what;
        fs::path file;
        const char* reason;
    };
    // Three ways the load can fail, each with the file tried and a piece of text that its notice
    // must contain.
    const Case cases[] = {
        {"missing", folder / "gone" / kBrowserModuleName, "No such file"},
        {"not a library", folder / kBrowserModuleName, "too short"},
        {"a library without the factory", test::BinDir() / "libUrlCvt.so", kBrowserFactoryName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With AfterFirstPaint the browser is created only after show(), so the module file set on
        // the next line is the one that gets loaded.
        TMain window({}, nullptr, TMain::StartUp::AfterFirstPaint);
        window.viewer().setBrowserModuleFile(fromFsPath(c.file));
        bool completed = false;
        QObject::connect(&window, &TMain::startCompleted, [&] { completed = true; });
        window.show();
        // Nothing is checked until start-up reports that it is done, or until 15000 ms have
        // passed.
        ASSERT_TRUE(WaitUntil([&] { return completed; }, 15000));

        EXPECT_EQ(window.viewer().browser(), nullptr);
        auto* notice = test::Child<QLabel>(window, "lBrowserMissing");
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->text().contains(QString::fromStdString(c.file.string()))) << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(QString::fromLatin1(c.reason))) << notice->text().toStdString();
        EXPECT_FALSE(test::Child<QPlainTextEdit>(window, "eCacheFileAsText")->isVisible()) << "no page text either";
        // The option read from the settings ends up unchecked because the page text view was
        // refused.
        EXPECT_FALSE(window.layout().viewSettings()->cbCacheFileAsText->isChecked());

        // The history and the filter work without the browser.
        ASSERT_NE(window.query(), nullptr);
        EXPECT_EQ(window.query()->rows().size(), 2u);
        auto* filter = test::Child<QComboBox>(window, "eFilter");
        filter->setFocus();
        // Typing "beta" into the filter leaves only the second page's row.
        QTest::keyClicks(filter, "beta");
        ASSERT_TRUE(test::WaitForTypedFilter(window));
        ASSERT_EQ(window.query()->rows().size(), 1u);
        EXPECT_EQ(window.query()->rows().url(0), "http://beta.example.ru/b.html");

        // Off and on again: tried once more, one notice.
        test::Trigger(window, "cbSwitchWebBrowser");
        EXPECT_TRUE(window.findChildren<QLabel*>(QStringLiteral("lBrowserMissing")).isEmpty());
        test::Trigger(window, "cbSwitchWebBrowser");
        EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("lBrowserMissing")).size(), 1);
        EXPECT_EQ(window.viewer().browser(), nullptr);
    }
}

}  // namespace
}  // namespace tw

// Pages and cache files handed to the external browser: a recording script
// stands in for it and writes down the arguments of every start. Also what
// the browser half does while the embedded browser is switched off.
#include "app/TMain.h"
#include "history/HistoryQuery.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "support/WorkHold.h"
#include "support/WindowFixture.h"
#include "viewer/ui/ViewerController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

namespace tw {
namespace {

namespace fs = std::filesystem;

// Each test opens a window whose external browser is a shell script. The script appends one line
// per start to a record file, so the tests read back how many arguments each start received and
// what the first one was.
class ExternalBrowserTest : public test::WindowFixture {
protected:
    // The embedded browser is switched off in the registry before any window is built, so each
    // window reads these two values when it starts.
    void SetUp() override
    {
        WindowFixture::SetUp();
        fs::path folder = test::MakeTempDir("browser");
        record = folder / "starts.txt";
        script = folder / "my browser.sh";
        // Each start appends "$#|$1" and a line break to the record. A target handed over as a
        // single word therefore reads "1|target", and any splitting by the shell shows up as a
        // count above 1.
        test::WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record.string() + "'\n");
        // The script must be executable to be started. Its own name contains a blank, so the
        // program's path must also reach the system as one piece.
        fs::permissions(script, fs::perms::owner_all);
        Registry::user().writeInteger(SettingsStore::kKey, "EmbeddedWebBrowser", 0);
        Registry::user().writeString(SettingsStore::kKey, "BrowserFileName", script.string());
    }
    std::vector<std::string> starts(size_t expected)
    {
        // The wait gives up after 10 s without failing. The caller gets whatever lines exist by
        // then, and its size assertions catch starts that are missing or extra.
        test::WaitUntil([&] { return lines().size() >= expected; }, 10000);
        return lines();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        // A missing record file means no start has written anything yet.
        if (!fs::exists(record))
            return out;
        std::string text = test::ReadFile(record);
        // Only pieces that end in a line break are kept, so a line that a running script has only
        // half written is not counted yet.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }

    fs::path record;
    fs::path script;
};

TEST_F(ExternalBrowserTest, TargetsArriveAsOneArgument)
{
    TMain window;
    // The path contains blanks, a semicolon, a command substitution and single quotes. If any of
    // these reached a shell unquoted, the record would show more than one argument or a stray file
    // would be created.
    std::string file = cache + "some folder/a page; $(touch x) 'q'.html";
    window.viewer().OpenInExternalBrowser(file);
    window.viewer().OpenInExternalBrowser("http://news.example.ru/a b?x=1&y=2");
    auto got = starts(2);
    ASSERT_EQ(got.size(), 2u);
    // The two browsers run side by side: either may record itself first.
    auto started = [&got](const std::string& line) { return std::count(got.begin(), got.end(), line); };
    EXPECT_EQ(started("1|" + file), 1) << "a cache path stays one argument";
    EXPECT_EQ(started("1|http://news.example.ru/a b?x=1&y=2"), 1) << "an address goes unquoted";
}

TEST_F(ExternalBrowserTest, FiveSelectedRowsStartItFiveTimesAndTheGridStays)
{
    // The six pages get modification times one second apart, so site5 has the latest time.
    for (int i = 0; i < 6; ++i)
        page("http://site" + std::to_string(i) + ".example.ru/", "Page " + std::to_string(i), 1700000000 + i);
    TMain window;
    window.show();
    window.bRescanClick();
    test::WaitForWork(window);
    ASSERT_EQ(window.query()->rows().size(), 6u);
    window.query()->setCurrentRow(3);
    // Row 3 is current but not among the selected rows. Each selected row starts the browser once,
    // and the test expects the first recorded start to be site5's address.
    window.viewer().OpenSelectedRowsExternally({0, 1, 2, 4, 5});
    auto got = starts(5);
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "1|http://site5.example.ru/");
    EXPECT_EQ(window.query()->currentRow(), 3);
}

TEST_F(ExternalBrowserTest, CacheFilesNeedABrowserProgram)
{
    TMain window;
    // A name made only of blanks counts as no browser program at all.
    window.settings().BrowserFileName = "  ";
    std::string upper = cache;
    // The cache path is upper-cased so that the target matches the cache folder only when letter
    // case is ignored.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    window.viewer().OpenInExternalBrowser(upper + "page.html");
    ASSERT_EQ(dialogs->messages.size(), 1u) << "a path in other letter case still counts as a cache file";
    EXPECT_EQ(dialogs->messages[0], Msg("Msg.DefineBrowserFileName"));
    // Asking for a browser name does not start anything, so no line is recorded.
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

class BrowserOffTest : public test::WindowFixture {};

// Without the embedded browser there is no page text view: asking for it
// says why (not while the window starts) and leaves it off; F5 does nothing.
TEST_F(BrowserOffTest, PageTextNeedsTheBrowserAndNothingIsRequested)
{
    // The page text view is switched on in the settings while the embedded browser is off, so
    // start-up has to untick it without showing a message.
    Registry::user().writeInteger(SettingsStore::kKey, "EmbeddedWebBrowser", 0);
    Registry::user().writeInteger(SettingsStore::kKey, "CacheFileAsText", 1);
    TMain window;
    window.show();
    EXPECT_TRUE(dialogs->messages.empty()) << "only unticked at start-up";
    EXPECT_FALSE(window.viewer().setPageTextShown(true, false));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // The message has to name the Ctrl+H key.
    EXPECT_NE(dialogs->messages[0].find(cp("Ctrl+H")), std::string::npos);
    EXPECT_EQ(window.viewer().browser(), nullptr);
    // With no browser, navigating shows nothing and records no URL.
    window.viewer().NavigateTo("http://news.example.ru/", true);
    EXPECT_TRUE(window.viewer().shownUrl().empty());
}

}  // namespace
}  // namespace tw

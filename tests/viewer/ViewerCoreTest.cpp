// The viewer's plain logic: the address bar's pairs, the engine's registry
// values, the page text of a cache file and the external browser's plan.
#include "platform/Registry.h"
#include "settings/RecentLists.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"
#include "viewer/EngineRegistry.h"
#include "viewer/ExternalBrowser.h"
#include "viewer/NavigationGate.h"
#include "viewer/PageTextFile.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(RecentPages, AddMovesThePairToTheTopAndRemoveKeepsTheListsAligned)
{
    RecentPages pages = RecentPages::fromSetting("1:http://a/,2:http://b/,c.example.ru/");
    EXPECT_TRUE(pages.add("  c.example.ru/ ", "3"));
    EXPECT_EQ(pages.urls, (std::vector<std::string>{"c.example.ru/", "http://a/", "http://b/"}));
    EXPECT_EQ(pages.crcs, (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_FALSE(pages.add("   ", "9"));
    EXPECT_FALSE(pages.remove("http://A/")) << "exact, case-sensitive";
    EXPECT_TRUE(pages.remove("http://a/"));
    EXPECT_EQ(pages.toSetting(), "3:c.example.ru/,2:http://b/");
}

TEST(EngineRegistry, OfflineValueIsRepairedAndTheTokenComesAndGoes)
{
    test::UseFreshRegistry();
    Registry& r = Registry::user();
    EXPECT_FALSE(IsOfflineMode(r));
    EXPECT_EQ(r.readInteger(kInternetSettingsKey, "GlobalUserOffline"), 0) << "a missing value is written as 0";
    r.writeString(kInternetSettingsKey, "GlobalUserOffline", "1");
    EXPECT_FALSE(IsOfflineMode(r)) << "not an integer";
    EXPECT_EQ(r.readInteger(kInternetSettingsKey, "GlobalUserOffline"), 0);
    r.writeInteger(kInternetSettingsKey, "GlobalUserOffline", 1);
    EXPECT_TRUE(IsOfflineMode(r));

    RemoveUserAgentToken(r, false);
    EXPECT_FALSE(r.keyExists(kPostPlatformKey)) << "removing never creates the key";
    AddUserAgentToken(r);
    EXPECT_EQ(r.readString(kPostPlatformKey, "Tracewood"), "");
    RemoveUserAgentToken(r, true);
    EXPECT_TRUE(UserAgentTokenPresent(r)) << "kept by NotRemoveUserAgent";
    RemoveUserAgentToken(r, false);
    EXPECT_FALSE(UserAgentTokenPresent(r));
}

TEST(NavigationGate, OneNavigationPerCompletedDocumentAndNoFrames)
{
    NavigationGate gate;
    EXPECT_TRUE(gate.pass(true)) << "open at start";
    EXPECT_FALSE(gate.pass(true)) << "a redirect before the document completed";
    gate.documentComplete();
    EXPECT_FALSE(gate.pass(false)) << "frames never navigate on their own";
    EXPECT_TRUE(gate.pass(true)) << "the user's click";
    EXPECT_FALSE(gate.pass(true)) << "a second click while loading";
    gate.allowNext();
    EXPECT_TRUE(gate.pass(true)) << "the program's own navigation";
}

TEST(PageTextFile, BytesAsStoredUpToTheFirstZeroAndTheLimit)
{
    auto dir = test::MakeTempDir("text");
    test::WriteFile(dir / "page", "<p>\xe0\xe1\r\nline</p>");
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "page").string()), "<p>\xe0\xe1\r\nline</p>");
    test::WriteFile(dir / "packed", std::string("\x1f\x8b\x08\x00rest", 8));
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "packed").string()), "\x1f\x8b\x08");
    test::WriteFile(dir / "big", std::string(5000, 'x'));
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "big").string(), 1000).size(), 1000u);
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "missing").string()), "");
}

TEST(ExternalBrowser, PlanFollowsTheBrowserSettingAndTheCachePath)
{
    const std::string cache = "/home/me/.cache/brimstash/";
    struct Case {
        std::string target, browser;
        ExternalLaunch::Kind kind;
    } cases[] = {
        {"http://a.example.ru/", "", ExternalLaunch::Kind::DefaultHandler},
        {"/home/me/.cache/brimstash/a/b.html", "", ExternalLaunch::Kind::NeedBrowser},
        {"/HOME/ME/.cache/Brimstash/a/b.html", " ", ExternalLaunch::Kind::NeedBrowser},
        {"/home/me/.cache/brimstash/a b/c.html", " /usr/bin/firefox ", ExternalLaunch::Kind::Program},
        {"http://a.example.ru/?q=1&r=2", "/opt/My Browser/run", ExternalLaunch::Kind::Program},
    };
    for (const Case& c : cases) {
        ExternalLaunch launch = PlanExternalLaunch(c.target, cache, c.browser);
        EXPECT_EQ(launch.kind, c.kind) << c.target;
        EXPECT_EQ(launch.argument, c.target);
    }
    EXPECT_EQ(PlanExternalLaunch("x", cache, " /usr/bin/firefox ").program, "/usr/bin/firefox");
}

}  // namespace
}  // namespace tw

// The viewer's plain logic: the address bar's pairs, the engine's registry
// values, the page text of a cache file and the external browser's plan.
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/Registry.h"
#include "settings/RecentLists.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"
#include "viewer/EngineProxy.h"
#include "viewer/EngineRegistry.h"
#include "viewer/ExternalBrowser.h"
#include "viewer/NavigationGate.h"
#include "viewer/PageTextFile.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(RecentPages, AddMovesThePairToTheTopAndRemoveKeepsTheListsAligned)
{
    // The setting is a comma-separated list of crc:url pairs. The last piece has no colon.
    RecentPages pages = RecentPages::fromSetting("1:http://a/,2:http://b/,c.example.ru/");
    // The URL is trimmed and then matches the existing entry. That entry moves to the top with the
    // new crc "3", so the list stays three long rather than gaining a duplicate.
    EXPECT_TRUE(pages.add("  c.example.ru/ ", "3"));
    EXPECT_EQ(pages.urls, (std::vector<std::string>{"c.example.ru/", "http://a/", "http://b/"}));
    EXPECT_EQ(pages.crcs, (std::vector<std::string>{"3", "1", "2"}));
    // A URL made only of blanks is refused and leaves both lists as they are.
    EXPECT_FALSE(pages.add("   ", "9"));
    EXPECT_FALSE(pages.remove("http://A/")) << "exact, case-sensitive";
    EXPECT_TRUE(pages.remove("http://a/"));
    // The setting is written back newest first as crc:url pairs. The removed pair has left both
    // lists at the same position.
    EXPECT_EQ(pages.toSetting(), "3:c.example.ru/,2:http://b/");
}

// Only a setting that names a host and a port reaches the engine's command
// line; anything else is left to Qt as before.
TEST(EngineProxy, TheProxySettingAsHostAndPort)
{
    struct Case {
        const char* setting;
        const char* hostPort;
    };
    // Only a host, a colon and a port of digits from 1 to 65535 are accepted. Surrounding blanks
    // are trimmed and a bracketed IPv6 host is kept. An empty host, an empty or zero port,
    // anything after the port and extra words all give an empty result.
    for (const Case& c : std::vector<Case>{{"127.0.0.1:8080", "127.0.0.1:8080"},
                                           {"  proxy.lan:3128 ", "proxy.lan:3128"},
                                           {"[::1]:8080", "[::1]:8080"},
                                           {"", ""},
                                           {"127.0.0.1", ""},
                                           {":8080", ""},
                                           {"host:", ""},
                                           {"host:0", ""},
                                           {"host:65536", ""},
                                           {"host:80 --no-sandbox", ""},
                                           {"host:8x", ""},
                                           {"evil --no-sandbox x:80", ""}})
        EXPECT_EQ(ProxyHostPort(c.setting), c.hostPort) << c.setting;
    // The accepted host:port is put into the engine's switches as an http proxy, with loopback
    // taken off the bypass list.
    EXPECT_EQ(EngineProxySwitches("127.0.0.1:8080"),
              "--proxy-server=http://127.0.0.1:8080 --proxy-bypass-list=<-loopback>");
}

TEST(EngineRegistry, OfflineValueIsRepairedAndTheTokenComesAndGoes)
{
    test::UseFreshRegistry();
    Registry& r = Registry::user();
    // Reading the offline flag when it is missing also writes it back as 0.
    EXPECT_FALSE(IsOfflineMode(r));
    EXPECT_EQ(r.readInteger(kInternetSettingsKey, "GlobalUserOffline"), 0) << "a missing value is written as 0";
    // A string "1" is not taken as offline. The check replaces it with the integer 0, and only a
    // real integer 1 turns offline mode on.
    r.writeString(kInternetSettingsKey, "GlobalUserOffline", "1");
    EXPECT_FALSE(IsOfflineMode(r)) << "not an integer";
    EXPECT_EQ(r.readInteger(kInternetSettingsKey, "GlobalUserOffline"), 0);
    r.writeInteger(kInternetSettingsKey, "GlobalUserOffline", 1);
    EXPECT_TRUE(IsOfflineMode(r));

    // Removing the token when its key does not exist does nothing and does not create the key.
    RemoveUserAgentToken(r, false);
    EXPECT_FALSE(r.keyExists(kPostPlatformKey)) << "removing never creates the key";
    AddUserAgentToken(r);
    EXPECT_EQ(r.readString(kPostPlatformKey, "Tracewood"), "");
    // When the first argument is true, removal leaves the token in place. When it is false, the
    // token goes.
    RemoveUserAgentToken(r, true);
    EXPECT_TRUE(UserAgentTokenPresent(r)) << "kept by NotRemoveUserAgent";
    RemoveUserAgentToken(r, false);
    EXPECT_FALSE(UserAgentTokenPresent(r));
}

TEST(NavigationGate, OneNavigationPerCompletedDocumentAndNoFrames)
{
    NavigationGate gate;
    // The gate lets one navigation through, then shuts until documentComplete. A pass with false
    // is refused even while the gate is open.
    EXPECT_TRUE(gate.pass(true)) << "open at start";
    EXPECT_FALSE(gate.pass(true)) << "a redirect before the document completed";
    gate.documentComplete();
    EXPECT_FALSE(gate.pass(false)) << "frames never navigate on their own";
    EXPECT_TRUE(gate.pass(true)) << "the user's click";
    EXPECT_FALSE(gate.pass(true)) << "a second click while loading";
    // allowNext opens the gate for one pass even though no document has completed since the last
    // one.
    gate.allowNext();
    EXPECT_TRUE(gate.pass(true)) << "the program's own navigation";
}

// The page decoded as the title reader decodes it: a byte-order mark, the
// charset recorded beside the file, a declaration in its first bytes, a
// guess, Windows-1251; compressed pages are decompressed; the text is
// capped and ends at a zero byte.
TEST(PageTextFile, ThePageDecodedAsTheTitleReaderDecodesItAndDecompressed)
{
    auto dir = test::MakeTempDir("text");
    const QString russian = QString::fromUtf8("Привет");
    const std::string koi = "\xf0\xd2\xc9\xd7\xc5\xd4";
    const QString sentence = QString::fromUtf8("Погода сегодня хорошая, новости дня и курс рубля.");
    // The Windows-1251 sentence is converted from UTF-8 when the test runs, so the expected text
    // and the bytes come from the same source.
    const std::string cp1251Sentence = CodePage("CP1251").fromUtf8(sentence.toStdString());
    struct Case {
        const char* what;
        std::string bytes;
        std::string recorded;  // the charset beside the file
        QString expected;
    };
    const Case cases[] = {
        {"the code page", "<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>", "", "<p>" + russian + "</p>"},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>", "",
         "<p>" + russian + "</p>"},
        {"a meta declaration", "<meta charset=\"utf-8\"><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>", "",
         "<meta charset=\"utf-8\"><p>" + russian + "</p>"},
        {"an http-equiv declaration of KOI8-R", "<meta http-equiv=Content-Type content='text/html; CHARSET=koi8-r'>" + koi,
         "", "<meta http-equiv=Content-Type content='text/html; CHARSET=koi8-r'>" + russian},
        {"the charset the server sent", "<p>" + koi + "</p>", "koi8-r", "<p>" + russian + "</p>"},
        {"the server's charset before the page's", "<meta charset=windows-1251><p>" + koi + "</p>", "KOI8-R",
         "<meta charset=windows-1251><p>" + russian + "</p>"},
        {"a text in the page is no declaration", "<p>display_charset=UTF-8 \xcf\xf0\xe8\xe2\xe5\xf2</p>", "",
         "<p>display_charset=UTF-8 " + russian + "</p>"},
        {"an unknown charset, guessed", "<meta charset=x-nothing>" + cp1251Sentence, "",
         "<meta charset=x-nothing>" + sentence},
        {"a zero byte", std::string("ab\0cd", 5), "", "ab"},
    };
    for (const Case& c : cases) {
        test::WriteFile(dir / "page", c.bytes);
        // The charset is set on every case. Since the file path is reused, this keeps one case's
        // recorded charset from carrying into the next.
        ASSERT_TRUE(SetRecordedCharset((dir / "page").string(), c.recorded));
        EXPECT_EQ(ReadPageText(dir.string(), (dir / "page").string()), c.expected) << c.what;
    }

    std::string html = "<title>\xcf\xf0\xe8\xe2\xe5\xf2</title>";
    test::WriteCompressedPage((dir / "packed").string(), html);
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "packed").string()), "<title>" + russian + "</title>") << "decompressed";

    test::WriteFile(dir / "big", std::string(5000, 'x'));
    // From a file of 5000 characters, a cap of 1000 returns exactly 1000.
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "big").string(), 1000).size(), 1000) << "capped";
    // Both a missing file and a folder give a null string rather than an error.
    EXPECT_EQ(ReadPageText(dir.string(), (dir / "missing").string()), QString());
    EXPECT_EQ(ReadPageText(dir.string(), dir.string()), QString()) << "a folder is not read";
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
    // For every case the argument is the target unchanged, with no quoting added. An address with
    // no browser set goes to the default handler. A cache path, matched without regard to letter
    // case, needs a browser set, and one made of blanks does not count. A browser that is set is
    // always used as the program.
    for (const Case& c : cases) {
        ExternalLaunch launch = PlanExternalLaunch(c.target, cache, c.browser);
        EXPECT_EQ(launch.kind, c.kind) << c.target;
        EXPECT_EQ(launch.argument, c.target);
    }
    // The program path is trimmed of the blanks around it.
    EXPECT_EQ(PlanExternalLaunch("x", cache, " /usr/bin/firefox ").program, "/usr/bin/firefox");
}

}  // namespace
}  // namespace tw

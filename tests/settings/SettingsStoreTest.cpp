/*
 * Tests SettingsStore reading settings from and writing them to a file-backed registry. It also
 * covers the machine defaults, the language choice, the recent-page list format and the settings
 * table. Each fixture test gets a fresh registry file and temporary bin, cache and data folders.
 * ReadSettings fails unless all three folders exist, so most tests store them first with
 * storeDirectories(). Values that are missing, empty or of the wrong type take the value from
 * SettingsDefaults.
 */
#include "lang/LanguageList.h"
#include "platform/Registry.h"
#include "settings/RecentLists.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw {
namespace {

using test::Cp;

// All values are read and written under this key.
constexpr const char* kKey = SettingsStore::kKey;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry file's path is kept so a test can open a separate Registry on it and see
        // what reached the file.
        registryFile = test::UseFreshRegistry();
        dialogs = &test::ScriptedDialogs::Install();
        bin = test::MakeTempDir("bin");
        cache = test::MakeTempDir("cache");
        data = test::MakeTempDir("data");
        // The false variant; the true one differs, for example DBGridWidth 474.
        defaults = SettingsDefaults::forThisMachine(false);
    }

    // Stores the three working directories so that reading succeeds.
    void storeDirectories()
    {
        Registry& r = Registry::user();
        r.writeString(kKey, "BinPath", bin.string());
        r.writeString(kKey, "CachePath", cache.string());
        r.writeString(kKey, "DataPath", data.string());
    }

    bool read() { return SettingsStore(Registry::user()).ReadSettings(settings, defaults); }

    std::filesystem::path registryFile, bin, cache, data;
    test::ScriptedDialogs* dialogs = nullptr;
    SettingsDefaults defaults;
    Settings settings;
};

TEST_F(SettingsStoreTest, FirstStartTakesEveryDefaultAndCreatesTheKey)
{
    // The defaults point at the temporary folders so a first start finds them. BinPath and
    // DataPath come back with a trailing slash.
    defaults.BinPath = bin.string();
    defaults.CachePath = cache.string() + "/";
    defaults.DataPath = data.string();
    ASSERT_TRUE(read());

    EXPECT_TRUE(Registry(registryFile).keyExists(kKey));
    EXPECT_EQ(settings.BinPath, bin.string() + "/");
    EXPECT_EQ(settings.CachePath, cache.string() + "/");
    EXPECT_EQ(settings.DataPath, data.string() + "/");
    EXPECT_EQ(settings.ExcludeExts, "js,ico,exe,rar,zip,bmp,png,jpg,css,class,java,gif,com");
    EXPECT_EQ(settings.Proxy, "127.0.0.1:8080");
    EXPECT_EQ(settings.CompressParams, "--xattrs --xattrs-include=user.* -uf \"%CacheArcFileName%\" \"%CachePath%\"");
    EXPECT_EQ(settings.DecompressParams1, "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\"");
    EXPECT_EQ(settings.DecompressParams2, "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\" \"%FileName%\"");
    EXPECT_EQ(settings.CompressExeFileName, "/usr/bin/tar");
    EXPECT_EQ(settings.DecompressExeFileName, "/usr/bin/tar");
    // These expectations depend on HOME; the default paths below depend on the XDG variables in
    // the test environment.
    EXPECT_EQ(settings.CacheArcFileName, std::string(std::getenv("HOME")) + "/brimstash.backup/Brimstash.tar");
    EXPECT_TRUE(settings.BrowserFileName.empty());
    EXPECT_TRUE(settings.ExcludeMasks.empty());
    EXPECT_EQ(settings.CloseToTray, 1);
    EXPECT_EQ(settings.AutoLowPriority, 1);
    EXPECT_EQ(settings.CheckQueue, 0);
    EXPECT_EQ(settings.CheckQueueTimeOut, 3);
    EXPECT_EQ(settings.CacheBrowserHeight, 176);
    EXPECT_EQ(settings.CacheFileAsTextHeight, 176);
    EXPECT_EQ(settings.CacheDirectoryWidth, 134);
    EXPECT_EQ(settings.DBGridWidth, 450);
    EXPECT_EQ(settings.EmbeddedWebBrowser, 1);
    EXPECT_EQ(settings.ShowDateRange, 1);
    EXPECT_EQ(settings.ShowDt, 1);
    EXPECT_EQ(settings.GroupBySite, 0);
    EXPECT_FALSE(settings.ShowCacheExplorer);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(SettingsStoreTest, LinuxDefaultsFollowTheXdgFolders)
{
    SettingsDefaults d = SettingsDefaults::forThisMachine(false);
    EXPECT_EQ(d.CachePath, std::string(std::getenv("XDG_CACHE_HOME")) + "/brimstash/");
    EXPECT_EQ(d.DataPath, std::string(std::getenv("XDG_DATA_HOME")) + "/tracewood");
    EXPECT_EQ(d.BinPath.back(), '/');
    EXPECT_EQ(SettingsDefaults::forThisMachine(true).DBGridWidth, 474);
}

TEST_F(SettingsStoreTest, FirstMissingDirectoryIsNamedAndReadingStops)
{
    struct Case {
        const char* what;
        bool binOk, cacheOk, dataOk;
        std::string expectedPath;
    };
    std::string missing = (test::TestRoot() / "missing").string();
    // The order is bin, cache, data. Only the first missing folder is reported, even when later
    // ones are missing too.
    std::vector<Case> cases = {
        {"bin missing first", false, false, false, missing + "-bin/"},
        {"cache missing", true, false, false, missing + "-cache/"},
        {"data missing", true, true, false, missing + "-data/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::UseFreshRegistry();
        dialogs->messages.clear();
        Registry& r = Registry::user();
        r.writeString(kKey, "BinPath", c.binOk ? bin.string() : missing + "-bin");
        r.writeString(kKey, "CachePath", c.cacheOk ? cache.string() : missing + "-cache");
        r.writeString(kKey, "DataPath", c.dataOk ? data.string() : missing + "-data");
        // A language file exists, so only the folder check can fail; Languages must still be empty
        // after the failure.
        test::WriteFile(bin / "English.lng", "");
        settings = Settings();
        SettingsStore store(Registry::user());
        EXPECT_FALSE(store.ReadSettings(settings, defaults));
        EXPECT_TRUE(dialogs->messages.empty()) << "the caller shows it";
        // The store keeps the error text, naming the path with a trailing slash; showing it is
        // left to the caller.
        EXPECT_EQ(store.readError(), Cp("Каталог <") + c.expectedPath + Cp("> не найден ."));
        EXPECT_TRUE(settings.Languages.empty());
    }
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongTypeOrEmptyTakeTheirDefaults)
{
    storeDirectories();
    Registry& r = Registry::user();
    // Text where an integer is expected falls back to the default: "7" gives 3 and "0" gives 1. An
    // integer where text is expected gives the default proxy.
    r.writeString(kKey, "CheckQueueTimeOut", "7");
    r.writeString(kKey, "CloseToTray", "0");
    r.writeInteger(kKey, "Proxy", 3128);
    r.writeString(kKey, "ExcludeExts", "");
    // A value of any other registry type also takes its default.
    r.writeValue(kKey, "CompressParams", Registry::OtherValue{"hex:41,00"});
    ASSERT_TRUE(read());
    EXPECT_EQ(settings.CheckQueueTimeOut, 3);
    EXPECT_EQ(settings.CloseToTray, 1);
    EXPECT_EQ(settings.Proxy, "127.0.0.1:8080");
    EXPECT_EQ(settings.ExcludeExts, defaults.ExcludeExts);
    EXPECT_EQ(settings.CompressParams, defaults.CompressParams);
}

// The unpacking templates of earlier versions unpacked into "/"; stored
// unchanged they become today's, while a template the user wrote stays his.
TEST_F(SettingsStoreTest, EarlierUnpackingTemplatesIntoTheRootAreRetired)
{
    storeDirectories();
    Registry& r = Registry::user();
    // Stored templates that unpack into "/" are replaced by the defaults on read. A template the
    // user wrote is read back unchanged.
    r.writeString(kKey, "DecompressParams1",
                  "--xattrs --xattrs-include=user.* --keep-newer-files -xf \"%CacheArcFileName%\" -C /");
    r.writeString(kKey, "DecompressParams2",
                  "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\" -C / \"%FileName%\"");
    ASSERT_TRUE(read());
    EXPECT_EQ(settings.DecompressParams1, defaults.DecompressParams1);
    EXPECT_EQ(settings.DecompressParams2, defaults.DecompressParams2);
    r.writeString(kKey, "DecompressParams1", "x \"%CacheArcFileName%\"");
    ASSERT_TRUE(read());
    EXPECT_EQ(settings.DecompressParams1, "x \"%CacheArcFileName%\"");
}

TEST_F(SettingsStoreTest, LanguageIndexRules)
{
    test::WriteFile(bin / "English.lng", "");
    test::WriteFile(bin / "Russian.lng", "");
    test::WriteFile(bin / "notes.txt", "");
    struct Case {
        const char* what;
        std::optional<int> stored;
        int defaultIndex;
        int expected;
    };
    // With two language files, 5 and -1 are out of range and fall back to the locale default; 1 is
    // kept.
    for (const Case& c : std::vector<Case>{{"stored 5 falls back to the default", 5, 0, 0},
                                           {"stored 5, Russian locale", 5, 1, 1},
                                           {"stored 1 selects the second file", 1, 0, 1},
                                           {"stored -1 falls back", -1, 1, 1},
                                           {"missing, Russian locale", std::nullopt, 1, 1},
                                           {"missing, other locale", std::nullopt, 0, 0}}) {
        SCOPED_TRACE(c.what);
        test::UseFreshRegistry();
        storeDirectories();
        if (c.stored)
            Registry::user().writeInteger(kKey, "Language", *c.stored);
        defaults.Language = c.defaultIndex;
        ASSERT_TRUE(read());
        // Only *.lng files are listed, without extension and in this order.
        EXPECT_EQ(settings.Languages, (std::vector<std::string>{"English", "Russian"}));
        EXPECT_EQ(settings.Language, c.expected);
    }
}

TEST(LanguageDefaults, RussianLocaleSelectsIndexOne)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int expected;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty value counts as unset. "C" in
    // LC_ALL gives 0 despite a Russian LANG.
    for (const Case& c : std::vector<Case>{{"", "", "ru_RU.UTF-8", 1},
                                           {"", "", "en_US.UTF-8", 0},
                                           {"", "ru_UA.UTF-8", "en_US.UTF-8", 1},
                                           {"C", "", "ru_RU.UTF-8", 0},
                                           {"", "", "", 0}}) {
        SCOPED_TRACE(std::string(c.lcAll) + "/" + c.lcMessages + "/" + c.lang);
        ::setenv("LC_ALL", c.lcAll, 1);
        ::setenv("LC_MESSAGES", c.lcMessages, 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(DefaultLanguageIndex(), c.expected);
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(ChooseLanguageIndex(0, 0, 1), -1);
    EXPECT_EQ(ChooseLanguageIndex(1, 3, 1), 0) << "a Russian locale with one language file uses that file";
}

TEST_F(SettingsStoreTest, WriteThenReadKeepsEveryValue)
{
    storeDirectories();
    ASSERT_TRUE(read());
    // Filters with Cyrillic text, a comma, quotes and an empty entry must survive the round trip.
    settings.FilterHistory = RecentFiltersToSetting({Cp("два слова"), "a,b", "say \"hi\"", ""});
    settings.UrlHistory = "\"-123:http://example.com/a b\",:http://x.org/";
    settings.ExcludeMasks = {"*.tmp", Cp("кэш/*"), "with space"};
    settings.Proxy = "  10.0.0.1:3128 \t";
    settings.CheckQueueTimeOut = 600;
    settings.AppLeft = -20;
    settings.DBGridHeightAlign = 1;
    settings.Language = -1;
    ASSERT_TRUE(SettingsStore(Registry::user()).WriteSettings(settings));

    Settings again;
    // A new Registry on the same file makes the read come from what was written to disk.
    Registry::setUser(std::make_unique<Registry>(Registry::user().file()));
    ASSERT_TRUE(SettingsStore(Registry::user()).ReadSettings(again, defaults));
    EXPECT_EQ(RecentFiltersFromSetting(again.FilterHistory),
              (std::vector<std::string>{Cp("два слова"), "a,b", "say \"hi\"", ""}));
    EXPECT_EQ(again.UrlHistory, settings.UrlHistory);
    EXPECT_EQ(again.ExcludeMasks, settings.ExcludeMasks);
    EXPECT_EQ(again.Proxy, "10.0.0.1:3128") << "text values are written trimmed";
    EXPECT_EQ(again.CheckQueueTimeOut, 600);
    EXPECT_EQ(again.AppLeft, -20);
    EXPECT_EQ(again.DBGridHeightAlign, 1);
    EXPECT_EQ(Registry::user().readInteger(kKey, "Language"), -1);
    EXPECT_FALSE(Registry::user().readValue(kKey, "NotRemoveUserAgent")) << "never written by WriteSettings";
}

TEST_F(SettingsStoreTest, NotRemoveUserAgentAndInternetSettings)
{
    SettingsStore store(Registry::user());
    EXPECT_FALSE(store.ReadNotRemoveUserAgent());
    // Reading a missing value writes 0 for it.
    EXPECT_EQ(Registry::user().readInteger(kKey, "NotRemoveUserAgent"), 0) << "written as 0 when missing";
    Registry::user().writeString(kKey, "NotRemoveUserAgent", "1");
    EXPECT_FALSE(store.ReadNotRemoveUserAgent()) << "a text value is not the integer 1";
    Registry::user().writeInteger(kKey, "NotRemoveUserAgent", 1);
    EXPECT_TRUE(store.ReadNotRemoveUserAgent());

    const std::string internet = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    Registry::user().writeInteger(internet, "EnableHttp1_1", 0);
    // Both values under this key must end up 1, even when one was 0 before.
    store.ForceHttp11InternetSettings();
    Registry reread(registryFile);
    EXPECT_EQ(reread.readInteger(internet, "EnableHttp1_1"), 1);
    EXPECT_EQ(reread.readInteger(internet, "ProxyHttp1.1"), 1);
}

TEST(RecentPagesTest, FirstColonSplitsAndMissingCrcIsKept)
{
    RecentPages pages = RecentPages::fromSetting("-123:http://a.com:8080/x,http://nocrc/,:http://empty/");
    EXPECT_EQ(pages.urls, (std::vector<std::string>{"http://a.com:8080/x", "//nocrc/", "http://empty/"}));
    EXPECT_EQ(pages.crcs, (std::vector<std::string>{"-123", "http", ""}));

    // With no colon, the whole text is the URL and the crc is empty.
    RecentPages bare = RecentPages::fromSetting("example.org/page");
    EXPECT_EQ(bare.urls, std::vector<std::string>{"example.org/page"});
    EXPECT_EQ(bare.crcs, std::vector<std::string>{""});
    EXPECT_EQ(bare.toSetting(), ":example.org/page") << "saved back with a leading colon";

    for (int i = 0; i < 30; ++i) {
        pages.urls.push_back("u" + std::to_string(i));
        pages.crcs.push_back(std::to_string(i));
    }
    // 3 entries plus 30 make 33. Trimming keeps the first 25 (the 3 originals, then u0 to u21), so
    // the tail is dropped.
    pages.trimTo(kRecentLimit);
    ASSERT_EQ(pages.urls.size(), 25u);
    ASSERT_EQ(pages.crcs.size(), 25u);
    EXPECT_EQ(pages.urls[24], "u21");
    EXPECT_EQ(pages.crcs[24], "21");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The table is indexed by the identifier, and every stored setting has a
// value name the registry can find again in any letter case.
TEST(SettingsTable, IsIndexedByIdentifierAndFoundByName)
{
    const auto& table = SettingsTable();
    // One entry per SettingId, each at the index equal to its id.
    ASSERT_EQ(table.size(), static_cast<size_t>(SettingId::Count));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(table[i].id), i) << table[i].name;
        std::string lower = table[i].name;
        // Lowercasing each name shows that FindSetting ignores letter case.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindSetting(lower), &table[i]) << table[i].name;
    }
    EXPECT_EQ(FindSetting("NoSuchSetting"), nullptr);
    // ShowCacheExplorer is not stored, and a change to ExcludeExts applies only at the next start.
    EXPECT_FALSE(SpecOf(SettingId::ShowCacheExplorer).stored);
    EXPECT_EQ(SpecOf(SettingId::ExcludeExts).apply, SettingApply::NextStart);
}

}  // namespace
}  // namespace tw

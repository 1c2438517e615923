#pragma once
// Every persistent setting of the program, named as its registry value. This
// one object in memory is the current value that every subsystem reads; the
// Settings page, the view-settings window and the layout edit it. The
// initial values below are the built-in defaults; the machine-dependent ones
// come from SettingsDefaults::forThisMachine.
#include <bitset>
#include <string>
#include <vector>

namespace tw {

// One identifier per setting, in the order of the settings table.
enum class SettingId {
    FilterHistory, UrlHistory, BinPath, CachePath, DataPath, CacheArcFileName, CompressExeFileName,
    DecompressExeFileName, CompressParams, DecompressParams1, DecompressParams2, BrowserFileName, ExcludeExts,
    ExcludeMasks, Proxy, FilterMode, CheckQueue, UserAgent, CloseToTray, AutoLowPriority, CheckQueueTimeOut,
    AppLeft, AppTop, AppWidth, AppHeight, CacheBrowserHeight, CacheFileAsTextHeight, CacheDirectoryWidth,
    EmbeddedWebBrowser, DBGridWidth, UrlColumnWitdh, TitleColumnWitdh, DateColumnWitdh, DBGridView,
    DBGridHeightAlign, ShowMark, ShowUrl, ShowTitle, ShowDt, CacheFileAsText, ShowDateRange, GroupBySite, Language,
    InterceptTls, NoInterceptHosts, ShowCacheExplorer,
    Count
};

struct Settings {
    // Text values (code-page text).
    std::string FilterHistory;  // comma text, newest first
    std::string UrlHistory;     // comma text of "crc:url", newest first
    std::string BinPath;
    std::string CachePath;
    std::string DataPath;
    std::string CacheArcFileName;
    std::string CompressExeFileName;
    std::string DecompressExeFileName;
    std::string CompressParams;
    std::string DecompressParams1;
    std::string DecompressParams2;
    std::string BrowserFileName;
    std::string ExcludeExts;
    std::vector<std::string> ExcludeMasks;  // one mask per line of the masks box
    std::string Proxy;

    // Integer values.
    int FilterMode = 0;
    int CheckQueue = 0;
    int UserAgent = 0;
    int CloseToTray = 1;
    int AutoLowPriority = 1;
    int CheckQueueTimeOut = 3;
    int AppLeft = 0;
    int AppTop = 0;
    int AppWidth = 0;
    int AppHeight = 0;
    int CacheBrowserHeight = 176;
    int CacheFileAsTextHeight = 176;
    int CacheDirectoryWidth = 134;
    int EmbeddedWebBrowser = 1;
    int DBGridWidth = 450;
    int UrlColumnWitdh = 0;
    int TitleColumnWitdh = 0;
    int DateColumnWitdh = 0;
    int DBGridView = 0;
    int DBGridHeightAlign = 0;
    int ShowMark = 1;
    int ShowUrl = 1;
    int ShowTitle = 1;
    int ShowDt = 1;
    int CacheFileAsText = 0;
    int ShowDateRange = 1;
    int GroupBySite = 0;
    int Language = 0;  // index into Languages, -1 when none is chosen
    // Read by the caching proxy when it starts: 1 makes it read the HTTPS
    // pages of every CONNECT (the history viewer's always are), except for
    // the hosts listed (blanks or commas between names; a name covers its
    // subdomains), which stay blind tunnels.
    int InterceptTls = 0;
    std::string NoInterceptHosts;

    // Not stored: the view option "Проводник кэша" starts unticked.
    bool ShowCacheExplorer = false;
    // The language files found in BinPath at start-up (names without ".lng").
    std::vector<std::string> Languages;

    // The settings whose value was read at start-up or set since; only these
    // are written back, so that a start that failed half-way stores nothing
    // it did not read.
    std::bitset<static_cast<size_t>(SettingId::Count)> known;
    void markKnown(SettingId id) { known.set(static_cast<size_t>(id)); }
    bool isKnown(SettingId id) const { return known.test(static_cast<size_t>(id)); }

    std::string languageName() const
    {
        return Language >= 0 && Language < static_cast<int>(Languages.size()) ? Languages[Language] : std::string();
    }
};

}  // namespace tw

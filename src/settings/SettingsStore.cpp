#include "settings/SettingsStore.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "history/ErrorMessage.h"
#include "lang/LanguageList.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"

#include <cstdlib>

namespace tw {
namespace {

constexpr const char* kInternetSettingsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string environmentDir(const char* xdgName, const char* homeRelative)
{
    const char* xdg = std::getenv(xdgName);
    if (xdg && *xdg)
        return fromFsPath(xdg);
    const char* home = std::getenv("HOME");
    return fromFsPath(home && *home ? home : "/tmp") + "/" + homeRelative;
}

std::string homeDir()
{
    const char* home = std::getenv("HOME");
    return fromFsPath(home && *home ? home : "/tmp");
}

}  // namespace

SettingsDefaults SettingsDefaults::forThisMachine(bool largeFonts)
{
    SettingsDefaults d;
    d.BinPath = ProgramDirectory();
    d.CachePath = environmentDir("XDG_CACHE_HOME", ".cache") + "/brimstash/";
    d.DataPath = environmentDir("XDG_DATA_HOME", ".local/share") + "/tracewood";
    d.CacheArcFileName = homeDir() + "/brimstash.backup/Brimstash.zip";
    d.CompressExeFileName = "/usr/bin/zip";
    d.DecompressExeFileName = "/usr/bin/unzip";
    d.CompressParams = "-r -u \"%CacheArcFileName%\" \"%CachePath%\"";
    d.DecompressParams1 = "-u -o \"%CacheArcFileName%\" -d /";
    d.DecompressParams2 = "-o \"%CacheArcFileName%\" \"%FileName%\" -d /";
    d.ExcludeExts = "js,ico,exe,rar,zip,bmp,png,jpg,css,class,java,gif,com";
    d.Proxy = "127.0.0.1:8080";
    d.DBGridWidth = 250 + (largeFonts ? 224 : 200);
    d.Language = DefaultLanguageIndex();
    return d;
}

SettingsStore::SettingsStore(Registry& registry) : registry_(registry) {}

const std::string& SettingsStore::lastError() const { return registry_.lastError(); }

std::string SettingsStore::readText(const std::string& name, const std::string& defaultValue) const
{
    auto value = registry_.readString(kKey, name);
    return value && !value->empty() ? *value : defaultValue;
}

int SettingsStore::readInteger(const std::string& name, int defaultValue) const
{
    return registry_.readInteger(kKey, name).value_or(defaultValue);
}

bool SettingsStore::ReadSettings(Settings& s, const SettingsDefaults& d)
{
    if (!registry_.openKey(kKey, true))
        return false;

    s.FilterHistory = readText("FilterHistory", "");
    s.UrlHistory = readText("UrlHistory", "");
    s.BinPath = readText("BinPath", d.BinPath);
    s.CachePath = readText("CachePath", d.CachePath);
    s.DataPath = readText("DataPath", d.DataPath);
    s.CacheArcFileName = readText("CacheArcFileName", d.CacheArcFileName);
    s.CompressExeFileName = readText("CompressExeFileName", d.CompressExeFileName);
    s.DecompressExeFileName = readText("DecompressExeFileName", d.DecompressExeFileName);
    s.CompressParams = readText("CompressParams", d.CompressParams);
    s.DecompressParams1 = readText("DecompressParams1", d.DecompressParams1);
    s.DecompressParams2 = readText("DecompressParams2", d.DecompressParams2);
    s.BrowserFileName = readText("BrowserFileName", "");
    s.ExcludeExts = readText("ExcludeExts", d.ExcludeExts);
    s.ExcludeMasks = FromCommaText(readText("ExcludeMasks", ""));
    s.Proxy = readText("Proxy", d.Proxy);

    s.FilterMode = readInteger("FilterMode", 0);
    s.CheckQueue = readInteger("CheckQueue", 0);
    s.UserAgent = readInteger("UserAgent", 0);
    s.CloseToTray = readInteger("CloseToTray", 1);
    s.AutoLowPriority = readInteger("AutoLowPriority", 1);
    s.CheckQueueTimeOut = readInteger("CheckQueueTimeOut", 3);
    s.AppLeft = readInteger("AppLeft", 0);
    s.AppTop = readInteger("AppTop", 0);
    s.AppWidth = readInteger("AppWidth", 0);
    s.AppHeight = readInteger("AppHeight", 0);
    s.CacheBrowserHeight = readInteger("CacheBrowserHeight", 176);
    s.CacheFileAsTextHeight = readInteger("CacheFileAsTextHeight", 176);
    s.CacheDirectoryWidth = readInteger("CacheDirectoryWidth", 134);
    s.ShowCacheExplorer = false;
    s.EmbeddedWebBrowser = readInteger("EmbeddedWebBrowser", 1);
    s.DBGridWidth = readInteger("DBGridWidth", d.DBGridWidth);
    s.UrlColumnWitdh = readInteger("UrlColumnWitdh", 0);
    s.TitleColumnWitdh = readInteger("TitleColumnWitdh", 0);
    s.DateColumnWitdh = readInteger("DateColumnWitdh", 0);
    s.DBGridView = readInteger("DBGridView", 0);
    s.DBGridHeightAlign = readInteger("DBGridHeightAlign", 0);
    s.ShowMark = readInteger("ShowMark", 1);
    s.ShowUrl = readInteger("ShowUrl", 1);
    s.ShowTitle = readInteger("ShowTitle", 1);
    s.ShowDt = readInteger("ShowDt", 1);
    s.CacheFileAsText = readInteger("CacheFileAsText", 0);
    s.ShowDateRange = readInteger("ShowDateRange", 1);
    s.GroupBySite = readInteger("GroupBySite", 0);

    s.BinPath = NormalizeDirectory(s.BinPath);
    s.CachePath = NormalizeDirectory(s.CachePath);
    s.DataPath = NormalizeDirectory(s.DataPath);
    for (const std::string* dir : {&s.BinPath, &s.CachePath, &s.DataPath}) {
        if (!DirectoryExists(*dir)) {
            ShowErrorMessage(cp("Каталог <") + *dir + cp("> не найден ."));
            return false;
        }
    }

    s.Languages = FillLanguageList(s.BinPath);
    s.Language = ChooseLanguageIndex(static_cast<int>(s.Languages.size()), readInteger("Language", d.Language),
                                     d.Language);
    return true;
}

bool SettingsStore::WriteSettings(const Settings& s)
{
    Registry::Batch batch(registry_);
    auto text = [&](const char* name, const std::string& value) { registry_.writeString(kKey, name, Trim(value)); };
    auto integer = [&](const char* name, int value) { registry_.writeInteger(kKey, name, value); };

    text("FilterHistory", s.FilterHistory);
    text("UrlHistory", s.UrlHistory);
    text("BinPath", s.BinPath);
    text("CachePath", s.CachePath);
    text("DataPath", s.DataPath);
    text("ExcludeExts", s.ExcludeExts);
    text("ExcludeMasks", ToCommaText(s.ExcludeMasks));
    text("Proxy", s.Proxy);
    text("CacheArcFileName", s.CacheArcFileName);
    text("CompressExeFileName", s.CompressExeFileName);
    text("DecompressExeFileName", s.DecompressExeFileName);
    text("CompressParams", s.CompressParams);
    text("DecompressParams1", s.DecompressParams1);
    text("DecompressParams2", s.DecompressParams2);
    text("BrowserFileName", s.BrowserFileName);
    integer("FilterMode", s.FilterMode);
    integer("CheckQueue", s.CheckQueue);
    integer("UserAgent", s.UserAgent);
    integer("CloseToTray", s.CloseToTray);
    integer("AutoLowPriority", s.AutoLowPriority);
    integer("CheckQueueTimeOut", s.CheckQueueTimeOut);
    integer("AppLeft", s.AppLeft);
    integer("AppTop", s.AppTop);
    integer("AppWidth", s.AppWidth);
    integer("AppHeight", s.AppHeight);
    integer("DBGridView", s.DBGridView);
    integer("UrlColumnWitdh", s.UrlColumnWitdh);
    integer("TitleColumnWitdh", s.TitleColumnWitdh);
    integer("DateColumnWitdh", s.DateColumnWitdh);
    integer("CacheBrowserHeight", s.CacheBrowserHeight);
    integer("CacheFileAsTextHeight", s.CacheFileAsTextHeight);
    integer("CacheDirectoryWidth", s.CacheDirectoryWidth);
    integer("DBGridWidth", s.DBGridWidth);
    integer("ShowDateRange", s.ShowDateRange);
    integer("ShowMark", s.ShowMark);
    integer("ShowUrl", s.ShowUrl);
    integer("ShowTitle", s.ShowTitle);
    integer("CacheFileAsText", s.CacheFileAsText);
    integer("GroupBySite", s.GroupBySite);
    integer("ShowDt", s.ShowDt);
    integer("DBGridHeightAlign", s.DBGridHeightAlign);
    integer("EmbeddedWebBrowser", s.EmbeddedWebBrowser);
    integer("Language", s.Language);
    return batch.commit();
}

bool SettingsStore::ReadNotRemoveUserAgent()
{
    registry_.openKey(kKey, true);
    auto value = registry_.readInteger(kKey, "NotRemoveUserAgent");
    if (!value) {
        registry_.writeInteger(kKey, "NotRemoveUserAgent", 0);
        return false;
    }
    return *value == 1;
}

void SettingsStore::ForceHttp11InternetSettings()
{
    Registry::Batch batch(registry_);
    registry_.writeInteger(kInternetSettingsKey, "EnableHttp1_1", 1);
    registry_.writeInteger(kInternetSettingsKey, "ProxyHttp1.1", 1);
}

}  // namespace tw

/*
 * Builds the one settings table and answers lookups in it. buildTable lists one SettingSpec per
 * SettingId, in the enum's order. Each row pairs the registry value name with a member pointer
 * into Settings, whether it is stored, when a change on the page applies, and how the page's text
 * is shaped. SettingsTable builds the table once on first use and hands out the same vector;
 * SpecOf indexes it by id and FindSetting searches it by name, so reading, writing and the
 * Settings page all go through the same entries.
 */
#include "settings/SettingsTable.h"

#include <strings.h>

namespace tw {
namespace {

using S = Settings;
// Short names for the three apply modes, so that each table row fits on one line.
constexpr auto kNow = SettingApply::AtOnce;
constexpr auto kNext = SettingApply::NextStart;
constexpr auto kProgram = SettingApply::NotOnPage;

// The rows must stay in SettingId order, because SpecOf uses the id's number as the index. A row
// moved or left out makes SpecOf return another setting's spec, or throw past the end.
std::vector<SettingSpec> buildTable()
{
    using Id = SettingId;
    // The type of each member pointer chooses the variant alternative, and readValue, writeValue
    // and the page's SettingsChange all dispatch on it. ShowCacheExplorer is the only row marked
    // as not stored and the only one holding a bool member.
    return {
        {Id::FilterHistory, "FilterHistory", &S::FilterHistory, true, kProgram},
        {Id::UrlHistory, "UrlHistory", &S::UrlHistory, true, kProgram},
        // The language list is found in the start-up BinPath; the database
        // stays the one opened from the start-up DataPath, while the queue,
        // the mark lists and the archive follow DataPath at once.
        {Id::BinPath, "BinPath", &S::BinPath, true, kNext, TextForm::Directory},
        {Id::CachePath, "CachePath", &S::CachePath, true, kNow, TextForm::Directory},
        {Id::DataPath, "DataPath", &S::DataPath, true, kNow, TextForm::Directory},
        {Id::CacheArcFileName, "CacheArcFileName", &S::CacheArcFileName, true, kNow, TextForm::Trimmed},
        {Id::CompressExeFileName, "CompressExeFileName", &S::CompressExeFileName, true, kNow, TextForm::Trimmed},
        {Id::DecompressExeFileName, "DecompressExeFileName", &S::DecompressExeFileName, true, kNow,
         TextForm::Trimmed},
        {Id::CompressParams, "CompressParams", &S::CompressParams, true, kNow},
        {Id::DecompressParams1, "DecompressParams1", &S::DecompressParams1, true, kNow},
        {Id::DecompressParams2, "DecompressParams2", &S::DecompressParams2, true, kNow},
        {Id::BrowserFileName, "BrowserFileName", &S::BrowserFileName, true, kNow, TextForm::Trimmed},
        // The page reader builds its extension list once at start-up.
        {Id::ExcludeExts, "ExcludeExts", &S::ExcludeExts, true, kNext},
        {Id::ExcludeMasks, "ExcludeMasks", &S::ExcludeMasks, true, kNow},
        {Id::Proxy, "Proxy", &S::Proxy, true, kNow},
        {Id::FilterMode, "FilterMode", &S::FilterMode, true, kNow},
        {Id::CheckQueue, "CheckQueue", &S::CheckQueue, true, kNow},
        {Id::UserAgent, "UserAgent", &S::UserAgent, true, kNow},
        {Id::CloseToTray, "CloseToTray", &S::CloseToTray, true, kNow},
        {Id::AutoLowPriority, "AutoLowPriority", &S::AutoLowPriority, true, kNow},
        {Id::CheckQueueTimeOut, "CheckQueueTimeOut", &S::CheckQueueTimeOut, true, kNow},
        {Id::AppLeft, "AppLeft", &S::AppLeft, true, kProgram},
        {Id::AppTop, "AppTop", &S::AppTop, true, kProgram},
        {Id::AppWidth, "AppWidth", &S::AppWidth, true, kProgram},
        {Id::AppHeight, "AppHeight", &S::AppHeight, true, kProgram},
        {Id::CacheBrowserHeight, "CacheBrowserHeight", &S::CacheBrowserHeight, true, kProgram},
        {Id::CacheFileAsTextHeight, "CacheFileAsTextHeight", &S::CacheFileAsTextHeight, true, kProgram},
        {Id::CacheDirectoryWidth, "CacheDirectoryWidth", &S::CacheDirectoryWidth, true, kProgram},
        {Id::EmbeddedWebBrowser, "EmbeddedWebBrowser", &S::EmbeddedWebBrowser, true, kProgram},
        {Id::DBGridWidth, "DBGridWidth", &S::DBGridWidth, true, kProgram},
        {Id::UrlColumnWitdh, "UrlColumnWitdh", &S::UrlColumnWitdh, true, kProgram},
        {Id::TitleColumnWitdh, "TitleColumnWitdh", &S::TitleColumnWitdh, true, kProgram},
        {Id::DateColumnWitdh, "DateColumnWitdh", &S::DateColumnWitdh, true, kProgram},
        {Id::DBGridView, "DBGridView", &S::DBGridView, true, kProgram},
        {Id::DBGridHeightAlign, "DBGridHeightAlign", &S::DBGridHeightAlign, true, kProgram},
        {Id::ShowMark, "ShowMark", &S::ShowMark, true, kProgram},
        {Id::ShowUrl, "ShowUrl", &S::ShowUrl, true, kProgram},
        {Id::ShowTitle, "ShowTitle", &S::ShowTitle, true, kProgram},
        {Id::ShowDt, "ShowDt", &S::ShowDt, true, kProgram},
        {Id::CacheFileAsText, "CacheFileAsText", &S::CacheFileAsText, true, kProgram},
        {Id::ShowDateRange, "ShowDateRange", &S::ShowDateRange, true, kProgram},
        {Id::GroupBySite, "GroupBySite", &S::GroupBySite, true, kProgram},
        // A language chosen later is loaded at once from the current BinPath.
        {Id::Language, "Language", &S::Language, true, kNow},
        // The caching proxy reads these when it starts; the window does not use
        // them.
        {Id::InterceptTls, "InterceptTls", &S::InterceptTls, true, kNext},
        {Id::NoInterceptHosts, "NoInterceptHosts", &S::NoInterceptHosts, true, kNext, TextForm::Trimmed},
        // The view option "Проводник кэша" starts unticked at every start.
        {Id::ShowCacheExplorer, "ShowCacheExplorer", &S::ShowCacheExplorer, false, kProgram},
    };
}

}  // namespace

const std::vector<SettingSpec>& SettingsTable()
{
    // A function-local static, built on the first call (thread-safe since C++11) and kept for the
    // program's life, so the references and pointers handed out stay valid.
    static const std::vector<SettingSpec> table = buildTable();
    return table;
}

// at() throws std::out_of_range for SettingId::Count or any value past the end of the table.
const SettingSpec& SpecOf(SettingId id) { return SettingsTable().at(static_cast<size_t>(id)); }

// The lengths are compared first, so "Bin" does not match "BinPath". strncasecmp then compares
// ASCII letters without regard to case, bounded to the view's size, so the view need not end in a
// null; "binpath" finds the BinPath spec.
const SettingSpec* FindSetting(std::string_view name)
{
    for (const SettingSpec& spec : SettingsTable())
        if (name.size() == std::char_traits<char>::length(spec.name) &&
            strncasecmp(spec.name, name.data(), name.size()) == 0)
            return &spec;
    // Reached only when no name in the table matches.
    return nullptr;
}


}  // namespace tw

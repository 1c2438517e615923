/*
 * Moves the Settings object to and from the emulated registry key. ReadSettings walks the settings
 * table and reads each value through readValue, using the machine defaults as fallback. It then
 * normalises and checks the three folders and chooses the language last, because the language list
 * comes from the BinPath just read. Every value read is marked known, and WriteSettings writes
 * back, in one registry batch through writeValue, only the entries that are stored and known. Two
 * further calls touch single values outside the table: the user-agent flag and the system's
 * HTTP/1.1 switches.
 */
#include "settings/SettingsStore.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "lang/LanguageList.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "settings/SettingsTable.h"
#include "viewer/EngineRegistry.h"

#include <cstdlib>

namespace tw {
namespace {

// An XDG variable that is set and not empty wins. Otherwise the result is HOME plus the relative
// part, with "/tmp" in place of HOME when HOME is unset or empty. With XDG_CACHE_HOME unset and
// HOME "/home/u", the cache default becomes "/home/u/.cache/brimstash/".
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
    // GNU tar keeps the extended attribute that marks a compressed page
    // (zip drops it, and a restored gzip page would read as text). The
    // archive stores paths without their leading "/"; the unpacker runs in
    // a folder of its own that the program gives it, and the program moves
    // what belongs to the cache into place.
    d.CacheArcFileName = homeDir() + "/brimstash.backup/Brimstash.tar";
    d.CompressExeFileName = "/usr/bin/tar";
    d.DecompressExeFileName = "/usr/bin/tar";
    d.CompressParams = "--xattrs --xattrs-include=user.* -uf \"%CacheArcFileName%\" \"%CachePath%\"";
    d.DecompressParams1 = "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\"";
    d.DecompressParams2 = "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\" \"%FileName%\"";
    d.ExcludeExts = "js,ico,exe,rar,zip,bmp,png,jpg,css,class,java,gif,com";
    d.Proxy = "127.0.0.1:8080";
    // With large fonts this is 250 plus 224, giving 474. Otherwise it is 250 plus 200, giving 450,
    // which equals the built-in default of Settings.
    d.DBGridWidth = 250 + (largeFonts ? 224 : 200);
    d.Language = DefaultLanguageIndex();
    return d;
}

SettingsStore::SettingsStore(Registry& registry) : registry_(registry) {}

const std::string& SettingsStore::lastError() const { return registry_.lastError(); }

namespace {

// The unpacking templates that earlier versions wrote unpacked into "/";
// stored unchanged, they become today's, which unpack where they are run.
void retireRootUnpacking(Settings& s, const Settings& d)
{
    // Only the exact old text is replaced; a template the user edited in any way stays as stored.
    if (s.DecompressParams1 == "--xattrs --xattrs-include=user.* --keep-newer-files -xf \"%CacheArcFileName%\" -C /")
        s.DecompressParams1 = d.DecompressParams1;
    if (s.DecompressParams2 == "--xattrs --xattrs-include=user.* -xf \"%CacheArcFileName%\" -C / \"%FileName%\"")
        s.DecompressParams2 = d.DecompressParams2;
}

}  // namespace

// A missing value, an empty text or a value of another type gives the
// default.
void SettingsStore::readValue(const SettingSpec& spec, Settings& s, const Settings& d) const
{
    // There is one overload per alternative of SettingSpec::Field, so std::visit picks the kind of
    // read by the type of the member the spec points at.
    struct Reader {
        const Registry& r;
        const char* name;
        Settings& s;
        const Settings& d;
        std::optional<std::string> text() const
        {
            auto value = r.readString(SettingsStore::kKey, name);
            // An empty stored text counts as missing, so a cleared value falls back to the default
            // rather than staying empty.
            return value && !value->empty() ? value : std::nullopt;
        }
        void operator()(std::string Settings::*f) const { s.*f = text().value_or(d.*f); }
        void operator()(int Settings::*f) const { s.*f = r.readInteger(SettingsStore::kKey, name).value_or(d.*f); }
        void operator()(std::vector<std::string> Settings::*f) const
        {
            auto value = text();
            s.*f = value ? FromCommaText(*value) : d.*f;
        }
        // Booleans are never read from the registry; each one simply takes its default.
        void operator()(bool Settings::*f) const { s.*f = d.*f; }
    };
    std::visit(Reader{registry_, spec.name, s, d}, spec.field);
    // The setting is marked even when the default was used, so WriteSettings will write that
    // default back.
    s.markKnown(spec.id);
}

bool SettingsStore::ReadSettings(Settings& s, const SettingsDefaults& d)
{
    // Cleared first, so a read that cannot open the key leaves nothing known, and a later
    // WriteSettings writes nothing.
    s.known.reset();
    readError_.clear();
    if (!registry_.openKey(kKey, true))
        return false;
    // Language is skipped here and read at the end, once the language list it indexes has been
    // built.
    for (const SettingSpec& spec : SettingsTable())
        if (spec.id != SettingId::Language)
            readValue(spec, s, d);

    retireRootUnpacking(s, d);
    s.BinPath = NormalizeDirectory(s.BinPath);
    s.CachePath = NormalizeDirectory(s.CachePath);
    s.DataPath = NormalizeDirectory(s.DataPath);
    // The folders are checked in the order BinPath, CachePath, DataPath, and the first missing one
    // ends the read. By then the table values are already read and marked known, but Languages and
    // Language are not set.
    for (const std::string* dir : {&s.BinPath, &s.CachePath, &s.DataPath}) {
        if (!DirectoryExists(*dir)) {
            readError_ = cp("Каталог <") + *dir + cp("> не найден .");
            return false;
        }
    }

    // The list is built from the normalised BinPath just checked. ChooseLanguageIndex then gets
    // the count of files actually found, the stored index (or the default when none is stored),
    // and the default.
    s.Languages = FillLanguageList(s.BinPath);
    s.Language = ChooseLanguageIndex(static_cast<int>(s.Languages.size()), registry_.readInteger(kKey, "Language").value_or(d.Language),
                                     d.Language);
    s.markKnown(SettingId::Language);
    return true;
}

std::string SettingsStore::ReadBinPath(const SettingsDefaults& d) const
{
    // A fresh Settings is used, so nothing of the caller's is touched. Only BinPath is read, and
    // the folder check of ReadSettings is not made.
    Settings s;
    readValue(SpecOf(SettingId::BinPath), s, d);
    return NormalizeDirectory(s.BinPath);
}

void SettingsStore::writeValue(const SettingSpec& spec, const Settings& s)
{
    struct Writer {
        Registry& r;
        const char* name;
        const Settings& s;
        // Text is trimmed as it is written, so leading or trailing blanks never reach the
        // registry, even when the page keeps them as typed.
        void operator()(std::string Settings::*f) const { r.writeString(SettingsStore::kKey, name, Trim(s.*f)); }
        void operator()(int Settings::*f) const { r.writeInteger(SettingsStore::kKey, name, s.*f); }
        void operator()(std::vector<std::string> Settings::*f) const
        {
            r.writeString(SettingsStore::kKey, name, Trim(ToCommaText(s.*f)));
        }
        // Nothing is written for booleans, matching the way they are read from the defaults only.
        void operator()(bool Settings::*) const {}
    };
    std::visit(Writer{registry_, spec.name, s}, spec.field);
}

bool SettingsStore::WriteSettings(const Settings& s)
{
    // All writes go into one batch, and the result of commit is the result of the whole save.
    Registry::Batch batch(registry_);
    for (const SettingSpec& spec : SettingsTable())
        if (spec.stored && s.isKnown(spec.id))
            writeValue(spec, s);
    return batch.commit();
}

bool SettingsStore::ReadNotRemoveUserAgent()
{
    registry_.openKey(kKey, true);
    // A missing value is written as 0 and read as false. Any integer other than 1 is also false
    // but is left as stored.
    auto value = registry_.readInteger(kKey, "NotRemoveUserAgent");
    if (!value) {
        registry_.writeInteger(kKey, "NotRemoveUserAgent", 0);
        return false;
    }
    return *value == 1;
}

// Values already 1 are left alone: rewriting the file (and waiting for the
// disk) at every start would only hold up the window.
void SettingsStore::ForceHttp11InternetSettings()
{
    Registry::Batch batch(registry_);
    // A missing value arrives as an empty optional, which compares unequal to 1, so it is written
    // as well.
    for (const char* name : {"EnableHttp1_1", "ProxyHttp1.1"})
        if (registry_.readInteger(kInternetSettingsKey, name) != 1)
            registry_.writeInteger(kInternetSettingsKey, name, 1);
}

}  // namespace tw

#pragma once
// Reads every setting once at start-up and writes them all back once at
// close, under HKEY_CURRENT_USER\Software\Tracewood of the emulated registry.
#include "settings/Settings.h"

#include <string>

namespace tw {

class Registry;

// The built-in value of each setting that has one on this machine.
struct SettingsDefaults {
    std::string BinPath;    // the program's own directory, with "/"
    std::string CachePath;  // $XDG_CACHE_HOME/brimstash/
    std::string DataPath;   // $XDG_DATA_HOME/tracewood
    std::string CacheArcFileName;
    std::string CompressExeFileName;
    std::string DecompressExeFileName;
    std::string CompressParams;
    std::string DecompressParams1;
    std::string DecompressParams2;
    std::string ExcludeExts;
    std::string Proxy;
    int DBGridWidth = 450;
    int Language = 0;

    // The defaults of this user and machine. Large fonts widen the grid.
    static SettingsDefaults forThisMachine(bool largeFonts);
};

class SettingsStore {
public:
    static constexpr const char* kKey = "\\Software\\Tracewood";

    explicit SettingsStore(Registry& registry);

    // Fills `settings` from the registry with the defaults, normalises the
    // three directories and checks they exist, and picks the language. False
    // when the key cannot be opened (silently) or a directory is missing
    // ("Каталог <...> не найден ." is shown; reading stops there).
    bool ReadSettings(Settings& settings, const SettingsDefaults& defaults);

    // Writes every setting in one atomic save. False when the file could not
    // be written; the previous file then stays as it was.
    bool WriteSettings(const Settings& settings);

    // "NotRemoveUserAgent" is true only when stored as the integer 1; when it
    // is missing or not an integer it is written as 0.
    bool ReadNotRemoveUserAgent();

    // The two HTTP/1.1 values of the system's Internet settings, forced to 1
    // at every start.
    void ForceHttp11InternetSettings();

    const std::string& lastError() const;

private:
    std::string readText(const std::string& name, const std::string& defaultValue) const;
    int readInteger(const std::string& name, int defaultValue) const;

    Registry& registry_;
};

}  // namespace tw

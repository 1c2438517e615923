#pragma once
// Reads every setting once at start-up and writes them back once at close,
// under HKEY_CURRENT_USER\Software\Tracewood of the emulated registry, as the
// settings table declares them.
#include "settings/Settings.h"

#include <string>

namespace tw {

class Registry;
struct SettingSpec;

// The defaults of every setting: the built-in initial values of Settings
// with those that depend on this user and machine filled in.
struct SettingsDefaults : Settings {
    // Large fonts widen the grid.
    static SettingsDefaults forThisMachine(bool largeFonts);
};

class SettingsStore {
public:
    static constexpr const char* kKey = "\\Software\\Tracewood";

    explicit SettingsStore(Registry& registry);

    // Fills `settings` from the registry with the defaults, normalises the
    // three directories and checks they exist, and picks the language. False
    // when the key cannot be opened (silently) or a directory is missing
    // (readError() is then "Каталог <...> не найден ." for the user; reading
    // stops there).
    bool ReadSettings(Settings& settings, const SettingsDefaults& defaults);

    // BinPath alone, normalised as ReadSettings reads it but not checked:
    // where the language files and the naming library are looked for, also
    // while another folder is still missing.
    std::string ReadBinPath(const SettingsDefaults& defaults) const;

    // Writes every stored setting that is known (read at start-up or set
    // since) in one atomic save; values that other programs changed in the
    // file meanwhile are kept. False when the file could not be written; the
    // previous file then stays as it was.
    bool WriteSettings(const Settings& settings);

    // "NotRemoveUserAgent" is true only when stored as the integer 1; when it
    // is missing or not an integer it is written as 0.
    bool ReadNotRemoveUserAgent();

    // The two HTTP/1.1 values of the system's Internet settings, forced to 1
    // at every start.
    void ForceHttp11InternetSettings();

    const std::string& lastError() const;
    const std::string& readError() const { return readError_; }

private:
    void readValue(const SettingSpec& spec, Settings& settings, const Settings& defaults) const;
    void writeValue(const SettingSpec& spec, const Settings& settings);

    Registry& registry_;
    std::string readError_;
};

}  // namespace tw

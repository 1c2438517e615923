#pragma once
// One language file, "<BinPath><language>.lng": sections named after the
// program's windows ("TMain", "TConfirm", "TViewSettings"), each with the
// window's "Caption", "<Property>.<component>" keys, and in "TMain" the
// item lists of the Settings page's radio groups and the message catalogue.
#include "lang/IniFile.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class MessageCatalogue;

// The radio groups whose items a language file may replace, in the order
// they are applied.
inline constexpr std::array<std::string_view, 5> kItemListKeys = {
    "Items.rgCheckQueue", "Items.rgUserAgent", "Items.rgFilterMode", "Items.rgCloseToTray",
    "Items.rgAutoLowPriority",
};

// The section that holds the main window's texts, its item lists and the
// catalogue.
inline constexpr std::string_view kMainSection = "TMain";

// BinPath + language name + ".lng". With no language chosen this is
// BinPath + ".lng", which normally does not exist.
std::string LanguageFileName(const std::string& binPath, const std::string& languageName);

class LanguageFile {
public:
    // False for an empty name and for a missing or unreadable file.
    bool load(const std::string& fileName);

    // The window's own caption: the value of "Caption", as it stands.
    std::optional<std::string> caption(std::string_view section) const;
    // Any other key, with each "\n" turned into a line break (CR LF).
    std::optional<std::string> text(std::string_view section, std::string_view key) const;
    // An item list: one item per line of the value.
    std::optional<std::vector<std::string>> items(std::string_view section, std::string_view key) const;

    // Sets each catalogue text that the main window's section holds; the
    // others keep their text.
    void applyCatalogue(MessageCatalogue& catalogue) const;

    const IniFile& ini() const { return ini_; }

private:
    IniFile ini_;
};

// Splits text at line breaks (CR LF, LF or CR); a final line break adds no
// empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace tw

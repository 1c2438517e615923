#pragma once
// A file in the INI format: "[Section]" headers and "Key=Value" lines.
// Sections and keys are matched without regard to letter case (with the code
// page's rules); values are code-page text.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class IniFile {
public:
    // Reads and parses a file. False when it cannot be read; the object is
    // then empty.
    bool load(const std::string& fileName);

    // Parses text as a file holds it. Lines end in LF or CR LF; blanks
    // around section names, keys and values are dropped, and so is one pair
    // of matching quotes around a value. Lines beginning with ";" and lines
    // without "=" are ignored; of a key given twice in a section the first
    // counts. A file that begins with the UTF-8 byte-order mark is UTF-8 and
    // is converted to the code page.
    void parse(std::string_view content);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The keys of a section as the file spells them, in the file's order.
    std::vector<std::string> keys(std::string_view section) const;
    bool empty() const { return sections_.empty(); }

private:
    struct Section {
        std::map<std::string, std::string> values;  // upper-cased key -> value
        std::vector<std::string> keys;              // as spelled, in order
    };
    std::map<std::string, Section> sections_;  // by upper-cased name
};

}  // namespace tw

#pragma once
// The program's single-byte code page. All text inside the program is
// std::string in this code page; Unicode (QString) appears only at the widget
// boundary, UTF-8 only in files that are UTF-8 by format and in file-system
// calls.
#include <QString>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tw {

class CodePage {
public:
    // Builds the byte <-> Unicode tables of a single-byte code page through
    // iconv. Throws std::runtime_error when iconv does not know the name or the
    // code page is not single-byte.
    explicit CodePage(const std::string& name);

    // The program's code page: $TRACEWOOD_CODEPAGE when it names a usable
    // single-byte code page, else Windows-1251.
    static const CodePage& current();

    const std::string& name() const { return name_; }

    char32_t toUnicode(unsigned char byte) const { return toUnicode_[byte]; }
    // A character the code page lacks becomes '?'.
    char fromUnicode(char32_t ch) const;

    QString toQString(std::string_view text) const;
    std::string fromQString(const QString& text) const;
    std::string toUtf8(std::string_view text) const;
    std::string fromUtf8(std::string_view utf8) const;

    char upper(char ch) const { return static_cast<char>(upper_[static_cast<unsigned char>(ch)]); }
    char lower(char ch) const { return static_cast<char>(lower_[static_cast<unsigned char>(ch)]); }
    std::string upper(std::string_view text) const;
    std::string lower(std::string_view text) const;

private:
    std::string name_;
    std::array<char32_t, 256> toUnicode_{};
    bool asciiCompatible_ = false;  // bytes below 0x80 are the same in UTF-8
    std::unordered_map<char32_t, unsigned char> fromUnicode_;
    std::array<unsigned char, 256> upper_{};
    std::array<unsigned char, 256> lower_{};
};

// Shorthands over CodePage::current().
// Source files are UTF-8: a built-in text with Cyrillic letters becomes
// code-page text through cp("Каталог").
std::string cp(std::string_view utf8);
QString toQt(std::string_view text);
std::string fromQt(const QString& text);
std::string upperCase(std::string_view text);

// A code-page path as the file system names it (UTF-8), and back.
std::filesystem::path fsPath(std::string_view path);
std::string fromFsPath(const std::filesystem::path& path);

}  // namespace tw

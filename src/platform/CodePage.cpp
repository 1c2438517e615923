/*
 * Converts text between one single-byte code page and Unicode, UTF-8, QString and filesystem
 * paths. The constructor asks iconv once for each of the 256 bytes and builds a byte-to-code-point
 * table, its reverse map and per-byte upper and lower tables. After that, every conversion is a
 * table lookup. A single instance, chosen on first use from an environment variable or else
 * CP1251, serves the free helpers cp, toQt, fromQt, upperCase, fsPath and fromFsPath.
 */
#include "platform/CodePage.h"

#include <QChar>
#include <QList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <stdexcept>

namespace tw {
namespace {

constexpr char32_t kUndefined = 0xFFFD;

// Converts one byte of the code page to a code point; kUndefined when the
// code page leaves the byte unassigned. Sets `multi` when the byte does not
// stand for exactly one character (UTF-8 lead bytes, stateful encodings).
char32_t decodeByte(iconv_t cd, unsigned char byte, bool& multi)
{
    char in[1] = {static_cast<char>(byte)};
    char32_t out[4] = {};
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Resetting the converter's state makes each byte decode as if it stood alone.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        // An incomplete sequence: the byte starts a multi-byte character.
        if (errno == EINVAL)
            multi = true;
        return kUndefined;
    }
    // Output is counted in 4-byte code points, so 4 bytes written gives 1 character.
    size_t produced = (sizeof out - outLeft) / sizeof(char32_t);
    if (produced > 1)
        multi = true;
    return produced == 1 ? out[0] : kUndefined;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isAscii(std::string_view text)
{
    for (unsigned char b : text)
        if (b >= 0x80)
            return false;
    return true;
}

}  // namespace

CodePage::CodePage(const std::string& name) : name_(name)
{
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("unknown code page " + name);
    bool multi = false;
    for (int b = 0; b < 256; ++b)
        toUnicode_[b] = decodeByte(cd, static_cast<unsigned char>(b), multi);
    iconv_close(cd);
    // An encoding with multi-byte or stateful bytes, or one in which byte 'A' is not U+0041, is
    // refused.
    if (multi || toUnicode_['A'] != U'A')
        throw std::runtime_error("not a single-byte code page: " + name);
    // This holds only if bytes 0 to 127 decode to the same values; the plain-ASCII shortcuts in
    // toUtf8 and fromUtf8 depend on it.
    asciiCompatible_ = true;
    for (int b = 0; b < 0x80; ++b)
        asciiCompatible_ = asciiCompatible_ && toUnicode_[b] == static_cast<char32_t>(b);

    // Walking down from 255 leaves the lowest byte in the map when several bytes decode to the
    // same code point.
    for (int b = 255; b >= 0; --b)
        if (toUnicode_[b] != kUndefined)
            fromUnicode_[toUnicode_[b]] = static_cast<unsigned char>(b);

    for (int b = 0; b < 256; ++b) {
        upper_[b] = lower_[b] = static_cast<unsigned char>(b);
        char32_t cp = toUnicode_[b];
        // QChar case mapping takes a single UTF-16 unit, so bytes beyond 0xFFFF keep themselves in
        // both tables.
        if (cp == kUndefined || cp > 0xFFFF)
            continue;
        auto map = [&](char32_t target, std::array<unsigned char, 256>& table) {
            auto it = fromUnicode_.find(target);
            // A byte changes case only when the other-case character also has a byte in this code
            // page; otherwise the byte maps to itself.
            if (target != cp && it != fromUnicode_.end())
                table[b] = it->second;
        };
        map(QChar::toUpper(static_cast<char16_t>(cp)), upper_);
        map(QChar::toLower(static_cast<char16_t>(cp)), lower_);
    }
}

const CodePage& CodePage::current()
{
    // Built once on the first call. A bad environment value is reported on stderr, and CP1251 is
    // used instead.
    static const CodePage page = [] {
        if (const char* env = std::getenv("TRACEWOOD_CODEPAGE"); env && *env) {
            try {
                return CodePage(env);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tracewood: %s; using CP1251\n", e.what());
            }
        }
        return CodePage("CP1251");
    }();
    return page;
}

char CodePage::fromUnicode(char32_t ch) const
{
    auto it = fromUnicode_.find(ch);
    // Characters that have no byte in this code page become '?'.
    return it == fromUnicode_.end() ? '?' : static_cast<char>(it->second);
}

QString CodePage::toQString(std::string_view text) const
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char b : text)
        out += QChar(static_cast<char16_t>(toUnicode_[b]));
    return out;
}

std::string CodePage::fromQString(const QString& text) const
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    // toUcs4 joins surrogate pairs, so a character outside the BMP becomes one '?' rather than
    // two.
    for (char32_t cp : text.toUcs4())
        out += fromUnicode(cp);
    return out;
}

std::string CodePage::toUtf8(std::string_view text) const
{
    // Most file names and addresses are plain ASCII: they stay as they are.
    if (asciiCompatible_ && isAscii(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text)
        appendUtf8(out, toUnicode_[b]);
    return out;
}

std::string CodePage::fromUtf8(std::string_view utf8) const
{
    if (asciiCompatible_ && isAscii(utf8))
        return std::string(utf8);
    // Non-ASCII input goes through QString and then the reverse map, so characters missing from
    // the code page become '?'.
    return fromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string CodePage::upper(std::string_view text) const
{
    std::string out(text);
    for (char& c : out)
        c = upper(c);
    return out;
}

std::string CodePage::lower(std::string_view text) const
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

std::string cp(std::string_view utf8) { return CodePage::current().fromUtf8(utf8); }
QString toQt(std::string_view text) { return CodePage::current().toQString(text); }
std::string fromQt(const QString& text) { return CodePage::current().fromQString(text); }
std::string upperCase(std::string_view text) { return CodePage::current().upper(text); }

std::filesystem::path fsPath(std::string_view path)
{
    std::string utf8 = CodePage::current().toUtf8(path);
    // Building the path from a u8string makes std::filesystem read the bytes as UTF-8 rather than
    // in the native narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromFsPath(const std::filesystem::path& path)
{
    std::u8string u8 = path.u8string();
    return CodePage::current().fromUtf8(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

}  // namespace tw

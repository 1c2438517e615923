/*
 * Works out which character encoding a web page uses and turns its bytes into UTF-8. A table of
 * encodings and their lowercase labels backs EncodingForLabel. DeclaredEncoding tries three
 * sources in order: a byte-order mark, an HTTP charset label, and a pre-scan of the first 1024
 * bytes for a meta tag. When none of them names an encoding, GuessEncoding asks uchardet about a
 * sample and falls back to windows-1251; ChooseEncoding chains these steps. DecodeToUtf8 then
 * returns UTF-8 unchanged, handles replacement and x-user-defined itself, and sends every other
 * encoding through iconv converters cached per thread.
 */
#include "ingest/PageCharset.h"

#include "ingest/AsciiText.h"

#include <QString>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {
namespace {

// One encoding: `name` is what PageEncoding carries and what DecodeToUtf8 compares against, and
// `iconvName` is what iconv_open is given (ISO-8859-8-I shares ISO-8859-8's).
struct EncodingEntry {
    std::string_view name;
    std::string_view iconvName;  // empty: decoded here
    // Kept in lowercase, because EncodingForLabel lowercases a label before looking it up; should
    // a label appear twice, labelTable keeps the first entry's.
    std::vector<std::string_view> labels;
};

// The web's encodings and the labels that name them, as browsers know them.
// Names such as "iso-8859-1" and "ascii" mean windows-1252 on the web, and
// "euc-kr" and "shift_jis" mean the Windows supersets.
const std::vector<EncodingEntry> kEncodings = {
    {"UTF-8", "", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2", "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
      "latin2"}},
    {"ISO-8859-3", "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
      "latin3"}},
    {"ISO-8859-4", "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
      "latin4"}},
    {"ISO-8859-5", "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6", "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7", "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8", "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", "KOI8-RU", {"koi8-ru", "koi8-u"}},
    {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874", "CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252", "CP1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
      "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254", "CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
      "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK", "GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
    {"gb18030", "GB18030", {"gb18030"}},
    {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS", "CP932",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR", "CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {"replacement", "",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", "UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", "", {"x-user-defined"}},
};

// The encodings for which this returns false are the two UTF-16 forms, ISO-2022-JP and
// replacement. DecodeToUtf8 skips conversion of all-ASCII input only when this is true, and
// DetectEncoding discards a guess for which it is false.
bool isAsciiCompatible(std::string_view name)
{
    return name != "UTF-16BE" && name != "UTF-16LE" && name != "ISO-2022-JP" && name != "replacement";
}

// Built on the first call by a static local initializer, which C++ runs once even with several
// threads. Keys and pointers refer into kEncodings, which is never changed, so they stay valid.
const std::unordered_map<std::string_view, const EncodingEntry*>& labelTable()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, const EncodingEntry*> labels;
        for (const EncodingEntry& entry : kEncodings)
            for (std::string_view label : entry.labels)
                labels.emplace(label, &entry);
        return labels;
    }();
    return table;
}

// Looks up by canonical name, not by label, and returns null for a name absent from the table;
// DecodeToUtf8 uses it to reach the iconv name.
const EncodingEntry* entryOf(std::string_view name)
{
    for (const EncodingEntry& entry : kEncodings)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

using ascii::startsWithNoCase;
constexpr auto isAsciiSpace = ascii::isSpace;
constexpr auto isAsciiLetter = ascii::isLetter;
constexpr auto asciiLower = ascii::lower;

// The encoding named in a Content-Type value ("text/html; charset=koi8-r").
std::optional<PageEncoding> encodingFromContentValue(std::string_view value)
{
    // Finds each "charset" case-insensitively and takes the first one followed, after optional
    // spaces, by "=". For example, in "x; charsetx=1; charset=koi8-r" the first match is followed
    // by "x", so the search resumes past it and the second match yields KOI8-R.
    size_t at = 0;
    for (;;) {
        size_t found = std::string_view::npos;
        for (size_t i = at; i + 7 <= value.size(); ++i)
            if (startsWithNoCase(value, i, "charset")) {
                found = i;
                break;
            }
        if (found == std::string_view::npos)
            return std::nullopt;
        at = found + 7;
        while (at < value.size() && isAsciiSpace(value[at]))
            ++at;
        // No "=" here, so the loop resumes scanning from `at` for a later "charset".
        if (at >= value.size() || value[at] != '=')
            continue;
        ++at;
        while (at < value.size() && isAsciiSpace(value[at]))
            ++at;
        if (at >= value.size())
            return std::nullopt;
        // A quoted value runs to the matching quote. An unmatched quote gives nothing at all,
        // rather than reading on to the end.
        if (value[at] == '"' || value[at] == '\'') {
            size_t close = value.find(value[at], at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            return EncodingForLabel(value.substr(at + 1, close - at - 1));
        }
        // An unquoted value stops at a space or ";": "charset=koi8-r; x" gives "koi8-r". An empty
        // value such as "charset=;" gives nothing through EncodingForLabel.
        size_t end = at;
        while (end < value.size() && !isAsciiSpace(value[end]) && value[end] != ';')
            ++end;
        return EncodingForLabel(value.substr(at, end - at));
    }
}

// The pre-scan's reading of one attribute of a tag; moves `at` past it.
// False at the end of the tag, or when the bytes run out.
class AttributeReader {
public:
    // Holds a reference to the caller's position, so the caller sees how far reading got; the
    // reader must not outlive that variable.
    AttributeReader(std::string_view bytes, size_t& at) : bytes_(bytes), at_(at) {}

    // Each true return yields one attribute with a lowercase name and a possibly empty value.
    // False means either ">" was reached (ranOut stays false) or the bytes ended (ranOut set).
    // Spaces and "/" before a name are skipped; for example, `charset="UTF-8">` gives "charset"
    // and "utf-8", and the next call returns false at ">".
    bool next(std::string& name, std::string& value, bool& ranOut)
    {
        name.clear();
        value.clear();
        while (at_ < bytes_.size() && (isAsciiSpace(bytes_[at_]) || bytes_[at_] == '/'))
            ++at_;
        if (at_ >= bytes_.size())
            return ranOut = true, false;
        if (bytes_[at_] == '>')
            return false;
        for (;; ++at_) {
            if (at_ >= bytes_.size())
                return ranOut = true, false;
            char c = bytes_[at_];
            // "=" ends a name only when the name is not empty, so a leading "=" becomes the name's
            // first character.
            if (c == '=' && !name.empty()) {
                ++at_;
                return readValue(value, ranOut);
            }
            if (isAsciiSpace(c))
                break;
            // Leaves `at_` on the "/" or ">", so the next call skips the "/" or stops at the ">".
            if (c == '/' || c == '>')
                return true;
            name += asciiLower(c);
        }
        // An "=" after spaces still introduces a value ("charset = x"). Otherwise the attribute
        // has no value and `at_` stays on the next attribute's first byte.
        while (at_ < bytes_.size() && isAsciiSpace(bytes_[at_]))
            ++at_;
        if (at_ >= bytes_.size())
            return ranOut = true, false;
        if (bytes_[at_] != '=')
            return true;
        ++at_;
        return readValue(value, ranOut);
    }

private:
    // Values are lowercased so that metaEncoding can compare them against lowercase literals such
    // as "content-type".
    bool readValue(std::string& value, bool& ranOut)
    {
        while (at_ < bytes_.size() && isAsciiSpace(bytes_[at_]))
            ++at_;
        if (at_ >= bytes_.size())
            return ranOut = true, false;
        char quote = bytes_[at_];
        if (quote == '"' || quote == '\'') {
            for (++at_; at_ < bytes_.size(); ++at_) {
                if (bytes_[at_] == quote) {
                    ++at_;
                    return true;
                }
                value += asciiLower(bytes_[at_]);
            }
            return ranOut = true, false;
        }
        // A ">" right after "=" gives an empty value and leaves `at_` on the ">", so the next call
        // ends the tag.
        if (quote == '>')
            return true;
        // An unquoted value stops at a space or ">", leaving `at_` on that byte.
        for (; at_ < bytes_.size(); ++at_) {
            if (isAsciiSpace(bytes_[at_]) || bytes_[at_] == '>')
                return true;
            value += asciiLower(bytes_[at_]);
        }
        return ranOut = true, false;
    }

    std::string_view bytes_;
    size_t& at_;
};

// A <meta> tag at `at` (just past "<meta"): the encoding it declares.
std::optional<PageEncoding> metaEncoding(std::string_view bytes, size_t& at, bool& ranOut)
{
    // `seen` makes only the first of several same-named attributes count. `needPragma` stays unset
    // until an attribute supplies a charset: true when it came from `content` (which then needs
    // http-equiv="content-type"), false when it came from a `charset` attribute.
    AttributeReader attributes(bytes, at);
    std::vector<std::string> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::optional<PageEncoding> charset;
    std::string name, value;
    while (attributes.next(name, value, ranOut)) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        if (name == "http-equiv") {
            gotPragma = gotPragma || value == "content-type";
        } else if (name == "content") {
            // `content` is used only while no charset is known, so an earlier `charset` attribute
            // wins over it. A later `charset` attribute still replaces a charset taken from
            // `content`.
            if (!charset) {
                charset = encodingFromContentValue(value);
                if (charset)
                    needPragma = true;
            }
        } else if (name == "charset") {
            charset = EncodingForLabel(value);
            needPragma = false;
        }
    }
    // A tag cut off by the end of the bytes gives nothing, and so does a `content` charset without
    // its matching http-equiv.
    if (ranOut || !needPragma || (*needPragma && !gotPragma) || !charset)
        return std::nullopt;
    // A page whose meta tag could be read byte by byte as ASCII is not UTF-16, so UTF-8 is taken
    // instead.
    if (charset->name == "UTF-16BE" || charset->name == "UTF-16LE")
        return EncodingForLabel("utf-8");
    if (charset->name == "x-user-defined")
        return EncodingForLabel("windows-1252");
    return charset;
}

// Lets unique_ptr<void> own an iconv descriptor and close it.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// One converter per encoding and thread, reset before each use.
iconv_t converterTo8(std::string_view iconvName)
{
    // thread_local because a descriptor carries conversion state between calls. std::less<> allows
    // lookup by string_view without building a std::string.
    thread_local std::map<std::string, std::unique_ptr<void, IconvCloser>, std::less<>> converters;
    auto it = converters.find(iconvName);
    if (it == converters.end()) {
        iconv_t cd = iconv_open("UTF-8", std::string(iconvName).c_str());
        // A failed open is not cached, so each later call for that name tries iconv_open again;
        // the caller receives the (iconv_t)-1.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return cd;
        it = converters.emplace(std::string(iconvName), std::unique_ptr<void, IconvCloser>(cd)).first;
    }
    // Returns the cached converter to its initial shift state, so state left by an earlier
    // conversion cannot leak into this one.
    iconv(static_cast<iconv_t>(it->second.get()), nullptr, nullptr, nullptr, nullptr);
    return static_cast<iconv_t>(it->second.get());
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Through iconv; a byte that starts no character becomes U+FFFD and the
// conversion goes on after it.
std::string iconvToUtf8(std::string_view bytes, iconv_t cd)
{
    std::string out;
    // Starts with twice the input size plus 16 bytes of output and doubles the buffer whenever
    // iconv reports E2BIG.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t produced = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + produced;
        size_t outLeft = out.size() - produced;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Recomputed after every call, because iconv advances the output even when it stops with
        // an error.
        produced = out.size() - outLeft;
        // A result other than -1 means all input was converted.
        if (result != static_cast<size_t>(-1))
            break;
        // The input pointer has already moved past what was converted, so the loop resumes there
        // with a larger buffer.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ, or EINVAL for a character cut off at the end.
        if (out.size() - produced < kReplacementCharacter.size())
            out.resize(out.size() * 2);
        out.replace(produced, kReplacementCharacter.size(), kReplacementCharacter);
        produced += kReplacementCharacter.size();
        // The state is reset and exactly one byte is skipped. A multi-byte character cut after its
        // first byte at the end of `bytes` therefore yields one U+FFFD per byte that remains.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        ++in;
        --inLeft;
    }
    // The shift state of a stateful encoding ends too.
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    // Cuts off the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Trims ASCII whitespace and rejects empty labels or labels over 40 bytes before copying and
// lowercasing; for example, " UTF8 " becomes "utf8", which maps to UTF-8 with asciiCompatible
// true.
std::optional<PageEncoding> EncodingForLabel(std::string_view label)
{
    while (!label.empty() && isAsciiSpace(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isAsciiSpace(label.back()))
        label.remove_suffix(1);
    if (label.empty() || label.size() > 40)
        return std::nullopt;
    std::string lower(label);
    for (char& c : lower)
        c = asciiLower(c);
    auto it = labelTable().find(lower);
    if (it == labelTable().end())
        return std::nullopt;
    return PageEncoding{std::string(it->second->name), isAsciiCompatible(it->second->name)};
}

// The UTF-8 mark is checked first. `bomLength` is 0 whenever no mark is found, so a caller can
// always skip that many bytes; input shorter than a mark simply fails to compare equal.
std::optional<PageEncoding> EncodingFromBom(std::string_view bytes, size_t& bomLength)
{
    bomLength = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bomLength = 3;
        return EncodingForLabel("utf-8");
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        bomLength = 2;
        return EncodingForLabel("utf-16be");
    }
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        bomLength = 2;
        return EncodingForLabel("utf-16le");
    }
    return std::nullopt;
}

std::optional<PageEncoding> PrescanMetaCharset(std::string_view bytes)
{
    // Only the first 1024 bytes are examined; a tag that runs past them sets `ranOut`, which ends
    // the scan.
    bytes = bytes.substr(0, 1024);
    size_t at = 0;
    bool ranOut = false;
    while (at < bytes.size() && !ranOut) {
        if (bytes.substr(at, 4) == "<!--") {
            // Searching from at + 2 lets "<!-->" close itself, because its "--" overlaps the end
            // marker.
            size_t close = bytes.find("-->", at + 2);
            if (close == std::string_view::npos)
                break;
            at = close + 3;
        } else if (startsWithNoCase(bytes, at, "<meta") && at + 5 < bytes.size() &&
                   (isAsciiSpace(bytes[at + 5]) || bytes[at + 5] == '/')) {
            at += 5;
            // A meta tag with no usable encoding lets the scan go on from where its attributes
            // ended.
            if (auto encoding = metaEncoding(bytes, at, ranOut))
                return encoding;
        } else if (bytes[at] == '<' && at + 1 < bytes.size() &&
                   (isAsciiLetter(bytes[at + 1]) ||
                    (bytes[at + 1] == '/' && at + 2 < bytes.size() && isAsciiLetter(bytes[at + 2])))) {
            // For any other tag, the name is skipped and its attributes are read and dropped, so a
            // "<meta" or ">" inside a quoted value is not mistaken for markup; the "++at" then
            // steps past the ">".
            while (at < bytes.size() && !isAsciiSpace(bytes[at]) && bytes[at] != '>')
                ++at;
            AttributeReader attributes(bytes, at);
            std::string name, value;
            while (attributes.next(name, value, ranOut)) {
            }
            if (at < bytes.size())
                ++at;
        } else if (bytes.substr(at, 2) == "<!" || bytes.substr(at, 2) == "</" || bytes.substr(at, 2) == "<?") {
            // Covers doctypes, "</" not followed by a letter, and "<?"; an unclosed one ends the
            // scan.
            size_t close = bytes.find('>', at + 2);
            if (close == std::string_view::npos)
                break;
            at = close + 1;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

std::optional<PageEncoding> DetectEncoding(std::string_view bytes)
{
    // All-ASCII bytes give no evidence, so GuessEncoding falls back to windows-1251.
    if (isAscii(bytes))
        return std::nullopt;
    std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return std::nullopt;
    uchardet_data_end(detector.get());
    std::string_view guess = uchardet_get_charset(detector.get());
    // uchardet's name "MAC-CYRILLIC" is not among the labels, so it is renamed to one that is; any
    // other name not in the table gives nothing through EncodingForLabel.
    if (guess == "MAC-CYRILLIC")
        guess = "x-mac-cyrillic";
    std::optional<PageEncoding> encoding = EncodingForLabel(guess);
    // A guess of UTF-16 without a byte-order mark is no better than none.
    if (encoding && !encoding->asciiCompatible)
        return std::nullopt;
    return encoding;
}

PageEncoding FallbackEncoding() { return PageEncoding{"windows-1251", true}; }

// `bomLength` is set by EncodingFromBom alone and stays 0 when the HTTP label or meta tag decides.
std::optional<PageEncoding> DeclaredEncoding(std::string_view firstBytes, std::string_view httpCharset,
                                             size_t& bomLength)
{
    if (auto bom = EncodingFromBom(firstBytes, bomLength))
        return bom;
    if (auto http = EncodingForLabel(httpCharset))
        return http;
    return PrescanMetaCharset(firstBytes);
}

PageEncoding GuessEncoding(std::string_view sample) { return DetectEncoding(sample).value_or(FallbackEncoding()); }

PageEncoding ChooseEncoding(std::string_view bytes, std::string_view httpCharset, size_t& bomLength)
{
    if (auto declared = DeclaredEncoding(bytes, httpCharset, bomLength))
        return *declared;
    // Detection reads at most kDetectionBytes from the start; substr simply yields less when the
    // page is shorter.
    return GuessEncoding(bytes.substr(0, kDetectionBytes));
}

std::string DecodeToUtf8(std::string_view bytes, const PageEncoding& encoding)
{
    // UTF-8 bytes are returned unchanged.
    if (encoding.name == "UTF-8")
        return std::string(bytes);
    // The replacement encoding turns any non-empty input into a single U+FFFD.
    if (encoding.name == "replacement")
        return bytes.empty() ? std::string() : std::string(kReplacementCharacter);
    if (encoding.asciiCompatible && isAscii(bytes))
        return std::string(bytes);
    // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF (0x80 to U+F780, 0xFF to U+F7FF), and QString's
    // toStdString writes the result as UTF-8.
    if (encoding.name == "x-user-defined") {
        QString text;
        for (unsigned char byte : bytes)
            text += QChar(static_cast<char16_t>(byte < 0x80 ? byte : 0xF780 + byte - 0x80));
        return text.toStdString();
    }
    const EncodingEntry* entry = entryOf(encoding.name);
    // When the name is unknown or its converter fails to open, CP1251 is used instead.
    iconv_t cd = entry ? converterTo8(entry->iconvName) : reinterpret_cast<iconv_t>(-1);
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = converterTo8("CP1251");
    return iconvToUtf8(bytes, cd);
}

}  // namespace tw

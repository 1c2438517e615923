/*
 * Checks the single-byte code page that the platform layer uses for text: the default instance
 * from CodePage::current() is expected to be Windows-1251, and the tests cover its byte-to-Unicode
 * table, round trips through QString and UTF-8, the question mark used for characters it cannot
 * hold, case mapping, a second code page chosen by name, refusal of multi-byte encodings, and
 * conversion to and from std::filesystem paths. Only const members of the shared instance are
 * called, and the KOI8-R test builds its own object.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tw {
namespace {

const CodePage& cp1251() { return CodePage::current(); }

TEST(CodePageTest, DefaultsToWindows1251)
{
    EXPECT_EQ(cp1251().name(), "CP1251");
    EXPECT_EQ(cp1251().toUnicode(0xC0), U'А');
    EXPECT_EQ(cp1251().toUnicode(0xFF), U'я');
    EXPECT_EQ(cp1251().toUnicode(0xA8), U'Ё');
    EXPECT_EQ(cp1251().toUnicode(0xB8), U'ё');
    EXPECT_EQ(cp1251().toUnicode(0xB9), U'№');
    EXPECT_EQ(cp1251().toUnicode(0x88), U'€');
}

// Bytes that map to U+FFFD are skipped, so only bytes with a real character go through QString and
// UTF-8 and back; the count afterwards proves exactly one byte was skipped.
TEST(CodePageTest, EveryDefinedByteSurvivesTheTripThroughQString)
{
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
        if (cp1251().toUnicode(static_cast<unsigned char>(b)) == 0xFFFD)
            continue;
        ++defined;
        std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(cp1251().fromQString(cp1251().toQString(byte)), byte) << "byte " << b;
        EXPECT_EQ(cp1251().fromUtf8(cp1251().toUtf8(byte)), byte) << "byte " << b;
    }
    // 0x98 is the one byte Windows-1251 leaves unassigned.
    EXPECT_EQ(defined, 255);
    EXPECT_EQ(cp1251().toUnicode(0x98), char32_t(0xFFFD));
}

TEST(CodePageTest, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    // Each of ß, 日 and 本 becomes one '?', while € maps back to 0x88, the byte
    // DefaultsToWindows1251 asserts for it.
    EXPECT_EQ(cp1251().fromQString(QString::fromUtf8("aß日本€")), "a???\x88");
    EXPECT_EQ(cp1251().fromUtf8("Ωx"), "?x");
    // Broken UTF-8 does not pass through as raw bytes.
    EXPECT_EQ(cp1251().fromUtf8("a\xFF"), "a?");
    // A character outside the 16-bit range counts as one character.
    EXPECT_EQ(cp1251().fromUtf8("😀"), "?");
}

TEST(CodePageTest, UpperCasesCyrillicAndLatinLetters)
{
    // Each small letter from а to я sits 0x20 above its capital in Unicode, so small - 0x20 is the
    // matching capital; ё and Ё lie outside that run and are checked on their own.
    for (char32_t small = U'а'; small <= U'я'; ++small) {
        char lower = cp1251().fromUnicode(small);
        char upper = cp1251().fromUnicode(small - 0x20);
        EXPECT_EQ(cp1251().upper(lower), upper) << "U+" << std::hex << static_cast<int>(small);
        EXPECT_EQ(cp1251().lower(upper), lower);
    }
    EXPECT_EQ(cp1251().upper(cp1251().fromUnicode(U'ё')), cp1251().fromUnicode(U'Ё'));
    // Digits, punctuation and № are expected to pass through upper-casing unchanged.
    EXPECT_EQ(upperCase(cp1251().fromUtf8("Привет, world 123 №ё")), cp1251().fromUtf8("ПРИВЕТ, WORLD 123 №Ё"));
    EXPECT_EQ(cp1251().lower(cp1251().fromUtf8("ЁЛКА Tree")), cp1251().fromUtf8("ёлка tree"));
    // "µ" upper-cases to a Greek letter the code page lacks: it stays.
    EXPECT_EQ(cp1251().upper(cp1251().fromUnicode(U'µ')), cp1251().fromUnicode(U'µ'));
}

TEST(CodePageTest, AnotherSingleByteCodePageByName)
{
    CodePage koi("KOI8-R");
    EXPECT_EQ(koi.toUnicode(0xC1), U'а');
    EXPECT_EQ(koi.toUnicode(0xE1), U'А');
    // The byte for а upper-cases to the byte for А, which agrees with the two mappings just
    // checked.
    EXPECT_EQ(koi.upper('\xC1'), '\xE1');
    std::string text = koi.fromUtf8("Привет");
    EXPECT_EQ(text, "\xF0\xD2\xC9\xD7\xC5\xD4");
    EXPECT_EQ(koi.toQString(text), QString::fromUtf8("Привет"));
    EXPECT_EQ(koi.upper(text), koi.fromUtf8("ПРИВЕТ"));
}

TEST(CodePageTest, RefusesMultiByteAndUnknownEncodings)
{
    // Multi-byte encodings and unknown names must both make the constructor throw
    // std::runtime_error.
    for (const char* name : {"UTF-8", "UTF-16", "GBK", "SHIFT_JIS", "no-such-code-page"})
        EXPECT_THROW(CodePage{name}, std::runtime_error) << name;
}

TEST(CodePageTest, FileSystemPathsAreUtf8)
{
    // The path is held as code-page text; fsPath must turn it into UTF-8 bytes, and fromFsPath
    // must give back the same code-page string.
    std::string path = cp1251().fromUtf8("/tmp/Кэш/страница.html");
    std::filesystem::path fs = fsPath(path);
    std::u8string u8 = fs.u8string();
    EXPECT_EQ(std::string(u8.begin(), u8.end()), "/tmp/Кэш/страница.html");
    EXPECT_EQ(fromFsPath(fs), path);
}

}  // namespace
}  // namespace tw

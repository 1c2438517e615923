/*
 * Tests the text helpers ReplaceAll, PadLeft/PadCounter, Trim, and the comma-list writer and
 * reader ToCommaText/FromCommaText, mostly through parameterized gtest cases. Each case carries a
 * `what` label that is streamed into the failure message, so a failing row can be identified. Some
 * cases use code-page text from win, to show that bytes above ASCII pass through unchanged.
 * CommaTextRoundTrip requires that writing and then reading a list gives back the same items.
 * CommaTextRead covers input that the writer never emits.
 */
#include "common/Text.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

std::string win(const char* utf8) { return CodePage::current().fromUtf8(utf8); }

// One ReplaceAll row: `what` names the case, and `expected` is the result of replacing every
// `from` in `text` with `to`.
struct ReplaceCase {
    const char* what;
    std::string text, from, to, expected;
};

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, Replaces)
{
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.what;
}

// Matches are taken left to right and are not rescanned. For example, "aaa" with "aa" replaced by
// "b" consumes positions 0 to 1 and leaves the last "a", giving "ba". Likewise "&amp;lt;" becomes
// "&lt;" and is not reduced further. The zero-byte row passes a 5-byte string but expects only
// "ab" to be processed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    testing::Values(
        ReplaceCase{"inserted text is not scanned again", "aaa", "a", "aa", "aaaaaa"},
        ReplaceCase{"replacement that contains the pattern", "x-x", "x", "xx", "xx-xx"},
        ReplaceCase{"entity unescaped once", "&amp;lt;", "&amp;", "&", "&lt;"},
        ReplaceCase{"left to right without overlap", "aaa", "aa", "b", "ba"},
        ReplaceCase{"adjacent occurrences", "aaaa", "aa", "b", "bb"},
        ReplaceCase{"removal", "a - b - c", " - ", "", "abc"},
        ReplaceCase{"no occurrence", "abc", "x", "y", "abc"},
        ReplaceCase{"empty pattern changes nothing", "abc", "", "y", "abc"},
        ReplaceCase{"empty text", "", "a", "b", ""},
        ReplaceCase{"text ends at its first zero byte", std::string("ab\0ab", 5), "b", "c", "ac"},
        ReplaceCase{"command template", "-o \"%Arc%\" \"%Arc%\"", "%Arc%", "/b/x.zip",
                    "-o \"/b/x.zip\" \"/b/x.zip\""},
        ReplaceCase{"code-page text", win("Привет, мир"), win("мир"), win("Мир!"), win("Привет, Мир!")}));

// PadLeft prepends the fill character until the width is reached and never truncates longer text.
// PadCounter pads to 8 zeros, so 1234 becomes "00001234" and nine digits stay as they are.
TEST(PadLeftTest, FillsToWidthAndLeavesLongerTextAlone)
{
    EXPECT_EQ(PadLeft("7", '0', 8), "00000007");
    EXPECT_EQ(PadLeft("", '*', 3), "***");
    EXPECT_EQ(PadLeft("12345678", '0', 8), "12345678");
    EXPECT_EQ(PadLeft("123456789", '0', 8), "123456789");
    EXPECT_EQ(PadLeft("ab", ' ', 0), "ab");
    EXPECT_EQ(PadCounter(0), "00000000");
    EXPECT_EQ(PadCounter(1234), "00001234");
    EXPECT_EQ(PadCounter(123456789), "123456789");
}

TEST(TrimTest, RemovesBlanksAndControlCharactersAtBothEnds)
{
    // Besides spaces, control characters such as \x01 and \x1F are stripped from both ends, while
    // inner blanks are kept.
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(Trim("\x01x\x1F"), "x");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
    // Letters of the upper half of the code page are not blanks.
    EXPECT_EQ(Trim(win(" Ёлка ")), win("Ёлка"));
    EXPECT_EQ(Trim(win("я")), win("я"));
}

// One list together with the exact comma text it must produce and be read back from.
struct CommaCase {
    const char* what;
    std::vector<std::string> items;
    std::string text;
};

class CommaTextRoundTrip : public testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextRoundTrip, WritesAndReadsBack)
{
    const CommaCase& c = GetParam();
    EXPECT_EQ(ToCommaText(c.items), c.text) << c.what;
    EXPECT_EQ(FromCommaText(c.text), c.items) << c.what;
}

// An item is quoted when it holds a space, comma, tab or quote, and inner quotes are doubled: say
// "hi" becomes "say ""hi""". Empty items beside commas stay unquoted, but a lone empty item is
// written as "" because empty text reads back as an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextRoundTrip,
    testing::Values(CommaCase{"plain items", {"a", "b", "c"}, "a,b,c"},
                    CommaCase{"item with a space", {"a b", "c"}, "\"a b\",c"},
                    CommaCase{"item with a comma", {"a,b"}, "\"a,b\""},
                    CommaCase{"item with quotes", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
                    CommaCase{"item with a tab", {"a\tb"}, "\"a\tb\""},
                    CommaCase{"empty item in the middle", {"a", "", "b"}, "a,,b"},
                    CommaCase{"empty first item", {"", "a"}, ",a"},
                    CommaCase{"trailing empty item", {"a", ""}, "a,"},
                    CommaCase{"two empty items", {"", ""}, ","},
                    CommaCase{"single empty item", {""}, "\"\""},
                    CommaCase{"empty list", {}, ""},
                    CommaCase{"address history entry", {"-123:http://x.ru/a?b=1,2", ":http://y/"},
                              "\"-123:http://x.ru/a?b=1,2\",:http://y/"},
                    CommaCase{"code-page text", {win("поиск по сайту"), win("Ёж")},
                              win("\"поиск по сайту\",Ёж")}));

// Input for reading only; these strings are never produced by ToCommaText.
struct ReadCase {
    const char* what;
    std::string text;
    std::vector<std::string> items;
};

class CommaTextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CommaTextRead, Splits)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(FromCommaText(c.text), c.items) << c.what;
}

// Unquoted blanks and line breaks split items, and blanks around commas are dropped. An
// unterminated quote takes the rest of the text, and text after a closing quote starts a new item.
// "a, " gives just "a", unlike "a," which ends in an empty item.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextRead,
    testing::Values(ReadCase{"unquoted blank separates", "a b", {"a", "b"}},
                    ReadCase{"blanks around commas", "  a ,  b  ", {"a", "b"}},
                    ReadCase{"line breaks separate", "a\r\nb", {"a", "b"}},
                    ReadCase{"unterminated quote takes the rest", "\"ab, c", {"ab, c"}},
                    ReadCase{"text right after a closing quote", "\"ab\"cd", {"ab", "cd"}},
                    ReadCase{"only blanks", "   ", {}},
                    ReadCase{"blank after the last comma adds nothing", "a, ", {"a"}},
                    ReadCase{"text ends at a zero byte", std::string("a,b\0,c", 6), {"a", "b"}}));

}  // namespace
}  // namespace tw

/*
 * Checks how IniFile reads text: section and key names match without regard to case (code-page
 * case for Cyrillic), quoting and blank rules apply, repeated keys follow their first spelling,
 * UTF-8 with a byte-order mark is accepted, and only regular files of sane size load. It then
 * checks LanguageFile on top of it: a written \n becomes a line break in texts but not in the
 * window caption, item lists split on it, and applyCatalogue copies only the catalogue keys found
 * in [TMain]. Test files are written to temporary folders from test support.
 */
#include "lang/IniFile.h"
#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tw {
namespace {

using test::Cp;

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCase)
{
    IniFile ini;
    // Mixes "\r\n" and "\n" line ends in a single file.
    ini.parse("[TMain]\r\nHint.bRescan=one\r\n[tconfirm]\nCAPTION=two\n");
    EXPECT_EQ(ini.value("tmain", "hint.BRESCAN"), "one");
    EXPECT_EQ(ini.value("TConfirm", "Caption"), "two");
    EXPECT_EQ(ini.value("TMain", "Caption"), std::nullopt);
    EXPECT_EQ(ini.value("TViewSettings", "Caption"), std::nullopt);
}

TEST(IniFile, CyrillicKeysFollowTheCodePageCase)
{
    IniFile ini;
    ini.parse(Cp("[Раздел]\nКлюч=значение\n"));
    // Cp turns the UTF-8 literals into the code page, and upper- and lower-case Cyrillic names
    // still match.
    EXPECT_EQ(ini.value(Cp("РАЗДЕЛ"), Cp("ключ")), Cp("значение"));
}

TEST(IniFile, LineForms)
{
    struct Case {
        const char* what;
        const char* content;
        std::optional<std::string> expected;  // value of [S] K
    };
    // Quotes are removed only when one pair wraps the whole value, so "\"Following\" filter" keeps
    // both of its quotes.
    const Case cases[] = {
        {"blanks around key and value", "[ S ]\n  K  =  v w  \n", "v w"},
        {"quotes keep outer blanks", "[S]\nK=\" Deleted:\"\n", " Deleted:"},
        {"single quotes too", "[S]\nK=' x '\n", " x "},
        {"unmatched quotes stay", "[S]\nK=\"Following\" filter\n", "\"Following\" filter"},
        {"equals sign inside the value", "[S]\nK=a=b\n", "a=b"},
        {"first of two keys counts", "[S]\nK=first\nK=second\n", "first"},
        {"comment line", "[S]\n;K=commented\n", std::nullopt},
        {"line without equals sign", "[S]\nK\n", std::nullopt},
        {"key before any section", "K=orphan\n[S]\n", std::nullopt},
        {"empty value", "[S]\nK=\n", ""},
        {"no final line break", "[S]\nK=last", "last"},
        {"the same section twice", "[S]\nA=1\n[T]\nB=2\n[S]\nK=again\n", "again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini;
        ini.parse(c.content);
        EXPECT_EQ(ini.value("S", "K"), c.expected);
    }
}

TEST(IniFile, KeysAreListedAsSpelledInFileOrder)
{
    IniFile ini;
    ini.parse("[S]\nb=1\nA=2\nB=3\n");
    // "B" repeats "b" without regard to case, so it is dropped, and "b" keeps its first spelling
    // and place.
    EXPECT_EQ(ini.keys("s"), (std::vector<std::string>{"b", "A"}));
}

// A file saved as UTF-8 with a byte-order mark is read as UTF-8.
TEST(IniFile, Utf8FileWithByteOrderMark)
{
    IniFile ini;
    // The bytes after the mark are UTF-8, and the value comes back in the code page.
    ini.parse("\xEF\xBB\xBF[TMain]\nMsg.Error2=Ошибка\n");
    EXPECT_EQ(ini.value("TMain", "Msg.Error2"), Cp("Ошибка"));
}

TEST(IniFile, MissingFileLoadsNothing)
{
    IniFile ini;
    EXPECT_FALSE(ini.load((test::TestRoot() / "no-such.lng").string()));
    EXPECT_TRUE(ini.empty());
}

// A language file named by the user that is no plain file, or far too
// large for one, loads nothing and never holds the program.
TEST(IniFile, OnlyARegularFileOfASaneSizeIsRead)
{
    auto dir = test::MakeTempDir("odd-languages");
    // A fifo would block a plain read, /dev/zero never ends, a folder cannot be read as a file,
    // and resize_file makes a 64 MiB file without writing it. Each must be refused within one
    // second.
    ASSERT_EQ(::mkfifo((dir / "fifo.lng").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.lng");
    std::filesystem::create_directory(dir / "folder.lng");
    std::ofstream(dir / "huge.lng").close();
    std::filesystem::resize_file(dir / "huge.lng", 64LL * 1024 * 1024);
    for (const char* name : {"fifo.lng", "zero.lng", "folder.lng", "huge.lng"}) {
        IniFile ini;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ini.load((dir / name).string())) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
    }
}

TEST(LanguageFile, LineBreaksEverywhereButInTheWindowCaption)
{
    auto file = test::MakeTempDir("lng") / "Test.lng";
    // "\\n" puts a backslash and an n in the file. The caption keeps them, text turns them into
    // "\r\n", and items splits on them.
    test::WriteFile(file, "[TMain]\nCaption=A\\nB\nCaption.bRescan=C\\nD\nItems.rgCheckQueue=one\\ntwo\n");
    LanguageFile lng;
    ASSERT_TRUE(lng.load(file.string()));
    EXPECT_EQ(lng.caption("TMain"), "A\\nB");
    EXPECT_EQ(lng.text("TMain", "Caption.bRescan"), "C\r\nD");
    EXPECT_EQ(lng.items("TMain", "Items.rgCheckQueue"), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(lng.load(""));
}

TEST(LanguageFile, SplitLines)
{
    using Lines = std::vector<std::string>;
    // An empty string gives no lines, a final break adds no empty line, a lone "\r" also breaks,
    // and "\n\n" gives one empty line.
    EXPECT_EQ(SplitLines(""), Lines{});
    EXPECT_EQ(SplitLines("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(SplitLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitLines("a\n\nb\rc"), (Lines{"a", "", "b", "c"}));
}

TEST(LanguageFile, CatalogueTakesOnlyTheKeysTheFileHas)
{
    MessageCatalogue catalogue;
    catalogue.setText("Msg.Error002", "earlier");
    auto file = test::MakeTempDir("lng") / "Test.lng";
    // Lower-case msg.error matches Msg.Error, Msg.Unknown is not a catalogue key, and Msg.App
    // under [TConfirm] is outside [TMain], so it is not taken.
    test::WriteFile(file, "[TMain]\nmsg.error=closing\\nline\nMsg.Unknown=x\n[TConfirm]\nMsg.App=wrong section\n");
    LanguageFile lng;
    ASSERT_TRUE(lng.load(file.string()));
    lng.applyCatalogue(catalogue);
    EXPECT_EQ(catalogue.text("Msg.Error"), "closing\r\nline");
    // A key the file lacks keeps the text it had before.
    EXPECT_EQ(catalogue.text("Msg.Error002"), "earlier");
    EXPECT_EQ(catalogue.text("Msg.App"), "");
}

}  // namespace
}  // namespace tw

// Mark-list files against a real history database: the exact bytes written,
// what reading accepts, and that a bad file leaves every mark as it was.
#include "list/MarkList.h"
#include "list/MarksFixture.h"
#include "platform/CodePage.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::Cp;

// Runs SaveMarkList, LoadMarkList and ParseMarkList against a real history database from
// MarksFixture, with list files kept in the folder MarkListDirectory gives under the fixture's
// data folder. Only marked pages are written, one line each: the crc padded to 15 columns, the
// address and CR LF. Loading replaces the whole set of marks with the file's crcs and commits at
// once; crcs with no page change nothing but are still counted. A bad line or an unreadable file
// throws MarkListError naming the file and line, leaving every mark as it was.
class MarkListTest : public test::MarksFixture {
protected:
    // MarkListDirectory's result ends with a slash, so the name is appended directly.
    std::string listFile(const std::string& name) const { return MarkListDirectory(dir.string()) + name; }
};

// Written by hand: the crc left-aligned in 15 characters, the address only
// (never the title), CR LF; Windows-1251 bytes for "пример.рф".
TEST_F(MarkListTest, SavedFileMatchesTheFormatByteForByte)
{
    // This title is Cyrillic, yet only the address reaches the file.
    add(-5, "http://example.com/a", Cp("Заголовок страницы"));
    add(2147483647, "http://\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4/", "Title");
    // The smallest int32 must be written as -2147483648, and a long address must not be cut.
    add(-2147483647 - 1, "http://x/" + std::string(300, 'p'));
    // Page 77 is never marked, so it is absent from the file. Page 12 has no title and is still
    // written.
    add(77, "http://unmarked/");
    add(12, "http://untitled/", "", 0);
    for (int32_t crc : {-5, 2147483647, -2147483647 - 1, 12})
        db.SetMarkTrue(crc);

    std::string file = listFile("Marked.lst");
    // The count is the number of lines written: the four marked pages.
    EXPECT_EQ(SaveMarkList(db, file), 4u);
    const std::string expected = "-5             http://example.com/a\r\n"
                                 "2147483647     http://\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4/\r\n"
                                 "-2147483648    http://x/" + std::string(300, 'p') + "\r\n"
                                 "12             http://untitled/\r\n";
    EXPECT_EQ(test::ReadFile(fs::path(file)), expected);
    // "-5" takes 2 characters, and 13 blanks fill the crc column to 15.
    EXPECT_EQ(MarkListLine(-5, "u"), "-5" + std::string(13, ' ') + "u\r\n");
    // CR and LF inside the address each become one blank.
    EXPECT_EQ(MarkListLine(1, "a\r\nb"), "1              a  b\r\n") << "a line break would split the line";
}

TEST_F(MarkListTest, SaveClearLoadGivesBackExactlyTheSavedMarks)
{
    for (int32_t crc = -3; crc <= 3; ++crc)
        add(crc, "http://page/" + std::to_string(crc));
    for (int32_t crc : {-3, 0, 2})
        db.SetMarkTrue(crc);
    db.CommitHistory();
    std::string file = listFile("round.lst");
    ASSERT_EQ(SaveMarkList(db, file), 3u);

    // Marks 1 and -1, set after clearing, must be gone after the load, because the list replaces
    // the marks instead of adding to them.
    db.ClearAllMarks();
    db.SetMarkTrue(1);
    db.SetMarkTrue(-1);
    EXPECT_EQ(LoadMarkList(db, file), 3u);
    EXPECT_EQ(marked(), (std::set<int32_t>{-3, 0, 2}));

    // The load is committed at once: a crash right after keeps it.
    db.attachment().detach();
    HistoryDatabase again;
    ASSERT_TRUE(again.OpenHistoryDatabase(dir.string()));
    EXPECT_EQ(again.ListMarkedRecords().size(), 3u);
}

TEST_F(MarkListTest, SavingReplacesTheFileAndNoMarksWriteAnEmptyOne)
{
    add(1, "http://one/");
    std::string file = listFile("old.lst");
    // The existing, longer file must be truncated, not partly overwritten.
    test::WriteFile(fs::path(file), "old content that is much longer than nothing\r\n");
    EXPECT_EQ(SaveMarkList(db, file), 0u);
    EXPECT_EQ(test::ReadFile(fs::path(file)), "");

    // A folder that does not exist makes saving throw instead of returning a count.
    EXPECT_THROW(SaveMarkList(db, dir.string() + "/no-such-folder/x.lst"), MarkListError);
}

TEST_F(MarkListTest, ReadingSkipsBlanksEmptyLinesAndAnyLineEnd)
{
    struct Case {
        const char* name;
        std::string content;
        std::vector<int32_t> crcs;
    };
    // Only the number at the start of a line is read, after any blanks and tabs. It ends at a
    // blank, tab or control character, and the rest of the line is ignored. Duplicates are
    // returned as they stand.
    const std::vector<Case> cases = {
        {"empty file: no page is marked", "", {}},
        {"only empty and blank lines", "\r\n   \r\n\t\r\n", {}},
        {"blanks and tabs before, empty lines between", "  5    http://a/\r\n\r\n\t-7\thttp://b/\r\n\r\n", {5, -7}},
        {"LF only", "5              http://a/\n-7             http://b/\n", {5, -7}},
        {"CR only", "5 a\r-7 b\r", {5, -7}},
        {"last line without its end", "5 a\r\n-7", {5, -7}},
        {"number ends at a control character", "5\x01junk\r\n6\x7fjunk\r\n", {5, 6}},
        {"plus sign and the extremes", "+5\r\n2147483647\r\n-2147483648\r\n", {5, 2147483647, -2147483647 - 1}},
        {"the same page twice", "5\r\n5\r\n", {5, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMarkList(c.content, "f.lst"), c.crcs) << c.name;
}

// The marks before a failed load are all kept, also in the database after
// a restart.
TEST_F(MarkListTest, BadFileNamesTheLineAndChangesNothing)
{
    add(1, "http://one/");
    add(2, "http://two/");
    add(3, "http://three/");
    db.SetMarkTrue(1);
    db.SetMarkTrue(2);

    struct Case {
        const char* name;
        std::string content;
        size_t line;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"text instead of a crc", "3\r\nabc http://x/\r\n", 2, "\"abc\""},
        {"digits run into letters", "12abc http://x/\r\n", 1, "\"12abc\""},
        {"truncated line: the sign alone", "3\r\n\r\n-", 3, "\"-\""},
        {"beyond 32 bits", "4294967295 http://x/\r\n", 1, "\"4294967295\""},
        {"hexadecimal", "3\r\n0x1F\r\n", 2, "\"0x1F\""},
        {"a comma list", "3,1\r\n", 1, "\"3,1\""},
        {"byte-order mark", "\xEF\xBB\xBF" "3\r\n", 1, "\"\xEF\xBB\xBF" "3\""},
        {"control character first", "\x01" "3\r\n", 1, "\"\x01" "3\""},
        {"two signs", "--3\r\n", 1, "\"--3\""},
    };
    for (const Case& c : cases) {
        std::string file = listFile("bad.lst");
        test::WriteFile(fs::path(file), c.content);
        try {
            LoadMarkList(db, file);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const MarkListError& e) {
            EXPECT_EQ(e.line(), c.line) << c.name;
            EXPECT_EQ(e.fileName(), file) << c.name;
            std::string what = e.what();
            // The message holds the file in angle brackets, the line number and the offending
            // token in quotes.
            EXPECT_NE(what.find("<" + file + ">, line " + std::to_string(c.line) + ": " + c.quoted), std::string::npos)
                << c.name << ": " << what;
        }
        EXPECT_EQ(marked(), (std::set<int32_t>{1, 2})) << c.name;
    }

    for (const std::string& file : {listFile("missing.lst"), dir.string()}) {
        try {
            LoadMarkList(db, file);
            ADD_FAILURE() << file << ": loaded";
        } catch (const MarkListError& e) {
            EXPECT_EQ(e.line(), 0u);
            EXPECT_NE(std::string(e.what()).find("<" + file + ">"), std::string::npos) << e.what();
        }
        EXPECT_EQ(marked(), (std::set<int32_t>{1, 2})) << file;
    }

    db.CloseHistoryDatabase();
    ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    EXPECT_EQ(marked(), (std::set<int32_t>{1, 2}));
}

TEST_F(MarkListTest, EmptyFileUnmarksEverythingAndUnknownCrcsChangeNothing)
{
    add(1, "http://one/");
    add(2, "http://two/");
    db.SetMarkTrue(1);
    std::string file = listFile("list.lst");
    test::WriteFile(fs::path(file), "2\r\n999\r\n");
    // The count includes crc 999, which has no page. Page 1, absent from the file, ends up
    // unmarked.
    EXPECT_EQ(LoadMarkList(db, file), 2u);
    EXPECT_EQ(marked(), (std::set<int32_t>{2}));

    test::WriteFile(fs::path(file), "");
    EXPECT_EQ(LoadMarkList(db, file), 0u);
    EXPECT_TRUE(marked().empty());
}

TEST_F(MarkListTest, DialogNamesAndFolder)
{
    EXPECT_EQ(MarkListDirectory(dir.string()), dir.string() + "/Lists/");
    EXPECT_TRUE(fs::is_directory(fsPath(MarkListDirectory(dir.string()))));
    // The preset name with blanks around it completes to Marked.lst. A full path with an extension
    // is kept as it is, and blank text or a folder gives an empty name.
    EXPECT_EQ(CompleteMarkListName(std::string("  ") + kMarkListPresetName + " "), "Marked.lst");
    EXPECT_EQ(CompleteMarkListName("/home/u/mine.txt"), "/home/u/mine.txt");
    EXPECT_EQ(CompleteMarkListName(" \t "), "");
    EXPECT_EQ(CompleteMarkListName("/home/u/"), "");
}

}  // namespace
}  // namespace tw
